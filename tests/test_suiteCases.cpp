/*
 * test_suiteCases.cpp - regression guard over the shared SBML Test Suite
 * cases: every case listed in tests/suite/passing.txt must still match its
 * expected time course when the vorstel command runs it.
 *
 * Without the shared folder the guard skips with a message, except under
 * continuous integration (the environment variable CI set), where a
 * missing folder is a failure: the guard must not pass by not running.
 */
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

const std::string casesDir = VORSTEL_SHARED_DIR "/sbml-test-cases";
const std::string listFile = VORSTEL_TEST_DATA "/../suite/passing.txt";
const std::string command = VORSTEL_BINARY_DIR "/tools/vorstel";

bool isDirectory(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> listedCases()
{
  std::vector<std::string> ids;
  std::ifstream in(listFile);
  std::string line;
  while (std::getline(in, line)) {
    size_t hash = line.find('#');
    if (hash != std::string::npos)
      line.erase(hash);
    std::stringstream words(line);
    std::string id;
    if (words >> id)
      ids.push_back(id);
  }
  return ids;
}

} // namespace

TEST(SuiteCases, ListedCasesStillMatch)
{
  if (!isDirectory(casesDir)) {
    if (getenv("CI"))
      FAIL() << "the shared SBML Test Suite cases are missing: " << casesDir;
    GTEST_SKIP() << "no SBML Test Suite cases at " << casesDir;
  }
  std::vector<std::string> ids = listedCases();
  ASSERT_FALSE(ids.empty()) << "no cases listed in " << listFile;

  std::string cmd = "'" + command + "' -q --test-case";
  for (const std::string &id : ids)
    cmd += " '" + casesDir + "/" + id + "'";
  cmd += " 2>/dev/null";
  FILE *out = popen(cmd.c_str(), "r");
  ASSERT_NE(out, nullptr) << cmd;
  std::map<std::string, std::string> verdicts;
  char line[4096];
  while (fgets(line, sizeof line, out)) {
    std::string l = line;
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r'))
      l.pop_back();
    size_t blank = l.find(' ');
    if (blank != std::string::npos && l.compare(0, 6, "tally:") != 0)
      verdicts[l.substr(0, blank)] = l.substr(blank + 1);
  }
  pclose(out);

  for (const std::string &id : ids) {
    auto it = verdicts.find(id);
    if (it == verdicts.end())
      ADD_FAILURE() << id << ": no verdict from " << command;
    else
      EXPECT_EQ(it->second, "pass") << id;
  }
}
