// SocketError: a socket's last error in four groups (read, write, general,
// last), each a channel error category and the system's error number.
// Written by whichever thread ran the operation; each field is atomic.
#pragma once

#include <atomic>
#include <string>

class SocketError {
public:
  enum Group { e_read = 0, e_write = 1, e_general = 2, e_last = 3, e_groupCount = 4 };

  // Channel error categories; the numbers are part of the sink interface
  // (OnConnect reports them, 9 is a time-out).
  enum Errors {
    NoError = 0,
    NotFound,
    FileExists,
    DiskFull,
    AccessDenied,
    DeviceInUse,
    BadParameter,
    NoMemory,
    NotOpen,
    Timeout = 9,
    Interrupted,
    BufferTooSmall,
    Miscellaneous,
    ProtocolFailure,
    NumErrors
  };

  // Converts a system call result into the "last" group (category from
  // osError when result < 0, else no error), copies it into `group` and
  // returns result >= 0.
  bool ConvertOSError(long result, Group group, int osError);
  // Sets a group (and "last") directly.
  void SetError(Group group, Errors category, int osError);

  Errors GetErrorCode(Group group = e_last) const;
  int GetErrorNumber(Group group = e_last) const;
  // Readable text for a group's category and number.
  std::string GetErrorText(Group group = e_last) const;

  static Errors CategoryOf(int osError);

private:
  std::atomic<int> m_code[e_groupCount] = {};
  std::atomic<int> m_number[e_groupCount] = {};
};
