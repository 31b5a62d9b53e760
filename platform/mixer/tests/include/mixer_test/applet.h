// A "volume applet" for tests: a plain ALSA control handle of its own that
// reads and writes a mixer's elements by their full names, as another
// program changing the volume would.
#pragma once

#include <string>

namespace mixer_test {

class Applet {
public:
  explicit Applet(const std::string& card);
  ~Applet();
  Applet(const Applet&) = delete;
  Applet& operator=(const Applet&) = delete;

  bool IsOpen() const { return m_ctl != nullptr; }
  // Integer and boolean elements: every channel written, one read.
  bool Set(const std::string& element, long value);
  long Get(const std::string& element, unsigned channel = 0);
  bool SetItem(const std::string& element, unsigned item);
  unsigned GetItem(const std::string& element);

private:
  void* m_ctl = nullptr;
};

} // namespace mixer_test
