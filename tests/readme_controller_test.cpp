// The README's commands as printed, run against the program: they are read
// from README.md itself and run by bash, with only the host ports made the
// test's own (127.0.0.1:10161 becomes the controller's SNMP port, the
// modem's 24010 a free port) and the built tools found where the build put
// them. What the README says they print is what they print.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "comm/tests/ppp_fixture.h"
#include "display/tests/sign_picture_rows.h"
#include "tests/pty_program.h"
#include "tests/signctl_process.h"

#ifndef SIGNCTL_COUNTER32_PATH
#define SIGNCTL_COUNTER32_PATH "signctl-counter32"
#endif

namespace {

using namespace signctl_test;

// ---- the README

std::string ReadmeText() {
  std::ifstream in(std::string(SIGN_SOURCE_DIR) + "README.md");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The section under a heading ("### The sign's size"), up to the next
// heading.
std::string Section(const std::string& heading) {
  const std::string text = ReadmeText();
  const size_t at = text.find("\n" + heading + "\n");
  if (at == std::string::npos) return "";
  const size_t begin = at + heading.size() + 2;
  const size_t end = text.find("\n#", begin);
  return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// The section's command blocks (lines indented by four spaces), in order.
std::vector<std::string> Blocks(const std::string& heading) {
  std::vector<std::string> blocks;
  std::istringstream lines(Section(heading));
  std::string block;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("    ", 0) == 0) {
      block += line.substr(4) + "\n";
    } else if (!block.empty()) {
      blocks.push_back(block);
      block.clear();
    }
  }
  if (!block.empty()) blocks.push_back(block);
  return blocks;
}

// What the section's prose says a command prints: each "INTEGER: n".
std::vector<std::string> Said(const std::string& heading, const std::string& pattern) {
  std::vector<std::string> found;
  const std::string text = Section(heading);
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    found.push_back((*it)[0]);
  return found;
}

// Host ports of 127.0.0.1 made alike, for lines that name the program's own.
std::string PortsMasked(const std::string& text) {
  return std::regex_replace(text, std::regex("127\\.0\\.0\\.1:[0-9]+"), "127.0.0.1:PORT");
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

// ---- running the README's lines

class ReadmeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"/usr/bin/snmpget", "/usr/bin/snmpset", "/bin/bash"})
      if (access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not installed";
    ASSERT_FALSE(ReadmeText().empty()) << "no README.md in " << SIGN_SOURCE_DIR;
    char folder[] = "/tmp/signctl-readme-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    cwd_ = folder;
  }
  void TearDown() override {
    controller_.Stop();
    if (!cwd_.empty()) std::filesystem::remove_all(cwd_);
  }

  // Runs a README block with bash in a folder of the test's own; its output.
  std::string Run(std::string block, int expected_status = 0) {
    block = Replaced(block, "127.0.0.1:10161", controller_.Agent());
    block = Replaced(block, "build/run/signctl-counter32", SIGNCTL_COUNTER32_PATH);
    for (const auto& [from, to] : substitutions_) block = Replaced(block, from, to);
    const run_result r = RunProgram({"/bin/bash", "-c", "cd " + cwd_ + " && " + block});
    EXPECT_EQ(expected_status, r.status) << block << r.output;
    return r.output;
  }
  std::string Get(const std::string& name) {
    return RunProgram({"/usr/bin/snmpget", "-v2c", "-c", "fernly", "-Oqv", "-m", "", controller_.Agent(), name})
        .output;
  }
  // The sign's picture once it shows `bands` lines of text (bounded).
  std::vector<std::string> PictureWithLines(int bands) {
    std::vector<std::string> rows;
    for (int i = 0; i < 150 && sign_picture_lit_bands(rows) != bands; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      rows = sign_picture_rows(controller_.Folder() + "/sign.png");
    }
    return rows;
  }

  signctl_process controller_;
  std::string cwd_;
  std::vector<std::pair<std::string, std::string>> substitutions_;
};

const char* const kActivateMsgError = "1.3.6.1.4.1.1206.4.2.3.6.17.0";

