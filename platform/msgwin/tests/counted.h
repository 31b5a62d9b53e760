// A payload object that counts live instances, for ownership tests.
#pragma once

#include <atomic>

struct Counted {
  static inline std::atomic<int> live{0};
  explicit Counted(int v = 0) : value(v) { ++live; }
  ~Counted() { --live; }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  int value;
};
