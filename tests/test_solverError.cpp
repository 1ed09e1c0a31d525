// The error log: recording, reading by position, the dump, number text and
// halting.  Memory exhaustion is exercised in test_solverError_oom.cpp.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "vorstel/solverError.h"

// These two are compiled as C, so they need C linkage to be found by the linker. This one gives 1
// when its allocation goes through and 0 once a fatal is in the log.
extern "C" int vorstel_c_allocate(void);
// Leaves 1 in reached when it runs to its end; with a fatal in the log, a reached that was 0 stays
// 0.
extern "C" void vorstel_c_record(int *reached);

namespace {

class SolverErrorTest : public ::testing::Test {
protected:
  void SetUp() override { SolverError_clear(); }
  void TearDown() override { SolverError_clear(); }

  // Copies the dump so that the tests can compare it freely. The original goes back through
  // SolverError_freeDumpString, not free, and only after the copy is made.
  static std::string dump()
  {
    char *s = SolverError_dumpToString();
    std::string text(s);
    SolverError_freeDumpString(s);
    return text;
  }
};

TEST_F(SolverErrorTest, EmptyLogHasNothing)
{
  for (int t = 0; t < NUMBER_OF_ERROR_TYPES; t++) {
    // C++ does not convert an int to an enum by itself, hence the cast.
    errorType_t type = (errorType_t)t;
    EXPECT_EQ(SolverError_getNum(type), 0);
    EXPECT_EQ(SolverError_getLastCode(type), 0);
    EXPECT_EQ(SolverError_getError(type, 0), nullptr);
  }
  EXPECT_EQ(dump(), "");
  // With a null buffer the helper only measures, and the terminator is counted: an empty dump
  // needs 1 byte.
  EXPECT_EQ(SolverError_dumpHelper(nullptr), 1);
  EXPECT_EQ(SolverError_isMemoryExhausted(), 0);
}

TEST_F(SolverErrorTest, DumpGroupsByTypeInRecordingOrder)
{
  // The warning is recorded first and the fatal last, the reverse of the expected output, so plain
  // recording order could not pass.
  SolverError_error(WARNING_ERROR_TYPE, SOLVER_ERROR_INTEGRATION_NOT_SUCCESSFUL, "w %d", 1);
  SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_ODE_MODEL_COULD_NOT_BE_CONSTRUCTED, "first");
  SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_SYMBOL_IS_NOT_IN_MODEL, "second %s", "x");
  SolverError_error(FATAL_ERROR_TYPE, -4, "cvode flag");

  // Labels are padded on the left to the 11 characters of "Fatal Error", so Error gets six spaces
  // and Warning four.
  const std::string expected = "Fatal Error\t-4\tcvode flag\n"
                               "      Error\t10003\tfirst\n"
                               "      Error\t40000\tsecond x\n"
                               "    Warning\t20000\tw 1\n";
  EXPECT_EQ(dump(), expected);
  // The four lines have 26, 24, 27 and 22 characters, 99 together, so the size asked for is 100
  // with the terminator.
  EXPECT_EQ(SolverError_dumpHelper(nullptr), (int)expected.size() + 1);

  EXPECT_EQ(SolverError_getNum(ERROR_ERROR_TYPE), 2);
  EXPECT_EQ(SolverError_getLastCode(ERROR_ERROR_TYPE), 40000);
  EXPECT_EQ(SolverError_getLastCode(WARNING_ERROR_TYPE), 20000);
  EXPECT_EQ(SolverError_getLastCode(FATAL_ERROR_TYPE), -4);
  EXPECT_STREQ(SolverError_getMessage(ERROR_ERROR_TYPE, 0), "first");
  EXPECT_EQ(SolverError_getCode(ERROR_ERROR_TYPE, 1), SOLVER_ERROR_SYMBOL_IS_NOT_IN_MODEL);
  solverErrorMessage_t *m = SolverError_getError(ERROR_ERROR_TYPE, 1);
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(m->message, "second x");
  EXPECT_EQ(SolverError_getError(ERROR_ERROR_TYPE, 2), nullptr);
  EXPECT_EQ(SolverError_getError(ERROR_ERROR_TYPE, -1), nullptr);
  // Out-of-range reads answer null and 0 instead of crashing.
  EXPECT_EQ(SolverError_getMessage(ERROR_ERROR_TYPE, 5), nullptr);
  EXPECT_EQ(SolverError_getCode(WARNING_ERROR_TYPE, 5), 0);
}