// "## Commands" and the first hour on the default bench: the first SNMP
// lines, the brightness by hand, the three-line message with the CRC as
// snmpget prints it, the clock with the Counter32 tool, the panel login.
TEST_F(ReadmeTest, TheFirstHourOnTheDefaultBench) {
  controller_.SetBench("");
  ASSERT_TRUE(controller_.Start()) << controller_.Output();

  const std::vector<std::string> commands = Blocks("## Commands");
  ASSERT_GE(commands.size(), 7u);
  EXPECT_EQ(commands[0], "make run     # builds and starts the controller\n"
                         "make test    # builds with AddressSanitizer and UBSan, warnings as errors, runs every test\n");
  // The ready line the program prints, as the README shows it.
  ASSERT_TRUE(controller_.WaitForOutput("signctl: ready: ")) << controller_.Output();
  EXPECT_EQ(commands[2].rfind("signctl: ready: SNMP on 127.0.0.1:10161 (UDP, TCP), ", 0), 0u) << commands[2];
  EXPECT_NE(PortsMasked(controller_.Output()).find(PortsMasked(commands[2])), std::string::npos)
      << controller_.Output();
  EXPECT_NE(Run(commands[3]).find("STRING: \"Quorvantis, Inc. KSR-7100 Palisade(tm) VMS Field Controller\""),
            std::string::npos);
  // The message table over TCP, by GetBulk.
  EXPECT_NE(Run(commands[4]).find("1206.4.2.3.5.8.1."), std::string::npos);
  const std::string blank = Run(commands[5]);
  EXPECT_NE(blank.find("Hex-STRING: 07 00 01 "), std::string::npos) << blank;
  EXPECT_NE(blank.find("INTEGER: 2\n"), std::string::npos) << blank;
  Run(commands[6]);
  // The display takes the level at its next brightness step.
  std::string level;
  for (int i = 0; i < 100 && (level = Get("1.3.6.1.4.1.1206.4.2.3.7.5.0")) != "255\n"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ("255\n", level) << "the sign at full brightness";

  // The three-line message: the CRC printed as the README says, its
  // activation with the hex the README gives, three lines on the sign.
  const std::vector<std::string> message = Blocks("### A three-line message");
  ASSERT_EQ(message.size(), 2u);
  const std::vector<std::string> crc = Said("### A three-line message", "INTEGER: [0-9]+");
  ASSERT_EQ(crc.size(), 1u);
  EXPECT_NE(Run(message[0]).find(crc[0] + "\n"), std::string::npos);
  Run(message[1]);
  EXPECT_EQ("2\n", Get(kActivateMsgError));
  EXPECT_EQ(sign_picture_lit_bands(PictureWithLines(3)), 3);

  // The clock: read, the time zone set, and globalTime, set a day back by
  // the tool, set to the host's time by the README's line.
  const std::vector<std::string> clock = Blocks("### The clock and the time zone");
  ASSERT_EQ(clock.size(), 2u);
  EXPECT_NE(Run(clock[0]).find("INTEGER: 3600"), std::string::npos);
  const std::string global_time = "1.3.6.1.4.1.1206.4.2.6.3.1.0";
  const long long day_back = std::time(nullptr) - 86400;
  EXPECT_EQ(RunProgram({SIGNCTL_COUNTER32_PATH, controller_.Agent(), global_time, std::to_string(day_back)}).output,
            global_time + " = Counter32: " + std::to_string(day_back) + "\n");
  EXPECT_LE(std::llabs(std::atoll(Get(global_time).c_str()) - day_back), 5);
  const std::string set = Run(clock[0].substr(0, clock[0].find('\n') + 1) + clock[1]);
  EXPECT_NE(set.find(global_time + " = Counter32: "), std::string::npos) << set;
  EXPECT_LE(std::llabs(std::atoll(Get(global_time).c_str()) - std::time(nullptr)), 5) << "the host's time";

  // The panel login, with the keys the README names in its order: its
  // login sentence names the keys in backquotes.
  const std::string panel = Section("### The front panel in a terminal");
  const size_t login = panel.find("To log in");
  ASSERT_NE(login, std::string::npos);
  const std::string sentence = panel.substr(login, panel.find("(`", login) - login);
  std::string keys;
  const std::regex quoted("`([^`]+)`");
  for (auto it = std::sregex_iterator(sentence.begin(), sentence.end(), quoted); it != std::sregex_iterator(); ++it) {
    const std::string key = (*it)[1];
    if (key == "Ctrl-L")
      keys += '\x0c';
    else if (key == "Enter")
      keys += '\r';
    else if (key.find_first_not_of("0123456789") == std::string::npos)
      keys += key;
    else
      ADD_FAILURE() << "a key the test does not know: " << key;
  }
  EXPECT_EQ(keys, "\x0c" "1234\r");
  const std::string after = panel.substr(panel.find("(`", login) + 2);
  const std::string menu = after.substr(0, after.find('`'));
  // The unit of the state folder, as the README runs it.
  pty_program tool({SIGNCTL_PANEL_PATH, "--plain", controller_.Folder()});
  ASSERT_TRUE(tool.WaitFor("REMOTE MODE - LOGGED OUT")) << tool.Output();
  tool.Type(keys);
  EXPECT_TRUE(tool.WaitFor(menu)) << tool.Output();

  // Ctrl-C, and the line the README shows for it.
  EXPECT_EQ(controller_.Halt(SIGINT), 0);
  EXPECT_NE(controller_.Output().find(Replaced(commands[1], "var/", controller_.Folder() + "/")), std::string::npos)
      << controller_.Output();
}

// The factory sign of a fresh folder's `sign factory`, and its one-line
// message with the CRC as snmpget prints it.
TEST_F(ReadmeTest, TheFactorySignsMessage) {
  const std::vector<std::string> size = Blocks("### The sign's size");
  ASSERT_EQ(size.size(), 3u);
  // The folder made as the README makes it; `make run ARGS=var-factory`
  // starts the program on it.
  const std::string make_folder = size[0].substr(0, size[0].find('\n') + 1);
  EXPECT_EQ(size[0].substr(make_folder.size()), "make run ARGS=var-factory\n");
  Run(make_folder);
  std::ifstream bench(cwd_ + "/var-factory/bench.conf");
  std::stringstream text;
  text << bench.rdbuf();
  ASSERT_EQ(text.str(), "sign factory\n");
  controller_.SetBench(text.str());
  ASSERT_TRUE(controller_.Start()) << controller_.Output();

  const std::vector<std::string> crc = Said("### The sign's size", "INTEGER: [0-9]+");
  ASSERT_EQ(crc.size(), 1u);
  EXPECT_NE(Run(size[1]).find(crc[0] + "\n"), std::string::npos);
  Run(size[2]);
  EXPECT_EQ("2\n", Get(kActivateMsgError));
  const std::vector<std::string> rows = PictureWithLines(1);
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0].size(), 25u);
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "..####.#......###..#...#.",
                      ".#.....#.....#...#.#...#.",
                      ".#.....#.....#...#.#...#.",
                      "..###..#.....#...#.#.#.#.",
                      ".....#.#.....#...#.#.#.#.",
                      ".....#.#.....#...#.#.#.#.",
                      ".####..#####..###...#.#..",
                  }));
}

