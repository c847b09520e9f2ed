// The program on a bench as a new user sets one up: a full-matrix colour
// sign, a UPS and two CAN boards (loaded as peripherals from the records the
// bench writes), the telnet console and a trap manager.
// It boots without losing a module, shows an activated three-line message
// in sign.png, sends its cold start to snmptrapd, and lets the panel tool
// and telnet log in, each driven through a pseudo-terminal as a user types.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "display/tests/sign_picture_rows.h"
#include "tests/pty_program.h"
#include "tests/signctl_process.h"

namespace {

using namespace signctl_test;

std::string Snmp(const std::vector<std::string>& args) {
  const run_result r = RunProgram(args);
  EXPECT_EQ(r.status, 0) << r.output;
  return r.output;
}

TEST(BenchController, ARealisticBenchRunsAsTheReadmeSays) {
  for (const char* tool : {"/usr/bin/snmpset", "/usr/bin/snmpget", "/usr/sbin/snmptrapd", "/usr/bin/telnet"})
    if (access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not installed";

  // The trap manager, started first, as the README has it.
  const uint16_t trap_port = FreePort();
  char folder[] = "/tmp/signctl-trapd-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string trapd_conf = std::string(folder) + "/snmptrapd.conf";
  std::ofstream(trapd_conf) << "disableAuthorization yes\n";
  pty_program trapd({"/usr/sbin/snmptrapd", "-f", "-Lo", "-C", "-m", "", "-c", trapd_conf,
                     "udp:127.0.0.1:" + std::to_string(trap_port)});
  ASSERT_TRUE(trapd.WaitFor("NET-SNMP version")) << trapd.Output();

  const uint16_t telnet_port = FreePort(), panel_port = FreePort();
  signctl_process controller;
  controller.SetBench("# the bench of this test\n"
                      "sign 97 32 112\n"
                      "ups q1\n"
                      "can 0x42109 temperature 23\n"
                      "can 0x42110 humidity 40\n"
                      "telnet on\n"
                      "traps 127.0.0.1:" + std::to_string(trap_port) + "\n");
  controller.MapPort(23, telnet_port);
  controller.MapPort(15002, panel_port);
  ASSERT_TRUE(controller.Start()) << controller.Output();
  EXPECT_NE(controller.Output().find("bench: 32 x 112 sign of 16x16 FULL COLOR GEN4 modules, front panel, UPS on AUX, "
                                     "2 CAN board(s)"),
            std::string::npos)
      << controller.Output();

  EXPECT_TRUE(trapd.WaitFor("Cold Start Trap (0)")) << trapd.Output();

  // A three-line message as changeable message 1, activated with its CRC.
  const std::string agent = controller.Agent();
  const std::string m = "1.3.6.1.4.1.1206.4.2.3.5.8.1";
  Snmp({"/usr/bin/snmpset", "-v2c", "-c", "Fernly", agent, m + ".9.3.1", "i", "6"});
  Snmp({"/usr/bin/snmpset", "-v2c", "-c", "Fernly", agent, m + ".3.3.1", "s",
        "FIRST LINE[nl]SECOND LINE[nl]THIRD LINE", m + ".4.3.1", "s", "tmc"});
  Snmp({"/usr/bin/snmpset", "-v2c", "-c", "Fernly", agent, m + ".9.3.1", "i", "7"});
  const std::string crc_text = Snmp({"/usr/bin/snmpget", "-v2c", "-c", "fernly", "-Oqv", agent, m + ".5.3.1"});
  const unsigned crc = static_cast<unsigned>(std::strtoul(crc_text.c_str(), nullptr, 10));
  char code[32];
  std::snprintf(code, sizeof code, "FFFFFF030001%04X7F000001", crc);
  Snmp({"/usr/bin/snmpset", "-v2c", "-c", "Fernly", agent, "1.3.6.1.4.1.1206.4.2.3.6.3.0", "x", code});
  std::vector<std::string> rows;
  for (int i = 0; i < 100 && sign_picture_lit_bands(rows) != 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    rows = sign_picture_rows(controller.Folder() + "/sign.png");
  }
  ASSERT_EQ(rows.size(), 32u);
  EXPECT_EQ(rows[0].size(), 112u);
  EXPECT_EQ(sign_picture_lit_bands(rows), 3) << "three lines of text on the sign";

  // The panel tool at the panel unit: the status screen, then the key
  // switch, the PIN and the main menu.
  pty_program panel({SIGNCTL_PANEL_PATH, "--plain", controller.Folder()});
  ASSERT_TRUE(panel.WaitFor("REMOTE MODE - LOGGED OUT")) << panel.Output();
  // Ctrl-L: the key switch to local, which opens the PASSWORD prompt; the
  // PIN and Enter, typed at once.
  panel.Type("\x0c" "1234\r");
  EXPECT_TRUE(panel.WaitFor("WELCOME TO THE MAIN MENU")) << panel.Output();
  EXPECT_EQ(panel.Output().find("closed the panel link"), std::string::npos);
  // A remote screen on the remote-panel port follows the same pages.
  pty_program remote({SIGNCTL_PANEL_PATH, "--remote", "--plain", "127.0.0.1:" + std::to_string(panel_port)});
  EXPECT_TRUE(remote.WaitFor("MESSAGE CONTROL")) << remote.Output();

  // Telnet with the README's password.
  pty_program telnet({"/usr/bin/telnet", "127.0.0.1", std::to_string(telnet_port)});
  ASSERT_TRUE(telnet.WaitFor("Password:")) << telnet.Output();
  telnet.Type("quillfeathers\r\n");
  EXPECT_TRUE(telnet.WaitFor("SUCCESS")) << telnet.Output();
  telnet.Type("vms -s\r\n");
  EXPECT_TRUE(telnet.WaitFor("-Uptime")) << telnet.Output();
  // The CAN boards were loaded as peripherals from the records the bench
  // wrote for them.
  telnet.Type("vms -d peripheral\r\n");
  EXPECT_TRUE(telnet.WaitFor("-TEMPSIGN1(0x000D) state=")) << telnet.Output();
  EXPECT_TRUE(telnet.WaitFor("-HUMIDITY SIGN1(0x0277) state=")) << telnet.Output();

  // All this while, every module answered.
  EXPECT_EQ(controller.Output().find("comm lost"), std::string::npos) << controller.Output();
  EXPECT_EQ(controller.Output().find("reports no support of pixel test"), std::string::npos);
  std::filesystem::remove_all(folder);
}

}  // namespace
