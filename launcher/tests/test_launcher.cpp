// The launcher's logic against a fake host: files, directories and the
// registry live in memory, and started command lines and message boxes are
// recorded.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "launcher.h"

namespace {

// Launcher_locate turns this path into the two things the tests build on: the file name and "\bin"
// are cut to give kInstall, and "MyApp_w.exe" is lowered and stripped to "myapp", which is why the
// files below are called myapp.conf and myapp.clusters.
const char *const kModule = "C:\\Apps\\Tool\\bin\\MyApp_w.exe";
const char *const kInstall = "C:\\Apps\\Tool";
// The expected command lines begin with this text, quotes included; what follows depends on the
// settings.
const char *const kProgram = "\"C:\\Apps\\Tool\\platform6\\lib\\nbexec.exe\"";

// Paths are compared as exact text, case included, unlike on Windows, so a test must spell a path
// just as the launcher puts it together. The members are plain values, so a test gets a clean host
// by assigning a fresh one over the old.
struct FakeHost : launcherHost_t {
  std::string module = kModule;
  bool moduleKnown = true;
  bool appDataKnown = true;
  std::string appData = "C:\\Users\\ann\\AppData\\Roaming";
  std::map<std::string, std::string> files;
  std::set<std::string> dirs;
  bool canStart = true;
  std::vector<std::string> opened, started, boxes;

  bool moduleFileName(char *buf, size_t cap) override
  {
    // A path of exactly cap characters is refused too, as its terminating zero would have no room;
    // the copy below takes size() + 1 bytes to include that zero.
    if (!moduleKnown || module.size() >= cap)
      return false;
    memcpy(buf, module.c_str(), module.size() + 1);
    return true;
  }
  bool appDataFolder(char *buf, size_t cap) override
  {
    if (!appDataKnown || appData.size() >= cap)
      return false;
    memcpy(buf, appData.c_str(), appData.size() + 1);
    return true;
  }
  FILE *openText(const char *path) override
  {
    // The path is noted before the lookup, so attempts on files that do not exist count as well;
    // several tests check the number and order of attempts.
    opened.push_back(path);
    auto it = files.find(path);
    if (it == files.end())
      return nullptr;
    // tmpfile opens a binary stream, so CR, LF and byte order marks reach the launcher's reader
    // unchanged. The rewind is needed between writing a stream and reading it back.
    FILE *f = tmpfile();
    fwrite(it->second.data(), 1, it->second.size(), f);
    rewind(f);
    return f;
  }
  bool exists(const char *path) override { return dirs.count(path) > 0; }
  bool runAndWait(char *commandLine) override
  {
    // A refused start leaves no entry in started, which is how launch() comes to return an empty
    // string for it.
    if (!canStart)
      return false;
    started.push_back(commandLine);
    return true;
  }
  void errorBox(const char *text) override { boxes.push_back(text); }

  // Installing the same name again replaces the earlier text. The path is fixed to kInstall, so a
  // test that locates the launcher elsewhere has to fill files and dirs itself.
  void installFile(const std::string &name, const std::string &text)
  {
    files[std::string(kInstall) + "\\etc\\" + name] = text;
  }
  void dir(const std::string &name) { dirs.insert(std::string(kInstall) + "\\" + name); }
};

// The settings are allocated without being initialised and hold nothing usable until Launcher_init
// has cleared them. Googletest builds a new fixture for each test, so settings and host carry over
// only within one test.
struct Launcher : ::testing::Test {
  std::unique_ptr<launcherSettings_t> s{new launcherSettings_t};
  FakeHost host;

