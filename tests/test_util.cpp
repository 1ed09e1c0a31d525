// Helpers that end the process on failure: path joining, line reading,
// warnings and fatal errors, and the three outcomes of a failed allocation
// (produced for real by wrapping calloc and realloc, see test_util.cmake).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vorstel/util.h"

namespace {
// The wrappers below reset this as they fail, so one setting makes one allocation fail and later
// ones work again.
int failErrno = 0; // when set, the next calloc or realloc fails with it
}

extern "C" void *__real_calloc(size_t, size_t);
extern "C" void *__real_realloc(void *, size_t);
// The linker's wrap option routes calls to calloc here and binds __real_calloc to the library's
// own function.
extern "C" void *__wrap_calloc(size_t n, size_t s)
{
  if (failErrno) {
    errno = failErrno;
    // Disarm before returning, so that allocations made while the failure is being reported still
    // succeed.
    failErrno = 0;
    return nullptr;
  }
  return __real_calloc(n, s);
}
extern "C" void *__wrap_realloc(void *p, size_t s)
{
  // Failing before the real call leaves the old block at p allocated and unchanged, as a failed
  // realloc must; OtherFailuresReturnNull relies on it.
  if (failErrno) {
    errno = failErrno;
    failErrno = 0;
    return nullptr;
  }
  return __real_realloc(p, s);
}

