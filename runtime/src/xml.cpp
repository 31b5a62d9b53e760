// The XML document over Expat: a tree built from Expat's callbacks, and a
// writer that refuses anything a parser could not read back.
#include "runtime/xml.h"

#include <expat.h>

#include <algorithm>
#include <climits>

namespace rt {
namespace {

// Expat takes an int length; longer texts go in pieces.
constexpr size_t kMaxPiece = size_t(1) << 30;

// True for an empty string as well, so FlushText drops any run made only of spaces, tabs and line
// ends, such as the indentation between elements.
bool IsWhiteSpace(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// The next code point of valid UTF-8 at `i` (advanced past it); -1 when the
// bytes there are not valid UTF-8.
long NextCodePoint(std::string_view text, size_t& i) {
  // Bytes are read as unsigned so the lead-byte masks compare against 0x80 to 0xFF. The caller
  // must pass i below text.size().
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  size_t length;
  long cp;
  long minimum;
  // The lead byte picks the sequence length and the smallest code point that length may encode.
  // For example, C3 A9 gives length 2 and cp 0x03, then (0x03 << 6) | 0x29 = 0xE9, which is at
  // least 0x80 and is accepted.
  if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, minimum = 0x10000;
  } else {
    // A continuation byte (10xxxxxx) or F8 to FF in the lead position ends up here.
    return -1;
  }
  // A sequence cut off by the end of the text is invalid rather than read past the end.
  if (i + length > text.size())
    return -1;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80)
      return -1;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // This refuses overlong forms (C0 80 decodes to 0, below 0x80), values beyond U+10FFFF and
  // UTF-16 surrogate halves. i only advances on success.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return -1;
  i += length;
  return cp;
}

// A character XML 1.0 can carry.
bool IsXmlChar(long cp) {
  // Below 0x20 only tab, LF and CR pass. At or above 0x20, only U+FFFE and U+FFFF are refused.
  if (cp < 0x20)
    return cp == '\t' || cp == '\n' || cp == '\r';
  return cp != 0xFFFE && cp != 0xFFFF;
}

// Letters, '_', ':' and anything from U+0080 up may start a name, the last still checked by
// IsXmlChar. Digits, '-' and '.' may only follow.
bool IsNameChar(long cp, bool first) {
  if ((cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || cp == '_' || cp == ':' || cp >= 0x80)
    return IsXmlChar(cp);
  return !first && ((cp >= '0' && cp <= '9') || cp == '-' || cp == '.');
}

bool IsName(std::string_view name) {
  // An empty name is refused, so an element or attribute named "" makes Write fail.
  if (name.empty())
    return false;
  for (size_t i = 0; i < name.size();) {
    // first is taken before NextCodePoint moves i past the code point.
    const bool first = i == 0;
    const long cp = NextCodePoint(name, i);
    if (cp < 0 || !IsNameChar(cp, first))
      return false;
  }
  return true;
}

// Escapes `text` onto `out`; false when it holds what XML cannot carry.
// Attribute values also keep their tabs and line ends, which a parser would
// otherwise turn into spaces; a CR in content would become a LF.
bool AppendEscaped(std::string& out, std::string_view text, bool attribute) {
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    // start marks where the code point began, so the default case can copy its original bytes.
    const long cp = NextCodePoint(text, i);
    if (cp < 0 || !IsXmlChar(cp))
      return false;
    switch (cp) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    // Content needs no quote escape, because only attribute values are written between double
    // quotes.
    case '"': out += attribute ? "&quot;" : "\""; break;
    // CR is escaped in both places, so it survives a parser's line-end normalisation.
    case '\r': out += "&#13;"; break;
    case '\t': out += attribute ? "&#9;" : "\t"; break;
    case '\n': out += attribute ? "&#10;" : "\n"; break;
    // Copies the original one- to four-byte sequence unchanged.
    default: out.append(text.substr(start, i - start));
    }
  }
  return true;
}

