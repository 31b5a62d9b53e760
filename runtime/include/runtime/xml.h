// The XML document: text parsed into a tree of elements (name, attributes in
// document order, children) and character data, and a tree built in code and
// written back as UTF-8 without a declaration. Used for the configuration
// file, the login reply and small records. A value owned by one thread.
//
// Parsing refuses external entities and nesting deeper than kMaxDepth;
// character data that is only white space (indentation) is not kept.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rt {

class XmlElement;

class XmlNode {
public:
  virtual ~XmlNode() = default;
  XmlNode(const XmlNode&) = delete;
  XmlNode& operator=(const XmlNode&) = delete;

  virtual bool IsElement() const = 0;
  // Null for the root.
  XmlElement* GetParent() const { return m_parent; }

protected:
  XmlNode() = default;

private:
  friend class XmlElement;
  XmlElement* m_parent = nullptr;
};

class XmlData : public XmlNode {
public:
  explicit XmlData(std::string text) : m_text(std::move(text)) {}
  bool IsElement() const override { return false; }
  const std::string& GetText() const { return m_text; }
  void SetText(std::string text) { m_text = std::move(text); }

private:
  std::string m_text;
};

class XmlElement : public XmlNode {
public:
  using Attribute = std::pair<std::string, std::string>;

  explicit XmlElement(std::string name) : m_name(std::move(name)) {}
  bool IsElement() const override { return true; }

  const std::string& GetName() const { return m_name; }

  bool HasAttribute(std::string_view name) const;
  // Empty when absent.
  std::string GetAttribute(std::string_view name) const;
  // Replaces a value in place, else appends.
  void SetAttribute(std::string_view name, std::string_view value);
  const std::vector<Attribute>& GetAttributes() const { return m_attributes; }

  size_t GetSize() const { return m_children.size(); }
  // Null past the end.
  XmlNode* GetChild(size_t index) const;
  // The index-th child element with this name (case-sensitive), or null.
  XmlElement* GetElement(std::string_view name, size_t index = 0) const;
  XmlElement* AddElement(std::string name);
  XmlData* AddData(std::string text);
  // The direct character-data children joined.
  std::string GetData() const;

private:
  std::string m_name;
  std::vector<Attribute> m_attributes;
  std::vector<std::unique_ptr<XmlNode>> m_children;
};

class XmlDocument {
public:
  static constexpr unsigned kMaxDepth = 256;

  XmlDocument() = default;
  XmlDocument(XmlDocument&&) = default;
  XmlDocument& operator=(XmlDocument&&) = default;

  // Replaces the document by the parse of `text`. On failure the document is
  // empty and the error says why and on which line.
  bool Load(std::string_view text);
  const std::string& GetErrorString() const { return m_error; }
  unsigned GetErrorLine() const { return m_errorLine; }

  XmlElement* GetRoot() const { return m_root.get(); }
  // A new, empty root in place of the old tree.
  XmlElement* SetRoot(std::string name);

  // The root element, escaped, without a declaration or added white space.
  // false (and `out` untouched) without a root, or when a name is not a
  // plain XML name or a text holds what XML cannot carry (control
  // characters, invalid UTF-8): such a text could not be read back.
  bool Write(std::string& out) const;

private:
  std::unique_ptr<XmlElement> m_root;
  std::string m_error;
  unsigned m_errorLine = 0;
};

} // namespace rt
