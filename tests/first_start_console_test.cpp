// The program's console as a new user sees it: a new state folder's start
// says what its [FAIL]s mean and when the controller is ready, a walk and a
// pixel test print nothing that reads as a fault, and Ctrl-C ends it with
// the flash saved, so a message stored just before is there at the next
// start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/signctl_process.h"

namespace {

using namespace signctl_test;

const char* const kSnmpGet = "/usr/bin/snmpget";
const char* const kSnmpSet = "/usr/bin/snmpset";
const char* const kSnmpWalk = "/usr/bin/snmpwalk";
const std::string kMessage = "1.3.6.1.4.1.1206.4.2.3.5.8.1";
const std::string kPixelTest = "1.3.6.1.4.1.1206.4.2.3.9.7.4.0";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool ReadsAsFault(std::string line) {
  std::transform(line.begin(), line.end(), line.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* word : {"fail", "error", "warning", "invalid", "lost", "denied", "timed out"})
    if (line.find(word) != std::string::npos) return true;
  return false;
}

class FirstStartConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {kSnmpGet, kSnmpSet, kSnmpWalk})
      if (access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not installed (Debian package snmp)";
  }
  run_result Tool(const char* tool, std::vector<std::string> args) {
    std::vector<std::string> all = {tool, "-On", "-m", "", "-t", "2", "-r", "3", "-v2c"};
    all.insert(all.end(), args.begin(), args.end());
    run_result r = RunProgram(all);
    EXPECT_EQ(0, r.status) << r.output;
    return r;
  }
  std::string Value(const std::string& name, const char* community = "fernly") {
    return Tool(kSnmpGet, {"-Oqv", "-c", community, controller_.Agent(), name}).output;
  }
  signctl_process controller_;
};

TEST_F(FirstStartConsoleTest, ANewFolderStartsQuietlyAndSaysWhereItIsReached) {
  controller_.SetBench("");  // the default bench, as `make run` has it
  ASSERT_TRUE(controller_.Start()) << controller_.Output();
  ASSERT_TRUE(controller_.WaitForOutput("signctl: ready: ")) << controller_.Output();
  std::string out = controller_.Output();
  EXPECT_NE(out.find("signctl: ready: SNMP on " + controller_.Agent() + " (UDP, TCP), "), std::string::npos) << out;
  EXPECT_NE(out.find(", remote panel on 127.0.0.1:"), std::string::npos) << out;

  // A walk across subtrees, and a pixel test to its end.
  EXPECT_NE(Tool(kSnmpWalk, {"-c", "fernly", controller_.Agent(), "1.3.6.1.4.1.1206.3.11.2.32"}).output.find(
                ".1.3.6.1.4.1.1206.3.11.2.32.4.1.2.9 = "),
            std::string::npos);
  Tool(kSnmpWalk, {"-c", "fernly", controller_.Agent(), "1.3.6.1.4.1.1206.4.2.3.9"});
  Tool(kSnmpSet, {"-c", "Fernly", controller_.Agent(), kPixelTest, "i", "3"});
  std::string state;
  for (int i = 0; i < 450 && (state = Value(kPixelTest)) != "2\n"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ("2\n", state) << "the pixel test did not end";

  // The only lines that read as a fault are the new folder's two [FAIL]s,
  // after the line that explains them.
  out = controller_.Output();
  const size_t note = out.find("signctl: " + controller_.Folder() + " is a new state folder");
  ASSERT_NE(note, std::string::npos) << out;
  EXPECT_LT(note, out.find("[FAIL]")) << out;
  std::vector<std::string> faults;
  for (const std::string& line : Lines(out))
    if (ReadsAsFault(line)) faults.push_back(line.substr(0, line.find('\t')));
  EXPECT_EQ(faults, (std::vector<std::string>{"signctl: " + controller_.Folder() +
                                                  " is a new state folder: its flash is blank, so the controller "
                                                  "reports [FAIL] for the database and the configuration file it "
                                                  "does not find, and makes them.",
                                              " - Find Flash DB File", " - Restore Config File"}))
      << out;
}

TEST_F(FirstStartConsoleTest, CtrlCSavesTheFlashAndARestartKeepsTheMessageStoredJustBefore) {
  ASSERT_TRUE(controller_.Start()) << controller_.Output();
  const std::string agent = controller_.Agent();
  Tool(kSnmpSet, {"-c", "Fernly", agent, kMessage + ".9.3.1", "i", "6"});
  Tool(kSnmpSet, {"-c", "Fernly", agent, kMessage + ".3.3.1", "s", "SLOW"});
  Tool(kSnmpSet, {"-c", "Fernly", agent, kMessage + ".9.3.1", "i", "7"});
  ASSERT_EQ("4\n", Value(kMessage + ".9.3.1")) << "the message is valid";

  const int status = controller_.Halt(SIGINT);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string out = controller_.Output();
  EXPECT_NE(out.find("\nsignctl: stopped; the flash is saved in " + controller_.Folder() + "/flash.img\n"),
            std::string::npos)
      << out;

  ASSERT_TRUE(controller_.Restart()) << controller_.Output();
  EXPECT_EQ("\"SLOW\"\n", Value(kMessage + ".3.3.1"));
  EXPECT_EQ("4\n", Value(kMessage + ".9.3.1"));
  EXPECT_EQ(controller_.Output().find("is a new state folder"), std::string::npos) << controller_.Output();
}

// Help and mistyped options end at once with the usage, in a folder where
// none of them may become a state folder.
TEST(SignctlOptionsTest, HelpPrintsTheUsageAndNoOptionBecomesAStateFolder) {
  char folder[] = "/tmp/signctl-options-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const struct {
    std::vector<std::string> args;
    int status;
    const char* first_line;
  } kCases[] = {
      {{"--help"}, 0, "usage: signctl "},
      {{"-h"}, 0, "usage: signctl "},
      {{"--halp"}, 2, "signctl: unknown option --halp\n"},
      {{"-"}, 2, "signctl: unknown option -\n"},
      {{"var", "--exit-on-restart", "-x"}, 2, "signctl: unknown option -x\n"},
      {{"a", "b"}, 2, "signctl: one state folder, not also b\n"},
  };
  for (const auto& c : kCases) {
    std::string command = std::string("cd ") + folder + " && exec " + SIGNCTL_PATH;
    for (const std::string& a : c.args) command += " '" + a + "'";
    SCOPED_TRACE(command);
    const run_result r = RunProgram({"/bin/bash", "-c", command});
    EXPECT_EQ(c.status, r.status) << r.output;
    EXPECT_EQ(r.output.rfind(c.first_line, 0), 0u) << r.output;
    EXPECT_NE(r.output.find("usage: signctl [--exit-on-restart] [state folder]\n"), std::string::npos) << r.output;
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "a state folder was made";
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
