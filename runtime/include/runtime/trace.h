// The process-wide trace facility: levelled lines to a trace file.
//
// The system's own lines read "ERR"/"WARN"/"INFO", a TAB, the reporting class
// and the text; errors go at level 0, warnings at 1, information at 3 and up.
// Any thread may trace: each line is formatted first and written whole under
// one lock, so lines from many threads never interleave.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace PTrace {

// Bits for SetOptions: what goes in front of the text on each file line.
enum Options : unsigned {
  Timestamp = 1,   // wall-clock date and time
  Thread = 2,      // name of the tracing thread
  FileAndLine = 4, // source module
  TraceLevel = 8,  // the line's level
  DefaultOptions = Timestamp | Thread | FileAndLine | TraceLevel,
};

// Opens (creating or appending) the trace file. Opening the file already open
// keeps it; another name closes the old one. An empty name closes. false when
// the file cannot be opened.
bool Open(const std::string& fileName);
void Close();
std::string FileName();

void SetLevel(unsigned level);
unsigned GetLevel();
void SetOptions(unsigned options);
unsigned GetOptions();

// True when a line at this level would be written anywhere.
bool CanTrace(unsigned level);

// Writes one line at a level from a source module (a file stem such as "osutils").
void Write(unsigned level, const char* module, const std::string& text);

// Collects traced lines in memory while alive (tests); lines hold only the
// text ("ERR\tClass text"). Sets the level for its lifetime.
class Capture {
public:
  explicit Capture(unsigned level = 5);
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::vector<std::string> Lines() const;
  bool Contains(const std::string& fragment) const;
  void Clear();

private:
  unsigned m_savedLevel;
};

} // namespace PTrace

// PTRACE(level, module, stream-expression): the text is only built when traced.
#define PTRACE(level, module, args)                                        \
  do {                                                                     \
    if (::PTrace::CanTrace(level)) {                                       \
      std::ostringstream ptrace_stream_;                                   \
      ptrace_stream_ << args;                                              \
      ::PTrace::Write((level), (module), ptrace_stream_.str());            \
    }                                                                      \
  } while (0)

// An object's trace line, from its member functions: the level word, TAB,
// the object's GetClass(), then the text (which brings its own separator).
#define PTRACE_LINE(level, module, word, args) PTRACE(level, module, word "\t" << GetClass() << args)
#define PTRACE_ERR(module, args) PTRACE_LINE(0, module, "ERR", args)
#define PTRACE_WARN(module, args) PTRACE_LINE(1, module, "WARN", args)
#define PTRACE_INFO(level, module, args) PTRACE_LINE(level, module, "INFO", args)
