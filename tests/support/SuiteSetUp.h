#pragma once
// A suite's shared set-up whose failures reach its cases. GoogleTest counts
// every case of a suite whose SetUpTestSuite failed as skipped, and the test
// runner then reports them as skipped, not failed: a broken set-up would hide
// the whole suite. The set-up runs here with its failures caught; each case
// asserts in its SetUp that there were none.
//
// Thread safety: the test's thread; failures of other threads are caught too.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

// Runs setUp; its failures' messages, empty when it passed.
template <typename SetUp>
[[nodiscard]] std::string RunSuiteSetUp(SetUp setUp) {
  ::testing::TestPartResultArray failures;
  {
    const ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &failures);
    setUp();
  }
  std::string problem;
  for (int i = 0; i < failures.size(); ++i) {
    const ::testing::TestPartResult& failure = failures.GetTestPartResult(i);
    problem += std::string(failure.file_name() != nullptr ? failure.file_name() : "") + ":" +
               std::to_string(failure.line_number()) + ": " + failure.message() + "\n";
  }
  return problem;
}