// Stops at the first bad name or text and returns false. out may then hold part of an element,
// which Write throws away.
bool WriteElement(std::string& out, const XmlElement& element) {
  if (!IsName(element.GetName()))
    return false;
  out += '<';
  out += element.GetName();
  // Attributes come out in stored order, and SetAttribute keeps that order as the order of first
  // setting.
  for (const auto& [name, value] : element.GetAttributes()) {
    if (!IsName(name))
      return false;
    out += ' ';
    out += name;
    out += "=\"";
    if (!AppendEscaped(out, value, true))
      return false;
    out += '"';
  }
  // An element without children is written in empty form, as in <a x="1"/>.
  if (element.GetSize() == 0) {
    out += "/>";
    return true;
  }
  out += '>';
  for (size_t i = 0; i < element.GetSize(); ++i) {
    const XmlNode* child = element.GetChild(i);
    // Recursion goes as deep as the tree is nested. Adjacent data children are written as one run
    // of content, so they read back as a single data node.
    const bool ok = child->IsElement() ? WriteElement(out, static_cast<const XmlElement&>(*child))
                                       : AppendEscaped(out, static_cast<const XmlData&>(*child).GetText(), false);
    if (!ok)
      return false;
  }
  out += "</";
  out += element.GetName();
  out += '>';
  return true;
}

// Builds the tree from Expat's callbacks.
class TreeBuilder {
public:
  // Registers this object as Expat's user data, so the builder must outlive the parse. Parameter
  // entities are never parsed.
  explicit TreeBuilder(XML_Parser parser) : m_parser(parser) {
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, &TreeBuilder::Start, &TreeBuilder::End);
    XML_SetCharacterDataHandler(parser, &TreeBuilder::Text);
    XML_SetEntityDeclHandler(parser, &TreeBuilder::EntityDecl);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
  }

  std::unique_ptr<XmlElement> TakeRoot() { return std::move(m_root); }
  const std::string& GetError() const { return m_error; }

private:
  static TreeBuilder& Self(void* data) { return *static_cast<TreeBuilder*>(data); }

  // Pending text is flushed into the current element before a new child is added, so text and
  // children keep document order. The first element becomes the root, and later ones become
  // children of m_current.
  static void Start(void* data, const XML_Char* name, const XML_Char** attributes) {
    TreeBuilder& self = Self(data);
    if (!self.m_error.empty())
      return;
    self.FlushText();
    // At kMaxDepth the parse is stopped with an error rather than nested deeper.
    if (self.m_depth == XmlDocument::kMaxDepth)
      return self.Fail("elements nested deeper than " + std::to_string(XmlDocument::kMaxDepth));
    ++self.m_depth;
    XmlElement* element;
    if (!self.m_current) {
      self.m_root = std::make_unique<XmlElement>(name);
      element = self.m_root.get();
    } else {
      element = self.m_current->AddElement(name);
    }
    // Expat passes attributes as name/value pairs in a null-terminated array.
    for (size_t i = 0; attributes[i] && attributes[i + 1]; i += 2)
      element->SetAttribute(attributes[i], attributes[i + 1]);
    self.m_current = element;
  }

  static void End(void* data, const XML_Char*) {
    TreeBuilder& self = Self(data);
    // After an error, or when no element is open, end tags are ignored.
    if (!self.m_error.empty() || !self.m_current)
      return;
    self.FlushText();
    // Moves back up one level. Text gathered after this end tag goes to the parent.
    self.m_current = self.m_current->GetParent();
    --self.m_depth;
  }

  // Expat may split one run of text over several calls, so the pieces gather in m_text until the
  // next start or end tag.
  static void Text(void* data, const XML_Char* text, int length) {
    TreeBuilder& self = Self(data);
    if (self.m_error.empty() && self.m_current)
      self.m_text.append(text, size_t(length));
  }

  // An entity with a system id would make the parser read another resource.
  static void EntityDecl(void* data, const XML_Char* name, int, const XML_Char*, int, const XML_Char*,
                         const XML_Char* systemId, const XML_Char*, const XML_Char*) {
    // Internal entities are left to Expat. Only a declaration naming a system id fails the parse.
    if (systemId)
      Self(data).Fail(std::string("external entity \"") + name + "\" refused");
  }

  // m_text is empty whenever m_current is null, because Text only collects inside an element. So
  // m_current is not touched on the first Start.
  void FlushText() {
    if (!IsWhiteSpace(m_text))
      m_current->AddData(m_text);
    m_text.clear();
  }

  // Stopping without resumption makes XML_Parse return an error status, and Load then reports this
  // message instead of Expat's own.
  void Fail(std::string error) {
    m_error = std::move(error);
    XML_StopParser(m_parser, XML_FALSE);
  }

  XML_Parser m_parser;
  // Owns the whole tree. m_current points into it and is null before the first element.
  std::unique_ptr<XmlElement> m_root;
  XmlElement* m_current = nullptr;
  // Count of elements currently open, compared with kMaxDepth.
  unsigned m_depth = 0;
  std::string m_text;
  std::string m_error;
};

