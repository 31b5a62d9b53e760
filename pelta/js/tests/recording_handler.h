// An error handler that keeps every report with the thread it arrived on.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pelta/js/error_handler.h"

namespace jstest {

// Copies of one error callback's arguments as owned strings, plus the id of the thread that
// called.
struct Report {
  unsigned kind;
  std::string message;
  unsigned line;
  std::string lineText;
  std::string tokenText;
  std::thread::id thread;
};

class RecordingHandler : public pelta::js::IErrorHandler {
public:
  void OnScriptError(unsigned kind, const char* message, unsigned line, const char* lineText,
                     const char* tokenText) override {
    // Reports may arrive from any thread, so the mutex guards the vector.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reports.push_back({kind, message, line, lineText, tokenText, std::this_thread::get_id()});
  }
  // Returns every report so far and leaves the list empty, so each call sees only what arrived
  // since the previous one.
  std::vector<Report> Take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_reports, {});
  }

private:
  std::mutex m_mutex;
  std::vector<Report> m_reports;
};

} // namespace jstest