// A call to the dial-up modem as the README makes it: its bench line, and
// the name, secret and address of its pppd line. Played by the suite's own
// PPP peer (LCP, CHAP, IPCP, then SNMP in an IP datagram), so that it runs
// where pppd cannot (no /dev/ppp, no root); see the next test for pppd.
TEST_F(ReadmeTest, ACallToTheDialUpModemWithTheReadmesCredentials) {
  std::string bench, pppd;
  for (const std::string& b : Blocks("### A modem")) {
    if (b.find("modem dialup") != std::string::npos) bench = b;
    if (b.find("pppd ") != std::string::npos) pppd = b;
  }
  std::smatch m;
  ASSERT_TRUE(std::regex_search(bench, m, std::regex("modem dialup tcp:([0-9]+)"))) << bench;
  const std::string readme_port = m[1];
  ASSERT_TRUE(std::regex_search(pppd, m, std::regex(" user (\\S+) password (\\S+) ([0-9.]+): pty \"nc 127\\.0\\.0\\.1 ([0-9]+)\""))) << pppd;
  const std::string user = m[1], secret = m[2], address = m[3], called = m[4];
  // The controller times its own requests out only after 10 s without a
  // byte from the caller: a caller that repeats itself sooner never hears
  // the request the controller sent before the call was answered.
  ASSERT_TRUE(std::regex_search(pppd, m, std::regex(" lcp-restart ([0-9]+) "))) << pppd;
  const int restart = std::atoi(m[1].str().c_str());
  EXPECT_GT(restart, 10) << pppd;
  EXPECT_EQ(called, readme_port) << "pppd calls the port of the bench line";
  in_addr a{};
  ASSERT_EQ(inet_pton(AF_INET, address.c_str(), &a), 1);
  const uint32_t caller = ntohl(a.s_addr);

  const uint16_t port = FreePort();
  controller_.SetBench(Replaced(bench, readme_port, std::to_string(port)));
  ASSERT_TRUE(controller_.Start()) << controller_.Output();
  ASSERT_NE(controller_.Output().find("calls on 127.0.0.1:" + std::to_string(port)), std::string::npos);

  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  timeval tv{0, 200000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string wire;
  size_t taken = 0;  // frames of `wire` already answered for
  // Sends `bytes` (again after the README's lcp-restart, as pppd repeats
  // itself) until a frame of the protocol and code comes; that frame.
  auto exchange = [&](const std::string& bytes, uint16_t protocol, int code) -> pt::frame {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    auto next_send = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end) {
      if (!bytes.empty() && std::chrono::steady_clock::now() >= next_send) {
        EXPECT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
        next_send += std::chrono::seconds(restart);
      }
      char buf[4096];
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n > 0) wire.append(buf, static_cast<size_t>(n));
      const std::vector<pt::frame> frames = pt::Parse(wire);
      for (size_t i = taken; i < frames.size(); ++i)
        if (frames[i].protocol == protocol && pt::Code(frames[i]) == code) {
          taken = i + 1;
          return frames[i];
        }
    }
    ADD_FAILURE() << "no frame " << std::hex << protocol << " code " << code << " in " << pt::Hex(wire);
    return pt::frame{};
  };
  const std::string accm0 = pt::Bytes({0x02, 0x06, 0, 0, 0, 0});
  const pt::frame request = exchange(pt::Frame(PPP_PROTOCOL_LCP, pt::Packet(1, 1, accm0)), PPP_PROTOCOL_LCP, 1);
  const pt::frame challenge =
      exchange(pt::Frame(PPP_PROTOCOL_LCP, pt::Packet(2, pt::Id(request), pt::Data(request))), PPP_PROTOCOL_CHAP, 1);
  const std::string data = pt::Data(challenge);
  ASSERT_FALSE(data.empty());
  const std::string value = data.substr(1, static_cast<uint8_t>(data[0]));
  const std::string response = pt::Bytes({2, pt::Id(challenge)}) +
                               pt::U16(static_cast<uint32_t>(4 + 1 + 16 + user.size())) + pt::Bytes({16}) +
                               pt::Md5(pt::Id(challenge), secret, value) + user;
  exchange(pt::Frame(PPP_PROTOCOL_CHAP, response), PPP_PROTOCOL_CHAP, 3);  // Success
  const std::string ip_address = pt::Bytes({0x03, 0x06}) + pt::U32(caller);
  exchange(pt::Frame(PPP_PROTOCOL_IPCP, pt::Packet(1, 1, ip_address)), PPP_PROTOCOL_IPCP, 2);
  const pt::frame own = exchange("", PPP_PROTOCOL_IPCP, 1);
  const std::string option = pt::Data(own);
  ASSERT_EQ(option.size(), 6u);
  const uint32_t controller = pt::Get32(option, 2);
  EXPECT_EQ(controller, pt::kLocal) << "the controller's IPADD";
  const std::string get = pt::Udp(caller, 40000, controller, 161, pt::GetSysDescr());
  const pt::frame answer = exchange(pt::Frame(PPP_PROTOCOL_IPCP, pt::Packet(2, pt::Id(own), option)) +
                                        pt::Frame(PPP_PROTOCOL_IP, get),
                                    PPP_PROTOCOL_IP, 0x45);
  EXPECT_NE(answer.payload.find("Quorvantis, Inc."), std::string::npos) << pt::Hex(answer.payload);
  close(fd);
}