  void SetUp() override { reset(); }
  // Settings as they are before the first file is read.
  void reset()
  {
    // Launcher_init zeroes the whole structure, so it has to come before Launcher_locate; the
    // other way round the directory and name would be wiped.
    Launcher_init(s.get());
    Launcher_locate(s.get(), kModule);
  }
  // Settings are not reset first, so a second call acts like a later file: what it does not set,
  // or what is refused, keeps the value from before. The result of the read is dropped; tests that
  // care about it call Launcher_readConfig themselves.
  void conf(const std::string &text)
  {
    host.installFile("myapp.conf", text);
    Launcher_readConfig(s.get(), &host, kInstall);
  }
  // The whole launch; returns the one command line started, or "" when none.
  std::string launch(const char *commandLine, int expectedStatus = 0)
  {
    // Launcher_run initialises the settings itself, so values a test put into s beforehand have no
    // effect here. The host's records are not cleared, so a test that starts the program more than
    // once needs a fresh host in between.
    EXPECT_EQ(expectedStatus, Launcher_run(&host, s.get(), commandLine));
    EXPECT_LE(host.started.size(), 1u);
    return host.started.empty() ? "" : host.started[0];
  }
  // Launcher_nextArgument moves the pointer past what it has read and returns false at the end.
  // Only this function's copy of the pointer moves, not the caller's.
  std::vector<std::string> split(const char *text)
  {
    std::vector<std::string> args;
    while (Launcher_nextArgument(&text, s->argument, sizeof s->argument))
      args.push_back(s->argument);
    return args;
  }
};

// --- locating the installation --------------------------------------------

TEST_F(Launcher, LocatesInstallationAndNameFromOwnPath)
{
  // Only a whole last directory named bin or launchers is dropped, in either case: "C:\bin"
  // becomes "C:", while "binaries", "mybin" and a bin further up stay. The extension is cut at the
  // last dot, then one "_w" from the end, so "a_w_w.exe" gives "a_w". Without a backslash the
  // install directory is empty.
  struct Case {
    const char *module, *install, *name;
  } cases[] = {
      {"C:\\Apps\\Tool\\bin\\MyApp_w.exe", "C:\\Apps\\Tool", "myapp"},
      {"C:\\Apps\\Tool\\BIN\\MyApp.exe", "C:\\Apps\\Tool", "myapp"},
      {"C:\\Apps\\Tool\\LaunChers\\x.exe", "C:\\Apps\\Tool", "x"},
      {"C:\\Apps\\Tool\\binaries\\app.exe", "C:\\Apps\\Tool\\binaries", "app"},
      {"C:\\Apps\\Tool\\mybin\\app.exe", "C:\\Apps\\Tool\\mybin", "app"},
      {"C:\\Apps\\bin\\Tool\\app.exe", "C:\\Apps\\bin\\Tool", "app"},
      {"C:\\bin\\App.exe", "C:", "app"},
      {"C:\\p\\Tool_W.EXE", "C:\\p", "tool"},
      {"C:\\p\\my_web.exe", "C:\\p", "my_web"},
      {"C:\\p\\a_w_w.exe", "C:\\p", "a_w"},
      {"C:\\p\\a_wx.exe", "C:\\p", "a_wx"},
      {"C:\\p\\app.v2.exe", "C:\\p", "app.v2"},
      {"C:\\p\\noext", "C:\\p", "noext"},
      {"C:\\p.d\\noext", "C:\\p.d", "noext"},
      {"app_w.exe", "", "app"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.module);
    // No reset is needed between cases, because Launcher_locate rewrites directory, name and
    // branding from the start on each call.
    Launcher_locate(s.get(), c.module);
    EXPECT_STREQ(c.install, s->installDir);
    EXPECT_STREQ(c.name, s->appName);
    EXPECT_STREQ(c.name, s->branding);
  }
}

// --- configuration files ---------------------------------------------------

TEST_F(Launcher, StartsWithDefaults)
{
  EXPECT_STREQ("c:\\nbuser", s->userDir);
  EXPECT_STREQ("", s->defaultOptions);
  EXPECT_STREQ("", s->extraClusters);
  EXPECT_STREQ("", s->jdkOption);
}

TEST_F(Launcher, ConfigurationValues)
{
  // Blanks and line ends after the value are trimmed, blanks right after the equals sign are kept.
  // One pair of quotes is removed when the value both starts and ends with one, whatever lies
  // between: "a" "b" in the file becomes a" "b. A single quote is no pair and stays.
  struct Case {
    const char *line, *options;
  } cases[] = {
      {"default_options=-J-Xmx512m --fontsize 14\n", "-J-Xmx512m --fontsize 14"},
      {" \t\r\n default_options=\"--a b\"  \t\r\n", "--a b"},
      {"default_options=\"open", "\"open"},
      {"default_options=open\"", "open\""},
      {"default_options=\"\"", ""},
      {"default_options=\"", "\""},
      {"default_options=\"a\" \"b\"", "a\" \"b"},
      {"default_options=\"\"x\"\"", "\"x\""},
      {"default_options='a b'", "'a b'"},
      {"default_options=a=b \\\"c\\\"", "a=b \\\"c\\\""},
      {"default_options=  lead", "  lead"},
      {"default_options=", ""},
      // Not settings: comments, other case, other text before the key.
      {"#default_options=x", "unchanged"},
      {"  \t# default_options=x", "unchanged"},
      {"Default_options=x", "unchanged"},
      {"default_options =x", "unchanged"},
      {"xdefault_options=x", "unchanged"},
      {"default_options", "unchanged"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    // The marker tells a line that was ignored from one that set an empty value, which would
    // otherwise look the same.
    strcpy(s->defaultOptions, "unchanged");
    Launcher_applyConfigLine(s.get(), &host, c.line);
    EXPECT_STREQ(c.options, s->defaultOptions);
  }
}

TEST_F(Launcher, JdkHomeIsQuotedAndLaterLinesWin)
{
  // The second jdkhome replaces the first, and its trailing blank and CRLF are gone before the
  // quotes are added, so the closing quote follows "jdk" directly.
  conf("jdkhome=C:\\old\n"
       "jdkhome=C:\\Program Files\\Java\\jdk \r\n"
       "extra_clusters=first\n"
       "extra_clusters=\"a;b\"\n");
  EXPECT_STREQ("--jdkhome \"C:\\Program Files\\Java\\jdk\"", s->jdkOption);
  EXPECT_STREQ("a;b", s->extraClusters);

  // Quotes written in the file are taken off before the launcher adds its own, so they do not
  // appear twice.
  conf("jdkhome=\"C:\\J\"\n");
  EXPECT_STREQ("--jdkhome \"C:\\J\"", s->jdkOption);
}

TEST_F(Launcher, JdkHomeWithQuoteInsideIsRefused)
{
  // The second value starts with C, so its quotes are no enclosing pair and remain in it. Written
  // into the option, the first would close the option's own quotes and make --evil a separate
  // argument; the setting therefore keeps the earlier C:\J.
  conf("jdkhome=C:\\J\njdkhome=C:\\J\" --evil \"x\n");
  EXPECT_STREQ("--jdkhome \"C:\\J\"", s->jdkOption);
}

// Trailing backslashes are doubled inside the quotes, so a JDK home of 2042
// characters ending in 2040 of them is the longest that fits the option's
// 4095: "--jdkhome " (10), two quotes, 2 + 2040 and the 2040 doubled.
TEST_F(Launcher, JdkHomeTooLongForItsOptionIsRefused)
{
  conf("jdkhome=C:\\J\n");
  // Each further backslash adds two characters to the option, itself and its double: 2040 of them
  // give 10 + 2 + 2042 + 2040 = 4094, 2041 give 4096. The limit of 4095 lies between the two.
  for (size_t backslashes : {2040u, 2041u}) {
    SCOPED_TRACE(backslashes);
    const std::string value = "C:" + std::string(backslashes, '\\');
    strcpy(s->jdkOption, "earlier");
    // The line is applied directly because "jdkhome=" and 2042 characters make 2050, more than the
    // 2047 a line in a file may have; through conf() the reader would refuse it before the
    // option's own limit was met.
    Launcher_applyConfigLine(s.get(), &host, ("jdkhome=" + value).c_str());
    if (backslashes == 2040)
      EXPECT_EQ("--jdkhome \"" + value + std::string(backslashes, '\\') + "\"", s->jdkOption);
    else
      EXPECT_STREQ("earlier", s->jdkOption);
  }
}

TEST_F(Launcher, DefaultUserDirPlaceholders)
{
  // ${HOME} is filled in only at the very start of the value, and ${APPNAME} only where it occurs
  // first; later ones, and one without its closing brace, stay as text.
  struct Case {
    const char *line, *userDir;
  } cases[] = {
      {"default_userdir=\"${HOME}\\.${APPNAME}\\dev\"",
       "C:\\Users\\ann\\AppData\\Roaming\\.myapp\\dev"},
      {"default_userdir=${HOME}", "C:\\Users\\ann\\AppData\\Roaming"},
      {"default_userdir=D:\\u\\${APPNAME}", "D:\\u\\myapp"},
      {"default_userdir=${APPNAME}-${APPNAME}", "myapp-${APPNAME}"},
      {"default_userdir=x${HOME}\\${APPNAME}", "x${HOME}\\myapp"},
      {"default_userdir=${HOME}${HOME}", "C:\\Users\\ann\\AppData\\Roaming${HOME}"},
      {"default_userdir=${APPNAME", "${APPNAME"},
      {"default_userdir=  D:\\with space  ", "  D:\\with space"},
      {"default_userdir=", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    Launcher_applyConfigLine(s.get(), &host, c.line);
    EXPECT_STREQ(c.userDir, s->userDir);
  }
}

TEST_F(Launcher, DefaultUserDirRefusedWhenItCannotBeBuilt)
{
  // No application-data folder to put in.
  host.appDataKnown = false;
  // Both lines are in one file: the first sets the directory, the second cannot be filled in and
  // must leave it alone. The two checks further down rely on the same D:\first still being there.
  conf("default_userdir=D:\\first\ndefault_userdir=${HOME}\\.${APPNAME}\n");
  EXPECT_STREQ("D:\\first", s->userDir);

  // Too long for the user directory once filled in.
  host.appDataKnown = true;
  // 2590 characters for the folder, a backslash and 20 more make 2611, over the 2599 a user
  // directory can hold.
  host.appData = std::string(LAUNCHER_PATH_CAP - 10, 'a');
  conf("default_userdir=${HOME}\\" + std::string(20, 'b') + "\n");
  EXPECT_STREQ("D:\\first", s->userDir);

  // A double quote would end the quotes it is written in.
  conf("default_userdir=D:\\a\"b\n");
  EXPECT_STREQ("D:\\first", s->userDir);
}

const char *const kConfFile = "C:\\Apps\\Tool\\etc\\myapp.conf";
const char *const kClusterFile = "C:\\Apps\\Tool\\etc\\myapp.clusters";

// Lines are counted from 1, and the file is named by its full path as the launcher opened it.
std::string tooLong(unsigned long line, const std::string &file)
{
  return "Line " + std::to_string(line) + " of " + file + " is longer than 2047 characters";
}

// A line longer than the buffer is never read in pieces: its tail would be
// taken for a line of its own.
TEST_F(Launcher, LongLineIsRefusedNotReadInPieces)
{
  const std::string x2031(2031, 'x'); // "default_options=" and these: 2047 characters
  struct Case {
    std::string what, text;
    unsigned long line; // of the line refused, 0 for none
    std::string options;
  } cases[] = {
      {"just fits", "default_options=" + x2031 + "\n", 0, x2031},
      {"just fits, CRLF", "default_options=" + x2031 + "\r\n", 0, x2031},
      {"just fits, CR", "default_options=" + x2031 + "\r", 0, x2031},
      {"just fits, at the end", "default_options=" + x2031, 0, x2031},
      {"just fits after a byte order mark",
       "\xEF\xBB\xBF"
       "default_options=" +
           x2031,
       0, x2031},
      {"one too many", "default_options=" + x2031 + "y\n", 1, ""},
      {"one too many, at the end", "default_options=" + x2031 + "y", 1, ""},
      {"one too many, blanks", "default_options=" + x2031 + " \n", 1, ""},
      // A commented-out jdkhome= after 2046 characters never becomes live.
      {"comment", "default_options=a\n#" + std::string(2046, 'c') + "jdkhome=J\n", 2, "a"},
      // Nor does a long default_options= spill into extra_clusters=.
      {"spill", "default_options=" + x2031 + "extra_clusters=spill\n", 1, ""},
      // The message names the file whatever the lines before it did.
      {"after a user directory",
       "default_userdir=${HOME}\\${APPNAME}\n" + std::string(2048, 'z') + "\n", 2, ""},
      // Lines are counted at every kind of line end.
      {"counted", "a\r\nb\rc\n\n\r\r\n" + std::string(3000, '#') + "\n", 7, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the options set by the previous case would still be there where a refused line
    // is expected to leave them empty.
    reset();
    host.installFile("myapp.conf", c.text);
    s->message[0] = '\0';
    // Line number 0 stands for a file that is read to its end, and only then is true expected.
    EXPECT_EQ(c.line == 0, Launcher_readConfig(s.get(), &host, kInstall));
    EXPECT_EQ(c.line ? tooLong(c.line, kConfFile) : "", s->message);
    EXPECT_EQ(c.options, s->defaultOptions);
    EXPECT_STREQ("", s->extraClusters);
    EXPECT_STREQ("", s->jdkOption);
  }
}

// A user directory, JDK home or cluster name on a line too long is not used cut.
TEST_F(Launcher, LongValuesAreRefusedNotCut)
{
  const std::string tail(3000, 'd');
  struct Case {
    std::string conf, clusters, box;
  } cases[] = {
      {"default_userdir=D:\\" + tail + "\n", "", tooLong(1, kConfFile)},
      {"jdkhome=C:\\" + tail + "\n", "", tooLong(1, kConfFile)},
      {"", "platform6\n" + tail + "\n", tooLong(2, kClusterFile)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.box);
    FakeHost fresh;
    host = fresh;
    host.installFile("myapp.conf", c.conf);
    host.installFile("myapp.clusters", c.clusters);
    host.dir("platform6");
    // This is the name the third case would yield if it were cut at 2047 characters. As the
    // directory exists, a cut name would be accepted as a cluster, and the missing refusal would
    // show.
    host.dir(std::string(2047, 'd'));
    EXPECT_EQ("", launch("", 1));
    EXPECT_EQ(std::vector<std::string>{c.box}, host.boxes);
  }

  // The same values handed over as lines are refused by the setting.
  reset();
  // Lines applied this way do not pass the file reader and its limit, so here each setting's own
  // length check has to keep the old value.
  for (const char *key : {"default_userdir=", "default_options=", "extra_clusters=", "jdkhome="})
    Launcher_applyConfigLine(s.get(), &host, (key + std::string(LAUNCHER_PIECE_CAP, 'v')).c_str());
  EXPECT_STREQ("c:\\nbuser", s->userDir);
  EXPECT_STREQ("", s->defaultOptions);
  EXPECT_STREQ("", s->extraClusters);
  EXPECT_STREQ("", s->jdkOption);
}

TEST_F(Launcher, LongLineInUserFileStopsTheLaunch)
{
  host.installFile("myapp.clusters", "platform6\n");
  host.files["c:\\nbuser\\etc\\myapp.conf"] = "\n\n#" + std::string(2047, '#') + "\n";
  EXPECT_EQ("", launch("", 1));
  EXPECT_EQ(std::vector<std::string>{tooLong(3, "c:\\nbuser\\etc\\myapp.conf")}, host.boxes);
}

// CR, LF and CRLF all end a line, and a UTF-8 byte order mark is no part of
// the first line; of the last line, a line end is optional.
TEST_F(Launcher, LineEndsAndByteOrderMark)
{
  const std::string bom = "\xEF\xBB\xBF";
  for (const char *end : {"\n", "\r", "\r\n"})
    for (const std::string &start : {std::string(), bom}) {
      SCOPED_TRACE("line end " + std::to_string(strlen(end)) + (start.empty() ? "" : ", mark"));
      reset();
      // The doubled line end leaves an empty line in the middle, which must do no harm, and the
      // last setting has no line end at all. With CRLF this also shows that the pair is taken as
      // one end.
      conf(start + "default_options=a" + end + "jdkhome=J" + end + end + "extra_clusters=c");
      EXPECT_STREQ("a", s->defaultOptions);
      EXPECT_STREQ("--jdkhome \"J\"", s->jdkOption);
      EXPECT_STREQ("c", s->extraClusters);

      host.installFile("myapp.clusters",
                       start + "first" + end + "# note" + end + "second" + end + "\tthird" + end);
      ASSERT_TRUE(Launcher_readClusters(s.get(), &host));
      // The count is asserted, not just expected, so that the entries below are not compared when
      // fewer were read.
      ASSERT_EQ(3, s->clusterCount);
      EXPECT_STREQ("first", s->clusters[0]);
      EXPECT_STREQ("second", s->clusters[1]);
      EXPECT_STREQ("third", s->clusters[2]);
    }

  // Only at the start of the file is it a byte order mark.
  reset();
  // On the second line the mark is ordinary text in front of the key, so the line is no setting
  // and "a" stays. The two calls below build on that "a": of two marks only the first is skipped,
  // and half a mark is none.
  conf("default_options=a\n" + bom + "default_options=b\n");
  EXPECT_STREQ("a", s->defaultOptions);
  conf(bom + bom + "default_options=b\n");
  EXPECT_STREQ("a", s->defaultOptions);
  // The literal is split because a hexadecimal escape runs on as long as hexadecimal digits
  // follow, and the "d" of "default" is one.
  conf("\xEF\xBB"
       "default_options=b\n");
  EXPECT_STREQ("a", s->defaultOptions);
}

TEST_F(Launcher, MissingConfigurationChangesNothing)
{
  Launcher_readConfig(s.get(), &host, "D:\\nowhere");
  EXPECT_STREQ("c:\\nbuser", s->userDir);
  EXPECT_STREQ("", s->defaultOptions);
  // One attempt, at etc below the given directory, and no second place is tried.
  ASSERT_EQ(1u, host.opened.size());
  EXPECT_EQ("D:\\nowhere\\etc\\myapp.conf", host.opened[0]);
}

// --- command line ----------------------------------------------------------

// The started program's C runtime splits its command line by the rules of
// CommandLineToArgvW, so the launcher does too: only spaces and tabs
// separate, double quotes may open and close anywhere in an argument, a
// backslash escapes only before a quote, and apostrophes are ordinary.
TEST_F(Launcher, SplitsCommandLineAsTheRuntimeDoes)
{
  using V = std::vector<std::string>;
  // In "a""b c" the two inner quotes give one quote and end the quoted part, so the blank after b
  // separates. Of the backslashes before a quote each pair gives one; an odd one left over makes
  // the quote literal: three and a quote give \", two give one backslash and a quote that opens or
  // closes.
  struct Case {
    const char *text;
    V args;
  } cases[] = {
      {"", {}},
      {" \t", {}},
      {" \t\r\n", {"\r\n"}},
      {"a b\tc\r\nd", {"a", "b", "c\r\nd"}},
      {"  \"a b\"  c ", {"a b", "c"}},
      {"\"a\tb\nc\"", {"a\tb\nc"}},
      {"\"unterminated arg", {"unterminated arg"}},
      // Quotes inside an argument.
      {"\"a\"b", {"ab"}},
      {"ab\"cd ef'\"", {"abcd ef'"}},
      {"x\"\"y \"\"", {"xy", ""}},
      // Three quotes in a row make one; inside quotes, two do and end them.
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"\"a\"\"b c\"", {"a\"b", "c"}},
      {"\"\"\"a\"\"\"", {"\"a\""}},
      // Backslashes.
      {"a\\b c\\\\ \\", {"a\\b", "c\\\\", "\\"}},
      {"a\\\"b", {"a\"b"}},
      {"a\\\\\"b c\"", {"a\\b c"}},
      {"a\\\\\\\"b", {"a\\\"b"}},
      {"\"C:\\u\\\\\" x", {"C:\\u\\", "x"}},
      {"\"a\\\"b c\"", {"a\"b c"}},
      // Apostrophes quote nothing.
      {"'it''s here' x", {"'it''s", "here'", "x"}},
      {"\"it's\" 'a \"q\"'", {"it's", "'a", "q'"}},
      {"'' \"\"", {"''", ""}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.args, split(c.text));
  }
}

TEST_F(Launcher, CutsLongArgument)
{
  std::string text = "\"" + std::string(70000, 'a') + "\" next";
  // Room for 15 characters and the terminating zero. The rest of the long argument is skipped, not
  // handed out as further arguments, so the following call finds "next".
  char arg[16];
  const char *p = text.c_str();
  ASSERT_TRUE(Launcher_nextArgument(&p, arg, sizeof arg));
  EXPECT_STREQ("aaaaaaaaaaaaaaa", arg);
  ASSERT_TRUE(Launcher_nextArgument(&p, arg, sizeof arg));
  EXPECT_STREQ("next", arg);

  // The settings' own argument buffer cuts in the same way, at 65535 characters.
  EXPECT_EQ(std::vector<std::string>({std::string(65535, 'a'), "next"}), split(text.c_str()));
}

TEST_F(Launcher, FindsUserDirOnCommandLine)
{
  // Options are compared after splitting, so a quoted "--userdir" counts; three dashes, other case
  // or an equals sign do not. The last usable one wins. In "--userdir --userdir x" the second is
  // still taken as an option, so x is the result. A directory that holds a double quote after
  // splitting is refused and the default stays.
  struct Case {
    const char *text, *userDir;
  } cases[] = {
      {"--userdir \"D:\\my dir\" file", "D:\\my dir"},
      {"--userdir D:\\my\" \"dir", "D:\\my dir"},
      {"--userdir \"D:\\u\\\\\"", "D:\\u\\"},
      {"-userdir 'D:\\it''s'", "'D:\\it''s'"},
      {"-userdir 'D:\\my dir'", "'D:\\my"},
      {"-userdir a --userdir b", "b"},
      {"--userdir --userdir x", "x"},
      {"--userdir", "c:\\nbuser"},
      {"x -userdir  ", "c:\\nbuser"},
      {"---userdir x -USERDIR y --userdir=z", "c:\\nbuser"},
      {"\"--userdir\" q", "q"},
      {"--userdir ''", "''"},
      {"--userdir \"\"", ""},
      {"--userdir 'a\"b'", "'ab'"},
      {"--userdir a\\\"b", "c:\\nbuser"},
      {"--userdir \"a\"\"b\"", "c:\\nbuser"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Launcher_init(s.get());
    Launcher_scanCommandLine(s.get(), c.text);
    EXPECT_STREQ(c.userDir, s->userDir);
  }
}

TEST_F(Launcher, UserDirOptionLimits)
{
  // Arguments after the 2048th are not looked at.
  std::string filler;
  // 2046 fillers put --userdir at 2047 and its value at 2048, the last place looked at. The extra
  // "x" below moves the value to 2049, and the scan then fails and leaves the directory unchanged.
  for (int i = 0; i < LAUNCHER_ARG_MAX - 2; i++)
    filler += "x ";
  EXPECT_TRUE(Launcher_scanCommandLine(s.get(), (filler + "--userdir inside").c_str()));
  EXPECT_STREQ("inside", s->userDir);
  EXPECT_FALSE(Launcher_scanCommandLine(s.get(), (filler + "x --userdir outside").c_str()));
  EXPECT_STREQ("inside", s->userDir);
  EXPECT_STREQ("The command line has more than 2048 arguments", s->message);

  // A directory too long for its buffer is refused, not cut.
  std::string longDir(LAUNCHER_PATH_CAP, 'd');
  Launcher_scanCommandLine(s.get(), ("--userdir " + longDir).c_str());
  EXPECT_STREQ("inside", s->userDir);
  // One character fewer, 2599, leaves room for the terminating zero and is accepted whole.
  longDir.pop_back();
  Launcher_scanCommandLine(s.get(), ("--userdir " + longDir).c_str());
  EXPECT_EQ(longDir, s->userDir);
}

// --- cluster file and cluster path -----------------------------------------

TEST_F(Launcher, ClusterFileNames)
{
  // Blanks before a name are skipped, then a "#" makes the line a comment and nothing at all makes
  // it empty. A tab ends the name, a space does not: "name with space" is whole and "trail  "
  // keeps its two spaces.
  host.installFile("myapp.clusters", "platform6\n"
                                     "  # comment\n"
                                     "#other\n"
                                     "\n"
                                     "   \t \r\n"
                                     "\tide\r\n"
                                     "name with space\tcomment\n"
                                     "trail  \n"
                                     "last");
  ASSERT_TRUE(Launcher_readClusters(s.get(), &host));
  ASSERT_EQ(5, s->clusterCount);
  EXPECT_STREQ("platform6", s->clusters[0]);
  EXPECT_STREQ("ide", s->clusters[1]);
  EXPECT_STREQ("name with space", s->clusters[2]);
  EXPECT_STREQ("trail  ", s->clusters[3]);
  EXPECT_STREQ("last", s->clusters[4]);
  EXPECT_EQ("C:\\Apps\\Tool\\etc\\myapp.clusters", host.opened.back());
}

// Unlike a configuration file, the cluster file has to exist; Launcher_run stops on this result.
TEST_F(Launcher, MissingClusterFile) { EXPECT_FALSE(Launcher_readClusters(s.get(), &host)); }

TEST_F(Launcher, ClusterPathJoinsExistingClusters)
{
  // "second" has no directory and is left out without an error, and without leaving an empty place
  // between the semicolons.
  host.installFile("myapp.clusters", "first\nsecond\nthird\n");
  host.dir("first");
  host.dir("third");
  ASSERT_TRUE(Launcher_readClusters(s.get(), &host));
  Launcher_buildClusterPath(s.get(), &host);
  EXPECT_STREQ("C:\\Apps\\Tool\\first;C:\\Apps\\Tool\\third", s->clusterPath);
}

TEST_F(Launcher, ExtraClusters)
{
  // Extra clusters are added without asking whether they exist, each with a semicolon in front,
  // even when nothing precedes it. Names starting with a drive letter and colon are kept, others
  // go below the installation. An empty name before a semicolon yields the bare install directory,
  // one at the very end yields nothing. A name with a double quote is dropped, as it would end the
  // quotes around the path.
  struct Case {
    const char *extra, *path;
  } cases[] = {
      {"", ""},
      {"D:\\x", ";D:\\x"},
      {"rel", ";C:\\Apps\\Tool\\rel"},
      {"D:\\x;rel;;last;", ";D:\\x;C:\\Apps\\Tool\\rel;C:\\Apps\\Tool\\;C:\\Apps\\Tool\\last"},
      {";a", ";C:\\Apps\\Tool\\;C:\\Apps\\Tool\\a"},
      {";", ";C:\\Apps\\Tool\\"},
      {"c:;x;\\\\srv\\share", ";c:;C:\\Apps\\Tool\\x;C:\\Apps\\Tool\\\\\\srv\\share"},
      {"a\"b;ok", ";C:\\Apps\\Tool\\ok"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.extra);
    strcpy(s->extraClusters, c.extra);
    // The path is built anew on each call, so nothing of the previous case is left in it.
    Launcher_buildClusterPath(s.get(), &host);
    EXPECT_STREQ(c.path, s->clusterPath);
  }

  // After existing clusters.
  host.dir("ide");
  // The table is filled by hand, so the count has to be set with it; Launcher_buildClusterPath
  // looks at clusterCount entries.
  strcpy(s->clusters[0], "ide");
  s->clusterCount = 1;
  strcpy(s->extraClusters, "D:\\x");
  Launcher_buildClusterPath(s.get(), &host);
  EXPECT_STREQ("C:\\Apps\\Tool\\ide;D:\\x", s->clusterPath);
}

// A cluster the program would start without is a launch nobody asked
// for: a cluster whose path does not fit stops it, and so do a cluster path
// too long for its buffer and more clusters than the table holds.
TEST_F(Launcher, ClusterWhosePathDoesNotFitStopsTheLaunch)
{
  const std::string install = "C:\\" + std::string(2000, 'i'); // 2003 characters
  Launcher_locate(s.get(), (install + "\\bin\\MyApp_w.exe").c_str());
  ASSERT_EQ(install, s->installDir);
  // Install directory, backslash and name: 2599 characters fit, 2600 do not.
  const std::string fits(595, 'f'), tooLong(596, 't');
  // The third entry is the overlong path cut to 2599 characters. Since it exists, a launcher that
  // cut the path would find a directory there and go on, instead of failing as expected below.
  host.dirs = {install + "\\" + fits, install + "\\" + tooLong,
               (install + "\\" + tooLong).substr(0, LAUNCHER_PATH_CAP - 1)};
  host.files[install + "\\etc\\myapp.clusters"] = fits + "\n";
  ASSERT_TRUE(Launcher_readClusters(s.get(), &host));
  ASSERT_TRUE(Launcher_buildClusterPath(s.get(), &host));
  EXPECT_EQ(install + "\\" + fits, s->clusterPath);

  // The first cluster still fits, yet the whole path is refused because of the second.
  host.files[install + "\\etc\\myapp.clusters"] = fits + "\n" + tooLong + "\n";
  ASSERT_TRUE(Launcher_readClusters(s.get(), &host));
  ASSERT_EQ(2, s->clusterCount);
  EXPECT_FALSE(Launcher_buildClusterPath(s.get(), &host));
  EXPECT_STREQ(("The path of cluster " + tooLong + " is longer than 2599 characters").c_str(),
               s->message);
}

TEST_F(Launcher, TooManyClustersStopTheLaunch)
{
  // 128 clusters of about 85 characters each fill more than the cluster path
  std::string text;
  for (int i = 0; i < LAUNCHER_CLUSTER_MAX; i++) {
    // The names come to 8850 characters; with the install directory and backslash (13 each) and
    // 127 semicolons the path would be 10641, well over 8191. The directories must exist, or the
    // clusters would be left out and the path would stay short.
    std::string name = "cluster" + std::to_string(i) + std::string(60, 'n');
    text += name + "\n";
    host.dir(name);
  }
  host.installFile("myapp.clusters", text);
  ASSERT_TRUE(Launcher_readClusters(s.get(), &host));
  EXPECT_EQ(LAUNCHER_CLUSTER_MAX, s->clusterCount);
  EXPECT_FALSE(Launcher_buildClusterPath(s.get(), &host));
  EXPECT_EQ("", launch("", 1));
  EXPECT_EQ(std::vector<std::string>{"The cluster path is longer than 8191 characters"},
            host.boxes);

  // one name more than the table holds, short or not, and comments aside
  FakeHost fresh;
  host = fresh;
  text.clear();
  // The loop runs one past the table's size and so writes 129 names, each after a comment that
  // must not be counted.
  for (int i = 0; i <= LAUNCHER_CLUSTER_MAX; i++)
    text += "# a comment\nc" + std::to_string(i) + "\n";
  host.installFile("myapp.clusters", text);
  EXPECT_EQ("", launch("", 1));
  ASSERT_EQ(1u, host.boxes.size());
  EXPECT_NE(std::string::npos, host.boxes[0].find("names more than 128 clusters")) << host.boxes[0];

  // exactly as many as it holds start the program
  host = fresh;
  text.clear();
  // None of these directories exists, so the cluster path ends up empty; the launch goes ahead all
  // the same, as only the number of names is limited.
  for (int i = 0; i < LAUNCHER_CLUSTER_MAX; i++)
    text += "c" + std::to_string(i) + "\n";
  host.installFile("myapp.clusters", text);
  EXPECT_NE("", launch(""));
  EXPECT_TRUE(host.boxes.empty());
}

// --- composed command line -------------------------------------------------

TEST_F(Launcher, ComposesWithoutJdkHome)
{
  strcpy(s->clusterPath, "C:\\Apps\\Tool\\platform6");
  ASSERT_TRUE(Launcher_compose(s.get(), ""));
  // The blanks around an empty setting are still written: two before --branding where --jdkhome
  // would stand, and two at the end around the missing default options, before an empty command
  // line.
  EXPECT_EQ(std::string(kProgram) +
                "  --branding myapp --clusters \"C:\\Apps\\Tool\\platform6\" --userdir "
                "\"c:\\nbuser\"  ",
            s->command);
}

TEST_F(Launcher, ComposesEverySetting)
{
  // Only the outer quotes of the options are removed, so those around Metal reach the started
  // program. The user's command line is likewise appended as written, not split and quoted again.
  conf("jdkhome=C:\\J dk\ndefault_options=\"-J-Xmx1g --laf \"Metal\"\"\n");
  strcpy(s->clusterPath, "a;b");
  ASSERT_TRUE(Launcher_compose(s.get(), "--open \"x y.sbml\""));
  EXPECT_EQ(std::string(kProgram) +
                " --jdkhome \"C:\\J dk\" --branding myapp --clusters \"a;b\" --userdir "
                "\"c:\\nbuser\" -J-Xmx1g --laf \"Metal\" --open \"x y.sbml\"",
            s->command);
}

// A quoted value that ends in backslashes gets them doubled, so that the
// start program's runtime does not read the last one as escaping the
// closing quote; inside a value backslashes stay as they are.
TEST_F(Launcher, TrailingBackslashesKeepClosingQuotes)
{
  conf("jdkhome=C:\\J\\\n");
  EXPECT_STREQ("--jdkhome \"C:\\J\\\\\"", s->jdkOption);

  struct Case {
    const char *clusters, *userDir, *expected;
  } cases[] = {
      {";C:\\Apps\\Tool\\", "D:\\u\\",
       " --clusters \";C:\\Apps\\Tool\\\\\" --userdir \"D:\\u\\\\\" "},
      {"a\\\\", "C:\\", " --clusters \"a\\\\\\\\\" --userdir \"C:\\\\\" "},
      {"\\\\srv\\x", "\\u", " --clusters \"\\\\srv\\x\" --userdir \"\\u\" "},
      {"", "", " --clusters \"\" --userdir \"\" "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.clusters);
    strcpy(s->clusterPath, c.clusters);
    strcpy(s->userDir, c.userDir);
    // The JDK option was doubled when its line was read and must not be doubled again here; the
    // cluster path and user directory are doubled only while composing.
    ASSERT_TRUE(Launcher_compose(s.get(), "x"));
    EXPECT_EQ(std::string(kProgram) + " --jdkhome \"C:\\J\\\\\" --branding myapp" + c.expected +
                  " x",
              s->command);
  }
}

TEST_F(Launcher, DefaultOptionsThatLeaveAQuoteOpenAreNotStarted)
{
  // In "a"" the last two quotes give one quote and end the quoted part, so nothing is open; a
  // third one opens it again. After two backslashes a quote is a real one and opens, after a
  // single backslash it is literal.
  struct Case {
    const char *options;
    bool open;
  } cases[] = {
      {"", false},        {"-J-Dx=\"a b\"", false}, {"-J-Dx=\"a b", true},
      {"a\\\"b", false},  {"a\\\\\"b", true},       {"\"\"\"", false},
      {"\"a\"\"", false}, {"\"a\"\"\"", true},      {"'a b", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    EXPECT_EQ(c.open, Launcher_leavesQuoteOpen(c.options));
    strcpy(s->defaultOptions, c.options);
    // Launcher_compose refuses such options by itself too. Launcher_run asks beforehand so that
    // the box can name the reason instead of the general "Cannot start the IDE".
    EXPECT_EQ(!c.open, Launcher_compose(s.get(), "--userdir D:\\u"));
  }

  host.installFile("myapp.conf", "default_options=-J-Dx=\"a b\n");
  host.installFile("myapp.clusters", "platform6\n");
  EXPECT_EQ("", launch("", 1));
  EXPECT_EQ(std::vector<std::string>{"The default options leave a double quote open"}, host.boxes);
}

TEST_F(Launcher, RefusesCommandLineTooLong)
{
  std::string fixed =
      std::string(kProgram) + "  --branding myapp --clusters \"\" --userdir \"c:\\nbuser\"  ";
  // Fills the buffer to its last character before the terminating zero; the one added below no
  // longer fits and must be refused, not cut.
  std::string user(LAUNCHER_COMMAND_CAP - 1 - fixed.size(), 'u');
  ASSERT_TRUE(Launcher_compose(s.get(), user.c_str()));
  EXPECT_EQ(fixed + user, s->command);
  user += "u";
  EXPECT_FALSE(Launcher_compose(s.get(), user.c_str()));
}

// --- the whole launch ------------------------------------------------------

TEST_F(Launcher, LaunchWithBothConfigurationFiles)
{
  host.installFile("myapp.conf", "# installation\n"
                                 "default_userdir=\"${HOME}\\.${APPNAME}\\dev\"\n"
                                 "default_options=-J-Xmx256m\n"
                                 "extra_clusters=D:\\shared\n");
  const std::string userDir = "C:\\Users\\ann\\AppData\\Roaming\\.myapp\\dev";
  // This file is found only through the directory the installation's file sets. Its own
  // default_userdir is undone after reading, while its other lines replace those of the
  // installation: "mine" takes the place of D:\shared.
  host.files[userDir + "\\etc\\myapp.conf"] = "default_userdir=D:\\ignored\n"
                                              "default_options=--fontsize 14\n"
                                              "jdkhome=C:\\jdk\n"
                                              "extra_clusters=mine\n";
  host.installFile("myapp.clusters", "platform6\nmissing\nide\n");
  host.dir("platform6");
  host.dir("ide");

  EXPECT_EQ(std::string(kProgram) +
                " --jdkhome \"C:\\jdk\" --branding myapp --clusters "
                "\"C:\\Apps\\Tool\\platform6;C:\\Apps\\Tool\\ide;C:\\Apps\\Tool\\mine\" "
                "--userdir \"" +
                userDir + "\" --fontsize 14 a.sbml",
            launch("a.sbml"));
  EXPECT_TRUE(host.boxes.empty());
  // The order matters: the user's file can be located only after the installation's file and the
  // command line are read, and the clusters come last.
  EXPECT_EQ(
      (std::vector<std::string>{"C:\\Apps\\Tool\\etc\\myapp.conf", userDir + "\\etc\\myapp.conf",
                                "C:\\Apps\\Tool\\etc\\myapp.clusters"}),
      host.opened);
}

TEST_F(Launcher, CommandLineUserDirWinsAndLocatesUserFile)
{
  host.installFile("myapp.conf", "default_userdir=D:\\configured\n");
  host.files["D:\\my dir\\etc\\myapp.conf"] = "default_options=-J-Dmine=1\n";
  // An empty cluster file is enough to start, whereas none at all would stop the launch.
  host.installFile("myapp.clusters", "");
  // The directory shows up twice, first as the launcher's own argument and then in the user's
  // text, which is passed on unchanged.
  EXPECT_EQ(std::string(kProgram) +
                "  --branding myapp --clusters \"\" --userdir \"D:\\my dir\" -J-Dmine=1 "
                "--userdir \"D:\\my dir\"",
            launch("--userdir \"D:\\my dir\""));
}

TEST_F(Launcher, MissingClusterFileShowsMessage)
{
  host.installFile("myapp.conf", "default_options=x\n");
  host.files["c:\\nbuser\\etc\\myapp.conf"] = "default_options=y\n";
  EXPECT_EQ("", launch("", 1));
  EXPECT_EQ(std::vector<std::string>{"Cannot read cluster file!"}, host.boxes);
  // Both configuration files are read before the attempt on the cluster file fails.
  EXPECT_EQ(3u, host.opened.size());
}

TEST_F(Launcher, ProgramThatCannotStartShowsMessage)
{
  host.installFile("myapp.clusters", "platform6\n");
  host.canStart = false;
  launch("", 1);
  EXPECT_EQ(std::vector<std::string>{"Cannot start the IDE"}, host.boxes);
}

TEST_F(Launcher, CommandLineTooLongIsNotStarted)
{
  host.installFile("myapp.clusters", "platform6\n");
  // The argument alone fills the whole command buffer, so composing fails and the host is not
  // asked to start anything; the box is the same as for a program that cannot start.
  EXPECT_EQ("", launch(std::string(LAUNCHER_COMMAND_CAP, 'u').c_str(), 1));
  EXPECT_EQ(std::vector<std::string>{"Cannot start the IDE"}, host.boxes);
}

// The started program sees the user's --userdir after the launcher's own, so
// one the launcher cannot take stops the launch rather than letting the two
// use different directories.
TEST_F(Launcher, UnusableUserDirOnCommandLineStopsTheLaunch)
{
  const std::string tooLongDir(LAUNCHER_PATH_CAP, 'd');
  // In the last case the first directory is fine, but the later one decides, so the launch stops
  // rather than falling back to D:\ok.
  struct Case {
    std::string commandLine, box;
  } cases[] = {
      {"--userdir D:\\a\\\"b", "The user directory on the command line holds a double quote"},
      {"-userdir " + tooLongDir,
       "The user directory on the command line is longer than 2599 characters"},
      {"--userdir D:\\ok --userdir " + tooLongDir,
       "The user directory on the command line is longer than 2599 characters"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.box);
    FakeHost fresh;
    host = fresh;
    host.installFile("myapp.clusters", "platform6\n");
    EXPECT_EQ("", launch(c.commandLine.c_str(), 1));
    EXPECT_EQ(std::vector<std::string>{c.box}, host.boxes);
  }

  // Arguments beyond the ones scanned may hold another.
  std::string many;
  for (int i = 0; i < LAUNCHER_ARG_MAX; i++)
    many += "x ";
  // Blanks after the 2048th argument are not another argument, so the first two start the program.
  // The third adds a 2049th and is refused, even though no directory follows it.
  for (const std::string &after : {std::string(), std::string(" \t"), std::string(" --userdir")}) {
    SCOPED_TRACE(after);
    FakeHost fresh;
    host = fresh;
    host.installFile("myapp.clusters", "");
    if (after.find('-') == std::string::npos) {
      EXPECT_NE("", launch((many + after).c_str()));
      EXPECT_TRUE(host.boxes.empty());
    } else {
      EXPECT_EQ("", launch((many + after).c_str(), 1));
      EXPECT_EQ(std::vector<std::string>{"The command line has more than 2048 arguments"},
                host.boxes);
    }
  }

  // A later one that can be taken wins in both programs.
  FakeHost fresh;
  host = fresh;
  host.installFile("myapp.clusters", "");
  // The launcher passes on D:\ok, the last directory, and the refused one remains in the user's
  // text, where the later option overrides it.
  EXPECT_EQ(std::string(kProgram) +
                "  --branding myapp --clusters \"\" --userdir \"D:\\ok\"  --userdir \"a\\\"b\" "
                "--userdir D:\\ok",
            launch("--userdir \"a\\\"b\" --userdir D:\\ok"));
}

TEST_F(Launcher, UnknownOwnPathShowsMessage)
{
  host.moduleKnown = false;
  launch("", 1);
  EXPECT_EQ(std::vector<std::string>{"Cannot read cluster file!"}, host.boxes);
  // Without a path there is no installation directory to look in, so the launch ends before a file
  // is opened.
  EXPECT_TRUE(host.opened.empty());
}

} // namespace
