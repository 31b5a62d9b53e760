// URL parsing driven by each scheme's description of its parts.
#include "runtime/url.h"

#include <cctype>
#include <mutex>

namespace {
constexpr const char* kLocalHost = "localhost";

// Registered schemes by lower-case name, seeded with http, https, file and brisko;
// RegisterUrlScheme adds or replaces entries.
struct SchemeTable {
  std::mutex mutex;
  std::map<std::string, PURLLegacyScheme> schemes;

  SchemeTable() {
    // The two web schemes allow every part and differ only in default port.
    auto web = [](const char* name, uint16_t port) {
      PURLLegacyScheme s;
      s.name = name;
      s.hasUsername = s.hasPassword = s.hasHostPort = s.hasPath = s.hasQuery = s.hasFragment = true;
      s.hasParameters = true;
      s.defaultPort = port;
      return s;
    };
    schemes["http"] = web("http", 80);
    schemes["https"] = web("https", 443);
    PURLLegacyScheme file;
    file.name = "file";
    file.hasPath = true;
    schemes["file"] = file;
    // Carries only a query and parameters.
    PURLLegacyScheme brisko;
    brisko.name = "brisko";
    brisko.hasQuery = true;
    brisko.hasParameters = true;
    brisko.defaultPort = 0;
    schemes["brisko"] = brisko;
  }
};

SchemeTable& Table() {
  // Never freed, so lookups stay valid during static destruction.
  static SchemeTable* t = new SchemeTable;
  return *t;
}

std::string Lower(std::string s) {
  for (char& c : s)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Value of one hex digit in either case, or -1; e.g. 'B' gives 11.
int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  c = char(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

// "a=1<sep>b=2" as decoded name/value pairs; a name without '=' gets "".
std::map<std::string, std::string> SplitPairs(const std::string& text, char sep) {
  std::map<std::string, std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(sep, pos);
    if (end == std::string::npos)
      end = text.size();
    std::string item = text.substr(pos, end - pos);
    // Empty items from doubled or trailing separators are skipped; a repeated name keeps its last
    // value, e.g. "a=1;a=2" gives a=2.
    if (!item.empty()) {
      size_t eq = item.find('=');
      out[PURL::UntranslateString(item.substr(0, eq))] =
          eq == std::string::npos ? std::string() : PURL::UntranslateString(item.substr(eq + 1));
    }
    pos = end + 1;
  }
  return out;
}
} // namespace

namespace rt {
void RegisterUrlScheme(const PURLLegacyScheme& scheme) {
  std::lock_guard<std::mutex> lock(Table().mutex);
  Table().schemes[Lower(scheme.name)] = scheme;
}

std::optional<PURLLegacyScheme> FindUrlScheme(const std::string& name) {
  std::lock_guard<std::mutex> lock(Table().mutex);
  auto it = Table().schemes.find(Lower(name));
  if (it == Table().schemes.end())
    return std::nullopt;
  return it->second;
}
} // namespace rt

// Resets the object, then strips parts from the end inward: fragment after '#', query after '?',
// parameters after ';', each only if the scheme has it, leaving authority and path. Returns false
// on any part the scheme does not allow; fields filled before that point stay set.
bool PURL::Parse(const std::string& text) {
  *this = PURL();
  size_t colon = text.find(':');
  // Needs a non-empty scheme before the first colon; ":x" and "abc" both fail.
  if (colon == std::string::npos || colon == 0)
    return false;
  std::string schemeName = Lower(text.substr(0, colon));
  auto scheme = rt::FindUrlScheme(schemeName);
  if (!scheme)
    return false;

  std::string rest = text.substr(colon + 1);
  if (scheme->hasFragment) {
    size_t hash = rest.find('#');
    if (hash != std::string::npos) {
      m_fragment = rest.substr(hash + 1);
      rest.erase(hash);
    }
  }
  if (scheme->hasQuery) {
    size_t q = rest.find('?');
    if (q != std::string::npos) {
      m_query = rest.substr(q + 1);
      rest.erase(q);
    }
  }
  if (scheme->hasParameters) {
    size_t semi = rest.find(';');
    if (semi != std::string::npos) {
      m_params = SplitPairs(rest.substr(semi + 1), ';');
      rest.erase(semi);
    }
  }

  m_port = scheme->defaultPort;
  // For a host-bearing scheme, text not starting with "//" is relative, accepted only when the
  // scheme sets relativeImpliesScheme and has a path.
  const bool relative = scheme->hasHostPort && rest.compare(0, 2, "//") != 0;
  if (relative && !(scheme->relativeImpliesScheme && scheme->hasPath))
    return false;
  if (scheme->hasHostPort && !relative) {
    rest.erase(0, 2);
    size_t slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    rest = slash == std::string::npos ? std::string() : rest.substr(slash);
    // The last '@' ends the user info, so an earlier '@' stays part of the user name.
    size_t at = authority.rfind('@');
    // With defaultToUserIfNoAt, an authority without '@' is taken whole as the user, leaving the
    // host empty.
    if (at == std::string::npos && scheme->defaultToUserIfNoAt && scheme->hasUsername && !authority.empty()) {
      authority += '@'; // all of it is the user
      at = authority.size() - 1;
    }
    if (at != std::string::npos) {
      if (!scheme->hasUsername)
        return false;
      std::string user = authority.substr(0, at);
      authority.erase(0, at + 1);
      size_t pc = user.find(':');
      if (pc != std::string::npos) {
        if (!scheme->hasPassword)
          return false;
        m_password = UntranslateString(user.substr(pc + 1));
        user.erase(pc);
      }
      m_username = UntranslateString(user);
    }
    // The last colon starts the port, which must be 1 to 5 digits up to 65535; "h:8080" gives 8080
    // and marks it given, while "h:" and "h:99999" fail.
    size_t pc = authority.rfind(':');
    if (pc != std::string::npos) {
      std::string port = authority.substr(pc + 1);
      authority.erase(pc);
      if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return false;
      unsigned long value = std::stoul(port);
      if (value > 65535)
        return false;
      m_port = uint16_t(value);
      m_portGiven = true;
    }
    m_host = authority;
  } else if (!scheme->hasHostPort && rest.compare(0, 2, "//") == 0 && !scheme->hasPath) {
    return false; // a host where the scheme has none
  }
  // Only schemes that set defaultHostToLocal get localhost for an empty host.
  if (scheme->hasHostPort && m_host.empty() && scheme->defaultHostToLocal)
    m_host = kLocalHost;

  if (scheme->hasPath) {
    // Percent-decoded; for host-bearing schemes the path keeps its leading '/'.
    m_path = UntranslateString(rest);
  } else if (!rest.empty()) {
    return false;
  }
  m_scheme = schemeName;
  m_text = text;
  return true;
}

// Splits the stored query on '&' into decoded pairs anew on each call.
std::map<std::string, std::string> PURL::GetQueryVars() const { return SplitPairs(m_query, '&'); }

// Turns '+' into a space and decodes '%' followed by two hex digits; any other '%' is copied as
// is, e.g. "a%2Fb+c" gives "a/b c".
std::string PURL::UntranslateString(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += char(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// Keeps letters, digits and "-_.~" and writes every other byte as '%' plus two upper-case hex
// digits, e.g. a space becomes %20 and '/' becomes %2F.
std::string PURL::TranslateString(const std::string& text) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}
