// Command-line options from an option string such as "o-tracefile:l-tracelevel:"
// : a letter, optionally '-' and a long name, and ':' when the option takes a
// value. "-o file", "-ofile", "--tracefile file" and "--tracefile=file" all work.
#pragma once

#include <map>
#include <string>
#include <vector>

class PArgList {
public:
  PArgList(const std::string& spec);
  // argv[0] is the program and is skipped. false with the first error's text
  // on an unknown option or a missing value; the rest is parsed all the same.
  bool Parse(int argc, const char* const* argv);
  bool Parse(const std::vector<std::string>& args); // without the program name

  bool HasOption(char letter) const;
  bool HasOption(const std::string& longName) const;
  std::string GetOptionString(char letter, const std::string& dflt = {}) const;
  std::string GetOptionString(const std::string& longName, const std::string& dflt = {}) const;
  const std::vector<std::string>& GetParameters() const { return m_parameters; }
  const std::string& GetError() const { return m_error; }

private:
  struct Spec { char letter; std::string longName; bool takesValue; };
  const Spec* FindLetter(char letter) const;
  const Spec* FindLong(const std::string& name) const;
  void Fail(const std::string& error);

  std::vector<Spec> m_specs;
  std::map<char, std::string> m_values;
  std::vector<std::string> m_parameters;
  std::string m_error;
};