TEST_F(SolverErrorTest, LongMessageIsCutAt1999Characters)
{
  std::string longText(2500, 'a');
  // Index 1998 holds the last character kept and 1999 the first one dropped. Ending in 'b' shows
  // that the cut falls neither early nor late.
  longText[1998] = 'b';
  longText[1999] = 'c';
  SolverError_error(WARNING_ERROR_TYPE, 1, "%s", longText.c_str());
  const char *stored = SolverError_getMessage(WARNING_ERROR_TYPE, 0);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(strlen(stored), 1999u);
  EXPECT_EQ(stored[1998], 'b');
}

TEST_F(SolverErrorTest, StoredTextIsNeverReinterpreted)
{
  // The percent signs arrive as an argument, so they are plain text. Used as a format anywhere
  // later, the stored message would make printf look for arguments that do not exist; both the
  // string dump and the stderr dump are checked for that.
  SolverError_error(ERROR_ERROR_TYPE, 7, "%s", "100%s done %d%%");
  EXPECT_STREQ(SolverError_getMessage(ERROR_ERROR_TYPE, 0), "100%s done %d%%");
  EXPECT_EQ(dump(), "      Error\t7\t100%s done %d%%\n");
  testing::internal::CaptureStderr();
  SolverError_dump();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "      Error\t7\t100%s done %d%%\n");
}

TEST_F(SolverErrorTest, ClearEmptiesAndListsAreReused)
{
  // One message of each type, so that clear has all three lists to empty.
  SolverError_error(FATAL_ERROR_TYPE, 1, "a");
  SolverError_error(ERROR_ERROR_TYPE, 2, "b");
  SolverError_error(WARNING_ERROR_TYPE, 3, "c");
  SolverError_clear();
  for (int t = 0; t < NUMBER_OF_ERROR_TYPES; t++)
    EXPECT_EQ(SolverError_getNum((errorType_t)t), 0);
  EXPECT_EQ(dump(), "");
  SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_DOCUMENTLEVEL_ONE, "again");
  EXPECT_EQ(SolverError_getNum(ERROR_ERROR_TYPE), 1);
  EXPECT_EQ(SolverError_getCode(ERROR_ERROR_TYPE, 0), 100032);
  EXPECT_STREQ(SolverError_getMessage(ERROR_ERROR_TYPE, 0), "again");
}

TEST_F(SolverErrorTest, DumpAndClearPrintsThenEmpties)
{
  SolverError_error(WARNING_ERROR_TYPE, SOLVER_MESSAGE_STEADYSTATE_FOUND, "steady");
  // Capturing has to start before the call, which writes straight to stderr.
  testing::internal::CaptureStderr();
  SolverError_dumpAndClearErrors();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "    Warning\t20501\tsteady\n");
  EXPECT_EQ(SolverError_getNum(WARNING_ERROR_TYPE), 0);
}

TEST_F(SolverErrorTest, ChecksReturnEarlyOnlyForTheirSeverity)
{
  // The macros contain a return statement, so each sits in a lambda of its own; used directly,
  // they would try to leave the test body, which returns nothing.
  auto onErrors = []() -> int {
    RETURN_ON_ERRORS_WITH(1);
    return 0;
  };
  auto onFatals = []() -> int {
    RETURN_ON_FATALS_WITH(1);
    return 0;
  };
  auto allocate = []() -> int {
    double *p;
    ASSIGN_NEW_MEMORY_BLOCK(p, 4, double, 1);
    // The block must come zeroed, judged by its first and last elements. The result 2 tells a
    // block that is not zeroed from the macro's early return of 1.
    int zero = p[0] == 0.0 && p[3] == 0.0;
    free(p);
    return zero ? 0 : 2;
  };
  SolverError_error(WARNING_ERROR_TYPE, 1, "w");
  EXPECT_EQ(onErrors(), 0);
  EXPECT_EQ(onFatals(), 0);
  EXPECT_EQ(allocate(), 0);
  SolverError_error(ERROR_ERROR_TYPE, 1, "e");
  // An error trips the error check but not the fatal check.
  EXPECT_EQ(onErrors(), 1);
  EXPECT_EQ(onFatals(), 0);
  // Without this clear the error above would still be logged, and the next lines could not show
  // that a fatal alone trips the error check.
  SolverError_clear();
  SolverError_error(FATAL_ERROR_TYPE, 1, "f");
  EXPECT_EQ(onErrors(), 1);
  EXPECT_EQ(onFatals(), 1);
  EXPECT_EQ(allocate(), 1); // a fatal left in the log fails every allocation check
}

