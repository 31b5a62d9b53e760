// One loaded VoiceXML document and the split of a transition target into a
// file and a dialog. A document is read by the thread that drives its
// interpreter.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "exec_transfer.h"
#include "runtime/xml.h"

namespace pelta::vxml::impl {

class VXML {
public:
  // Larger files are refused: a document is a small text, and reading a
  // huge one would stall the host's audio thread.
  static constexpr size_t kMaxDocumentBytes = 4 * 1024 * 1024;

  VXML() = default;
  virtual ~VXML();

  // Reads and parses a regular file whose root is "vxml"; a refused file
  // leaves the document empty. Trace lines say why.
  bool Load(const std::string& path);
  const std::string& GetPath() const { return m_path; }
  rt::XmlElement* GetRoot() const { return m_document.GetRoot(); }
  // The root's "xml:base" and "version" attributes.
  std::string GetBase() const;
  std::string GetVersion() const;
  // The first "form" or "menu" child of the root (empty name), else the
  // first whose "id" equals the name; null when there is none.
  rt::XmlElement* FindDialog(std::string_view name) const;

private:
  void Clear();

  rt::XmlDocument m_document;
  std::string m_path;
};

// `base` is a folder ending in its separator; a relative file is taken from
// it, an absolute one ("/..." or "X:...") as it stands.
GotoNext SplitTarget(const std::string& base, std::string_view target, const rt::XmlElement* element);

// Case-insensitive ASCII comparison of names.
bool SameName(std::string_view a, std::string_view b);

} // namespace pelta::vxml::impl
