// Memory exhaustion in the error log, with real allocation failures: calloc
// is wrapped at link time (see test_solverError_oom.cmake) and operator new
// is replaced, each failing on demand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "vorstel/solverError.h"

namespace {
int callocPasses = 0;   // coming calloc calls that succeed first,
int callocFailures = 0; // then this many fail
bool newFails = false;
} // namespace

extern "C" void *__real_calloc(size_t num, size_t size);
extern "C" void *__wrap_calloc(size_t num, size_t size)
{
  if (callocPasses > 0) {
    callocPasses--;
  } else if (callocFailures > 0) {
    callocFailures--;
    return nullptr;
  }
  return __real_calloc(num, size);
}

void *operator new(size_t size)
{
  if (newFails)
    throw std::bad_alloc();
  void *p = malloc(size ? size : 1);
  if (!p)
    throw std::bad_alloc();
  return p;
}
void operator delete(void *p) noexcept { free(p); }
void operator delete(void *p, size_t) noexcept { free(p); }

namespace {

const char kFixedDump[] = "Fatal Error\t30000\tNo more memory avaliable\n";

class SolverErrorOomTest : public ::testing::Test {
protected:
  void SetUp() override { SolverError_clear(); }
  void TearDown() override
  {
    callocPasses = 0;
    callocFailures = 0;
    newFails = false;
    SolverError_clear();
  }

  static std::string dump()
  {
    char *s = SolverError_dumpToString();
    std::string text(s);
    SolverError_freeDumpString(s);
    return text;
  }

  // The state every exhaustion leaves, given the fatal messages stored before.
  static void expectExhausted(int storedFatals)
  {
    EXPECT_EQ(SolverError_isMemoryExhausted(), 1);
    EXPECT_EQ(SolverError_getNum(FATAL_ERROR_TYPE), storedFatals + 1);
    EXPECT_EQ(SolverError_getLastCode(FATAL_ERROR_TYPE), SOLVER_ERROR_NO_MORE_MEMORY_AVAILABLE);
    EXPECT_STREQ(SolverError_getMessage(FATAL_ERROR_TYPE, storedFatals),
                 "No more memory avaliable");
    EXPECT_EQ(SolverError_getCode(FATAL_ERROR_TYPE, storedFatals), 30000);
    EXPECT_EQ(SolverError_getError(FATAL_ERROR_TYPE, storedFatals + 1), nullptr);
    EXPECT_EQ(dump(), kFixedDump);
    testing::internal::CaptureStderr();
    SolverError_dump();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kFixedDump);
  }

  static void expectClearedBack()
  {
    SolverError_clear();
    EXPECT_EQ(SolverError_isMemoryExhausted(), 0);
    for (int t = 0; t < NUMBER_OF_ERROR_TYPES; t++)
      EXPECT_EQ(SolverError_getNum((errorType_t)t), 0);
    EXPECT_EQ(dump(), "");
  }
};

TEST_F(SolverErrorOomTest, FailedCallocSetsTheFlag)
{
  SolverError_error(FATAL_ERROR_TYPE, 5, "stored fatal");
  SolverError_error(ERROR_ERROR_TYPE, 6, "stored error");
  callocFailures = 1;
  void *p = SolverError_calloc(10, sizeof(double));
  EXPECT_EQ(p, nullptr);
  expectExhausted(1);
  EXPECT_STREQ(SolverError_getMessage(FATAL_ERROR_TYPE, 0), "stored fatal");
  EXPECT_EQ(SolverError_getNum(ERROR_ERROR_TYPE), 1);
  expectClearedBack();
}

TEST_F(SolverErrorOomTest, AllocationCheckReturnsEarly)
{
  auto make = []() -> int {
    int *block;
    ASSIGN_NEW_MEMORY_BLOCK(block, 8, int, 0);
    free(block);
    return 1;
  };
  callocFailures = 1;
  EXPECT_EQ(make(), 0);
  expectExhausted(0);
  // The flag stays until cleared, so even a possible allocation is refused.
  EXPECT_EQ(make(), 0);
  expectClearedBack();
  EXPECT_EQ(make(), 1);
}

// Recording makes two callocs (record, text) and may grow a list; each
// failure drops the message and sets the flag, leaking nothing.
TEST_F(SolverErrorOomTest, RecordingDropsTheMessage)
{
  for (int pass = 0; pass < 2; pass++) {
    SCOPED_TRACE(pass);
    SolverError_error(FATAL_ERROR_TYPE, 1, "kept");
    callocPasses = pass;
    callocFailures = 1;
    SolverError_error(FATAL_ERROR_TYPE, 2, "dropped %d", pass);
    EXPECT_EQ(callocFailures, 0);
    expectExhausted(1);
    EXPECT_STREQ(SolverError_getMessage(FATAL_ERROR_TYPE, 0), "kept");
    expectClearedBack();
  }
}

TEST_F(SolverErrorOomTest, GrowingAListFails)
{
  SolverError_error(WARNING_ERROR_TYPE, 1, "first");
  SolverError_error(WARNING_ERROR_TYPE, 2, "second"); // capacity now exhausted
  newFails = true;
  SolverError_error(WARNING_ERROR_TYPE, 3, "third");
  SolverError_error(WARNING_ERROR_TYPE, 4, "fourth");
  newFails = false;
  expectExhausted(0);
  EXPECT_EQ(SolverError_getNum(WARNING_ERROR_TYPE), 2);
  EXPECT_EQ(SolverError_getLastCode(WARNING_ERROR_TYPE), 2);
  expectClearedBack();
}

TEST_F(SolverErrorOomTest, DumpBufferFails)
{
  SolverError_error(ERROR_ERROR_TYPE, 1, "an error");
  callocFailures = 1;
  char *s = SolverError_dumpToString();
  EXPECT_STREQ(s, kFixedDump);
  SolverError_freeDumpString(s);
  expectExhausted(0);
  expectClearedBack();
}

// A dump taken before memory ran out is still released (no leak under
// LeakSanitizer), and the fixed text is never released, even after a clear.
TEST_F(SolverErrorOomTest, FreeingDumpsAcrossExhaustion)
{
  SolverError_error(ERROR_ERROR_TYPE, 1, "an error");
  char *before = SolverError_dumpToString();
  EXPECT_STREQ(before, "      Error\t1\tan error\n");
  callocFailures = 1;
  EXPECT_EQ(SolverError_calloc(1, 1), nullptr);
  SolverError_freeDumpString(before);
  char *fixed = SolverError_dumpToString();
  SolverError_clear();
  SolverError_freeDumpString(fixed);
  EXPECT_EQ(SolverError_isMemoryExhausted(), 0);
}

} // namespace
