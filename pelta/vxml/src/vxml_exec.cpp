// Loading a VoiceXML document, finding its dialogs and splitting targets.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "trace_line.h"
#include "vxml_document.h"

namespace pelta::vxml::impl {

namespace {

constexpr const char* kRootName = "vxml";
constexpr const char* kVersion = "2.0";
// The chunk lives on the stack of ReadRegularFile, so this is also its frame size.
constexpr size_t kReadChunk = 64 * 1024;

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

class Fd {
public:
  // Owns the descriptor and closes it on every return path of ReadRegularFile; a negative value
  // from a failed open is never closed.
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0)
      ::close(m_fd);
  }
  int get() const { return m_fd; }

private:
  int m_fd;
};

// The file whole, when it is a regular file of at most `limit` bytes. Opened
// without blocking so that a FIFO cannot hold the caller.
bool ReadRegularFile(const std::string& path, size_t limit, std::string& text) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  // fstat on the opened descriptor checks the very file that will be read, not whatever the path
  // names later.
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || size_t(st.st_size) > limit)
    return false;
  // Cleared only after the checks pass, so a refused file leaves the string untouched.
  text.clear();
  char chunk[kReadChunk];
  while (true) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    // A read interrupted by a signal is retried rather than taken as failure.
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return false;
    if (n == 0)
      return true;
    // A file that grows past the limit while being read is refused, even though fstat passed.
    if (text.size() + size_t(n) > limit) // grown since the check
      return false;
    text.append(chunk, size_t(n));
  }
}

} // namespace

bool SameName(std::string_view a, std::string_view b) {
  // Different lengths can never match, which also keeps the index loop inside both views.
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i]))
      return false;
  return true;
}

VXML::~VXML() = default;

void VXML::Clear() {
  m_document = rt::XmlDocument();
  m_path.clear();
}

bool VXML::Load(const std::string& path) {
  // Cleared first so that a failed load never leaves the previous document behind.
  Clear();
  std::string text;
  if (!ReadRegularFile(path, kMaxDocumentBytes, text) || !m_document.Load(text)) {
    PELTA_ERR("failed to load vxml from " << path);
    Clear();
    return false;
  }
  const rt::XmlElement* root = m_document.GetRoot();
  if (!root) {
    PELTA_ERR("no root element found " << path);
    return false;
  }
  if (!SameName(root->GetName(), kRootName)) {
    PELTA_ERR(path << " is not a vxml doc");
    Clear();
    return false;
  }
  // Any other version is accepted with a warning only.
  if (GetVersion() != kVersion)
    PELTA_WARN(path << " is not a vxml 2.0 doc");
  // The path is recorded only once every check has passed.
  m_path = path;
  return true;
}

std::string VXML::GetBase() const {
  const rt::XmlElement* root = GetRoot();
  return root ? root->GetAttribute("xml:base") : std::string();
}

std::string VXML::GetVersion() const {
  const rt::XmlElement* root = GetRoot();
  return root ? root->GetAttribute("version") : std::string();
}

rt::XmlElement* VXML::FindDialog(std::string_view name) const {
  const rt::XmlElement* root = GetRoot();
  if (!root)
    return nullptr;
  // Only direct children of the root are searched, in document order.
  for (size_t i = 0; i < root->GetSize(); ++i) {
    rt::XmlNode* node = root->GetChild(i);
    if (!node->IsElement())
      continue;
    auto* element = static_cast<rt::XmlElement*>(node);
    if (!SameName(element->GetName(), "form") && !SameName(element->GetName(), "menu"))
      continue;
    // The element name is compared case-insensitively, but "id" must equal the name exactly.
    if (name.empty() || element->GetAttribute("id") == name)
      return element;
  }
  return nullptr;
}

GotoNext SplitTarget(const std::string& base, std::string_view target, const rt::XmlElement* element) {
  GotoNext next;
  next.element = element;
  // The last '#' splits the target: "a.vxml#main" gives file "a.vxml" and dialog "main"; a target
  // with no '#' has an empty dialog.
  const size_t hash = target.rfind('#');
  std::string_view file = target;
  if (hash != std::string_view::npos) {
    file = target.substr(0, hash);
    next.dialog = std::string(target.substr(hash + 1));
  }
  // "#main" names a dialog in the current document, so the file stays empty.
  if (file.empty())
    return next;
  // A leading '/' or a ':' as second character, as in "C:doc.vxml", counts as absolute.
  const bool absolute = file.front() == '/' || (file.size() > 1 && file[1] == ':');
  // Relative files are appended to base with no separator added: "/srv/app/" with "next.vxml"
  // gives "/srv/app/next.vxml".
  next.file = absolute ? std::string(file) : base + std::string(file);
  return next;
}

} // namespace pelta::vxml::impl
