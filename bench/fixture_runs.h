// Test fixtures driven by hand inside a benchmark: their failures outside a
// running test, and the name the measured thread carries in the counts.
#pragma once

#include <pthread.h>

#include <gtest/gtest.h>

namespace benchfixture {

// Failures recorded so far, all runs together: a run that adds one is void.
inline int FailureCount() {
  const ::testing::TestResult& result = ::testing::UnitTest::GetInstance()->ad_hoc_test_result();
  int failed = 0;
  for (int i = 0; i < result.total_part_count(); ++i)
    failed += result.GetTestPartResult(i).failed() ? 1 : 0;
  return failed;
}

inline void NameThisThread(const char* name) { pthread_setname_np(pthread_self(), name); }

} // namespace benchfixture
