/*
 * Parses a command line against a spec string of option letters, each optionally followed by "-"
 * and a long name, then ':' for an option that takes a value or ';' to end the entry. The
 * constructor turns the spec into Spec entries. Parse fills a map from letter to value and a list
 * of plain parameters, keeping only the first error message. Long names are looked up through
 * their letter, so every query ends in the letter map.
 */
#include "runtime/arg_list.h"

// Example: "v-verbose;o:" gives 'v' with long name "verbose" (the name ends at the ';' at index 9)
// and 'o' with no long name that takes a value. A long name cannot contain ':' or ';'.
PArgList::PArgList(const std::string& spec) {
  size_t i = 0;
  while (i < spec.size()) {
    Spec s{spec[i++], {}, false};
    if (i < spec.size() && spec[i] == '-') {
      size_t end = spec.find_first_of(":;", ++i);
      if (end == std::string::npos)
        end = spec.size();
      s.longName = spec.substr(i, end - i);
      i = end;
    }
    if (i < spec.size() && spec[i] == ':') {
      s.takesValue = true;
      ++i;
    } else if (i < spec.size() && spec[i] == ';') {
      ++i;
    }
    m_specs.push_back(s);
  }
}

const PArgList::Spec* PArgList::FindLetter(char letter) const {
  for (const Spec& s : m_specs)
    if (s.letter == letter)
      return &s;
  return nullptr;
}

// Entries without a long name never match, so "--=x" (an empty name) is reported as unknown.
const PArgList::Spec* PArgList::FindLong(const std::string& name) const {
  for (const Spec& s : m_specs)
    if (!s.longName.empty() && s.longName == name)
      return &s;
  return nullptr;
}

bool PArgList::Parse(int argc, const char* const* argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i)
    args.emplace_back(argv[i] ? argv[i] : "");
  return Parse(args);
}

// Each call starts afresh. An error does not stop the scan; later arguments are still read.
bool PArgList::Parse(const std::vector<std::string>& args) {
  m_values.clear();
  m_parameters.clear();
  m_error.clear();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      m_parameters.insert(m_parameters.end(), args.begin() + long(i) + 1, args.end());
      break;
    }
    // Accepts "--name=value" or "--name value". An inline value is stored even for an option that
    // takes none.
    if (arg.size() > 2 && arg[0] == '-' && arg[1] == '-') {
      std::string name = arg.substr(2);
      std::string value;
      size_t eq = name.find('=');
      bool inlineValue = eq != std::string::npos;
      if (inlineValue) {
        value = name.substr(eq + 1);
        name.erase(eq);
      }
      const Spec* s = FindLong(name);
      if (!s) {
        Fail("unknown option --" + name);
        continue;
      }
      if (s->takesValue && !inlineValue) {
        if (i + 1 >= args.size()) {
          Fail("option --" + name + " needs a value");
          continue;
        }
        value = args[++i];
      }
      // A repeated option keeps its last value.
      m_values[s->letter] = value;
      continue;
    }
    // Letters may be bundled: "-vo out" and "-voout" both set v and o=out. A value-taking letter
    // ends the bundle. A lone "-" falls through to the parameters.
    if (arg.size() > 1 && arg[0] == '-') {
      for (size_t k = 1; k < arg.size(); ++k) {
        const Spec* s = FindLetter(arg[k]);
        if (!s) {
          Fail(std::string("unknown option -") + arg[k]);
          continue;
        }
        if (s->takesValue) {
          std::string value = arg.substr(k + 1);
          if (value.empty()) {
            if (i + 1 >= args.size()) {
              Fail(std::string("option -") + arg[k] + " needs a value");
              break;
            }
            value = args[++i];
          }
          m_values[s->letter] = value;
          break;
        }
        // Flags store an empty string, so only HasOption tells a flag from an absent option.
        m_values[s->letter] = std::string();
      }
      continue;
    }
    m_parameters.push_back(arg);
  }
  return m_error.empty();
}

void PArgList::Fail(const std::string& error) {
  if (m_error.empty())
    m_error = error;
}

bool PArgList::HasOption(char letter) const { return m_values.count(letter) != 0; }

bool PArgList::HasOption(const std::string& longName) const {
  const Spec* s = FindLong(longName);
  return s && HasOption(s->letter);
}

std::string PArgList::GetOptionString(char letter, const std::string& dflt) const {
  auto it = m_values.find(letter);
  return it == m_values.end() ? dflt : it->second;
}

std::string PArgList::GetOptionString(const std::string& longName, const std::string& dflt) const {
  const Spec* s = FindLong(longName);
  return s ? GetOptionString(s->letter, dflt) : dflt;
}