TEST_F(SolverErrorTest, CodeValues)
{
  // Loops in these tests cast 0, 1 and 2 to the type, so the values must stay consecutive from 0
  // with the count after them.
  EXPECT_EQ(FATAL_ERROR_TYPE, 0);
  EXPECT_EQ(ERROR_ERROR_TYPE, 1);
  EXPECT_EQ(WARNING_ERROR_TYPE, 2);
  EXPECT_EQ(NUMBER_OF_ERROR_TYPES, 3);
  // The dump prints codes as numbers, so changing a value changes the text users see.
  EXPECT_EQ(SOLVER_ERROR_DOCUMENTLEVEL_ONE, 100032);
  EXPECT_EQ(SOLVER_ERROR_MAKE_SURE_SCHEMA_IS_ON_PATH, 10030);
  EXPECT_EQ(SOLVER_ERROR_NO_MORE_MEMORY_AVAILABLE, 30000);
  EXPECT_EQ(SOLVER_ERROR_AST_DIFFERENTIATION_FAILED_LOGICAL_OR_RELATIONAL, 20118);
  EXPECT_EQ(SOLVER_ERROR_ATTEMPTING_TO_COPY_VARIABLE_STATE_BETWEEN_INSTANCES_OF_DIFFERENT_MODELS,
            40001);
}

TEST_F(SolverErrorTest, ChecksWorkFromC)
{
  int reached = 0;
  vorstel_c_record(&reached);
  EXPECT_EQ(reached, 1);
  EXPECT_EQ(vorstel_c_allocate(), 1);
  EXPECT_STREQ(SolverError_getMessage(WARNING_ERROR_TYPE, 0), "from C");
  SolverError_error(FATAL_ERROR_TYPE, 1, "stop");
  // Reset first, or the 1 from the earlier call would hide an early return.
  reached = 0;
  vorstel_c_record(&reached);
  EXPECT_EQ(reached, 0);
  EXPECT_EQ(vorstel_c_allocate(), 0);
}

TEST(SolverErrorItoa, Table)
{
  struct Case {
    int value;
    int base;
    const char *text;
  };
  // Negative values are a minus sign and the magnitude in any base, not two's complement: -1 in
  // base 2 is "-1". Bases 1, 17 and -3 give empty text. The magnitude of INT_MIN does not fit an
  // int, so simply negating it would overflow.
  const Case cases[] = {
      {0, 10, "0"},
      {255, 16, "ff"},
      {-255, 10, "-255"},
      {5, 2, "101"},
      {-1, 2, "-1"},
      {100032, 10, "100032"},
      {15, 16, "f"},
      {16, 16, "10"},
      {42, 1, ""},
      {42, 17, ""},
      {42, -3, ""},
      {INT_MAX, 10, "2147483647"},
      {INT_MIN, 10, "-2147483648"},
      {INT_MIN, 16, "-80000000"},
      {INT_MIN, 2, "-10000000000000000000000000000000"},
  };
  for (const Case &c : cases) {
    // The longest text is INT_MIN in base 2: a sign, 32 digits and the terminator, 34 bytes.
    char buffer[35];
    // Filled with 'x' so that a missing terminator shows as trailing characters instead of being
    // hidden by a zero byte.
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(SolverError_itoa(c.value, buffer, c.base), buffer);
    EXPECT_STREQ(buffer, c.text) << c.value << " base " << c.base;
  }
}

TEST(SolverErrorHalt, ReturnsWithWarningsOnly)
{
  SolverError_clear();
  SolverError_error(WARNING_ERROR_TYPE, 1, "only a warning");
  // Returning at all is what is tested; a halt here would end the whole test program.
  SolverError_haltOnErrors();
  SolverError_clear();
  SUCCEED();
}

TEST(SolverErrorHaltDeathTest, EndsSilentlyWithStatusOne)
{
  SolverError_clear();
  // The statement runs in a child process, so its log and its exit do not touch this one. If the
  // halt fails to happen, exit(0) ends the child with the wrong status, and "^$" demands that
  // nothing reached stderr.
  EXPECT_EXIT(
      {
        SolverError_error(ERROR_ERROR_TYPE, 1, "an error");
        SolverError_haltOnErrors();
        exit(0);
      },
      ::testing::ExitedWithCode(1), "^$");
  // The child starts from the parent's empty log, so here the fatal alone has to cause the halt.
  EXPECT_EXIT(
      {
        SolverError_error(FATAL_ERROR_TYPE, 1, "a fatal");
        SolverError_haltOnErrors();
        exit(0);
      },
      ::testing::ExitedWithCode(1), "^$");
}

} // namespace