// Lets a unique_ptr free the parser on every return path of Load.
struct ParserDeleter {
  void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

} // namespace

// ---- XmlElement ---------------------------------------------------------------

bool XmlElement::HasAttribute(std::string_view name) const {
  // A linear search with exact, case-sensitive comparison of names.
  return std::any_of(m_attributes.begin(), m_attributes.end(), [&](const Attribute& a) { return a.first == name; });
}

// A missing attribute and an empty one both give "".
std::string XmlElement::GetAttribute(std::string_view name) const {
  for (const auto& [key, value] : m_attributes)
    if (key == name)
      return value;
  return {};
}

// Setting an existing name replaces its value in place, so the attribute keeps its position.
void XmlElement::SetAttribute(std::string_view name, std::string_view value) {
  for (auto& [key, old] : m_attributes)
    if (key == name) {
      old = value;
      return;
    }
  m_attributes.emplace_back(name, value);
}

XmlNode* XmlElement::GetChild(size_t index) const {
  // An index past the end gives null instead of throwing.
  return index < m_children.size() ? m_children[index].get() : nullptr;
}

// index counts only children with this name; the post-decrement runs only on a match. For example,
// GetElement("b", 1) on <a><b/><c/><b/></a> returns the second b.
XmlElement* XmlElement::GetElement(std::string_view name, size_t index) const {
  for (const auto& child : m_children) {
    if (!child->IsElement())
      continue;
    auto* element = static_cast<XmlElement*>(child.get());
    if (element->GetName() == name && index-- == 0)
      return element;
  }
  return nullptr;
}

// Sets the child's parent here. The pointer returned stays valid as the vector grows, because only
// the unique_ptrs move, not the elements.
XmlElement* XmlElement::AddElement(std::string name) {
  auto element = std::make_unique<XmlElement>(std::move(name));
  element->m_parent = this;
  m_children.push_back(std::move(element));
  return static_cast<XmlElement*>(m_children.back().get());
}

// Same as AddElement, but for a data child.
XmlData* XmlElement::AddData(std::string text) {
  auto data = std::make_unique<XmlData>(std::move(text));
  data->m_parent = this;
  m_children.push_back(std::move(data));
  return static_cast<XmlData*>(m_children.back().get());
}

// Joins only the direct data children. Text inside child elements is not included.
std::string XmlElement::GetData() const {
  std::string out;
  for (const auto& child : m_children)
    if (!child->IsElement())
      out += static_cast<const XmlData&>(*child).GetText();
  return out;
}

// ---- XmlDocument --------------------------------------------------------------

bool XmlDocument::Load(std::string_view text) {
  // State is cleared first, so a failed Load leaves no root from an earlier one.
  m_root.reset();
  m_error.clear();
  m_errorLine = 0;
  std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate(nullptr));
  if (!parser) {
    m_error = "out of memory";
    return false;
  }
  TreeBuilder builder(parser.get());
  XML_Status status = XML_STATUS_OK;
  size_t offset = 0;
  do {
    // Each call gets at most kMaxPiece bytes: 3 GiB goes as three 1 GiB calls, with isFinal set
    // only on the third. An empty text still makes one call of length 0 with isFinal set.
    const size_t piece = std::min(text.size() - offset, kMaxPiece);
    const bool last = offset + piece == text.size();
    status = XML_Parse(parser.get(), text.data() + offset, int(piece), last);
    offset += piece;
  } while (status == XML_STATUS_OK && offset < text.size());
  if (status != XML_STATUS_OK) {
    // The builder's message wins, because a stop made by Fail surfaces only as Expat's generic
    // abort code.
    m_error = builder.GetError().empty() ? XML_ErrorString(XML_GetErrorCode(parser.get())) : builder.GetError();
    m_errorLine = unsigned(XML_GetCurrentLineNumber(parser.get()));
    return false;
  }
  m_root = builder.TakeRoot();
  // A parse that succeeded but built no root still returns false.
  return m_root != nullptr;
}

XmlElement* XmlDocument::SetRoot(std::string name) {
  m_root = std::make_unique<XmlElement>(std::move(name));
  return m_root.get();
}

// Writes into a scratch string, so out is left untouched when any name or text cannot be written.
bool XmlDocument::Write(std::string& out) const {
  if (!m_root)
    return false;
  std::string text;
  if (!WriteElement(text, *m_root))
    return false;
  out = std::move(text);
  return true;
}

} // namespace rt