namespace {

using ::testing::ExitedWithCode;

// Takes ownership of s: the text is copied, then the block freed. Null becomes "<null>", so a
// comparison fails with readable text instead of building a string from a null pointer.
std::string owned(char *s)
{
  std::string text = s ? s : "<null>";
  free(s);
  return text;
}

TEST(UtilConcat, Table)
{
  struct Case {
    const char *dir, *name, *joined;
  };
  // Only a trailing '/' counts as a separator: a directory ending in a backslash still gets one.
  // An empty directory adds no leading slash, while an empty name keeps the trailing one.
  const Case cases[] = {
      {"./", "sbml-l2v1.xsd", "./sbml-l2v1.xsd"},
      {"schemas", "sbml-l1v1.xsd", "schemas/sbml-l1v1.xsd"},
      {"C:\\sbml\\", "a.xsd", "C:\\sbml\\/a.xsd"},
      {"/", "a.xsd", "/a.xsd"},
      {"dir//", "a", "dir//a"},
      {"", "a.xsd", "a.xsd"},
      {"dir", "", "dir/"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(owned(concat(c.dir, c.name)), c.joined) << c.dir << " + " << c.name;
}

// Reads every line of text through get_line, then checks the end is null.
std::string readAll(const std::string &text, std::vector<std::string> *lines)
{
  FILE *fp = tmpfile();
  if (!fp)
    return "tmpfile failed";
  fwrite(text.data(), 1, text.size(), fp);
  rewind(fp);
  while (char *line = get_line(fp))
    lines->push_back(owned(line));
  // The loop ended on a first null; asking again checks that the end of the file stays the end.
  bool stillNull = get_line(fp) == nullptr;
  fclose(fp);
  return stillNull ? "" : "line after end";
}

TEST(UtilGetLine, Table)
{
  const std::string l1200(1200, 'x');
  const std::string l511(511, 'y'); // fills one chunk exactly
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // Empty input has no lines, but a lone newline is one empty line. A last line without a newline
  // still counts, and '\r' stays in the text. The 1200 characters need more than two chunks of
  // 511.
  const Case cases[] = {
      {"", {}},
      {"\n", {""}},
      {l1200 + "\nnext\n", {l1200, "next"}},
      {l511 + "\n" + l511, {l511, l511}},
      {"a\r\nb", {"a\r", "b"}},
      {"one\n\nthree\n", {"one", "", "three"}},
  };
  for (const Case &c : cases) {
    std::vector<std::string> lines;
    EXPECT_EQ(readAll(c.text, &lines), "");
    EXPECT_EQ(lines, c.lines) << "input of " << c.text.size() << " bytes";
  }
}

TEST(UtilAlloc, BlocksAreZeroFilledAndResizable)
{
  unsigned char *a = (unsigned char *)space(64);
  ASSERT_NE(a, nullptr);
  unsigned char *b = (unsigned char *)xrealloc(nullptr, 64); // as space
  ASSERT_NE(b, nullptr);
  int *c = (int *)xalloc(16, sizeof(int));
  for (int i = 0; i < 64; i++)
    ASSERT_EQ(a[i] | b[i], 0) << i;
  for (int i = 0; i < 16; i++)
    ASSERT_EQ(c[i], 0) << i;
  // Five bytes, so the terminator is copied too and the text can be compared as a string after the
  // block has grown.
  memcpy(a, "keep", 5);
  a = (unsigned char *)xrealloc(a, 100000);
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ((char *)a, "keep");
  a = (unsigned char *)xrealloc(a, 0); // shrinking to nothing keeps a block
  EXPECT_NE(a, nullptr);
  xfree(a);
  xfree(b);
  xfree(c);
  xfree(nullptr);
}

TEST(UtilWarn, WritesPrefixTextAndNewline)
{
  testing::internal::CaptureStderr();
  // With no stream given the text goes to standard error; "%%" must come out as one percent sign.
  Warn(nullptr, "%s %d%%", "step", 3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: step 3%\n");

  FILE *fp = tmpfile();
  ASSERT_NE(fp, nullptr);
  Warn(fp, "to %s", "file");
  rewind(fp);
  char buf[64] = {0};
  size_t n = fread(buf, 1, sizeof buf - 1, fp);
  fclose(fp);
  EXPECT_EQ(std::string(buf, n), "WARNING: to file\n");
}

TEST(UtilDeathTest, FatalAndNrerror)
{
  // EXPECT_EXIT runs its block in a child process, so the exit code and the error output can be
  // checked while the test goes on. With errno 0 the message carries no system error text.
  EXPECT_EXIT(
      {
        errno = 0;
        fatal(nullptr, "bad %d", 7);
      },
      ExitedWithCode(1), ::testing::Eq(std::string("FATAL ERROR: bad 7\n")));
  EXPECT_EXIT(
      {
        errno = ENOENT;
        fatal(stderr, "no %s", "file");
      },
      ExitedWithCode(1),
      ::testing::Eq("FATAL ERROR: " + std::string(strerror(ENOENT)) + ": no file\n"));
  EXPECT_EXIT(nrerror("gone"), ExitedWithCode(1), ::testing::Eq(std::string("\ngone\n")));
}

TEST(UtilDeathTest, FailedAllocationsEndTheProcess)
{
  // Taken at run time, because the wording belongs to the C library.
  const std::string nomem = strerror(ENOMEM);
  struct Case {
    int err;
    bool grow;
    std::string text;
  };
  const Case cases[] = {
      {EINVAL, false, "SPACE: requested size: 64\n\nSPACE allocation failure -> EINVAL\n"},
      {ENOMEM, false, "\nSPACE allocation failure -> no memory\n"},
      {EINVAL, true, "xrealloc: requested size: 64\n\nxrealloc allocation failure -> EINVAL\n"},
      {ENOMEM, true, "\nxrealloc allocation failure -> no memory\n"},
  };
  for (const Case &c : cases) {
    // The block to grow is allocated before the failure is armed, or space(8) would use it up.
    // Exit codes 2 and 3 mean that the call returned; neither matches the expected 1.
    EXPECT_EXIT(
        {
          void *p = c.grow ? space(8) : nullptr;
          failErrno = c.err;
          p = c.grow ? xrealloc(p, 64) : space(64);
          exit(p ? 2 : 3);
        },
        ExitedWithCode(1), ::testing::Eq(c.text));
  }
  // The system text appears twice: once from errno after the prefix and once in xalloc's own
  // message.
  EXPECT_EXIT(
      {
        failErrno = ENOMEM;
        xalloc(4, 4);
        exit(2);
      },
      ExitedWithCode(1), ::testing::Eq("FATAL ERROR: " + nomem + ": xalloc(): " + nomem + "\n\n"));
}

TEST(UtilAlloc, OtherFailuresReturnNull)
{
  // Unlike EINVAL and ENOMEM above, this error must come back to the caller as a null pointer.
  failErrno = EAGAIN;
  EXPECT_EQ(space(64), nullptr);
  char *p = (char *)space(8);
  ASSERT_NE(p, nullptr);
  strcpy(p, "intact");
  failErrno = EAGAIN;
  EXPECT_EQ(xrealloc(p, 64), nullptr);
  EXPECT_STREQ(p, "intact"); // still allocated and unchanged
  xfree(p);
}

} // namespace