// The README's pppd line itself, where pppd can run: as root, with the
// kernel's PPP driver.
TEST_F(ReadmeTest, TheReadmesPppdLineCallsTheModem) {
  if (access("/usr/sbin/pppd", X_OK) != 0 || access("/usr/bin/nc", X_OK) != 0)
    GTEST_SKIP() << "pppd or nc is not installed (Debian packages ppp, netcat-openbsd)";
  const int ppp = open("/dev/ppp", O_RDWR);
  if (ppp < 0 || geteuid() != 0) {
    if (ppp >= 0) close(ppp);
    GTEST_SKIP() << "pppd needs root and the kernel's PPP driver (/dev/ppp); the call's side of the controller "
                    "is checked by ACallToTheDialUpModemWithTheReadmesCredentials";
  }
  close(ppp);
  std::string bench, pppd;
  for (const std::string& b : Blocks("### A modem")) {
    if (b.find("modem dialup") != std::string::npos) bench = b;
    if (b.find("pppd ") != std::string::npos) pppd = b;
  }
  const uint16_t port = FreePort();
  controller_.SetBench(Replaced(bench, "24010", std::to_string(port)));
  ASSERT_TRUE(controller_.Start()) << controller_.Output();
  // As root already: no sudo; the call ends with the test.
  pppd = Replaced(Replaced(pppd, "sudo ", ""), "24010", std::to_string(port));
  pppd = pppd.substr(0, pppd.find('\n'));
  pty_program call({"/bin/bash", "-c", "exec " + pppd});
  ASSERT_TRUE(call.WaitFor("CHAP authentication succeeded", std::chrono::seconds(60))) << call.Output();
  std::smatch m;
  ASSERT_TRUE(call.WaitFor("remote IP address", std::chrono::seconds(30))) << call.Output();
  const std::string output = call.Output();
  ASSERT_TRUE(std::regex_search(output, m, std::regex("remote IP address ([0-9.]+)"))) << output;
  const run_result r = RunProgram({"/usr/bin/snmpget", "-v2c", "-c", "fernly", "-t", "3", m[1].str(),
                                   "1.3.6.1.2.1.1.1.0"});
  EXPECT_NE(r.output.find("Quorvantis, Inc."), std::string::npos) << r.output;
}

}  // namespace
