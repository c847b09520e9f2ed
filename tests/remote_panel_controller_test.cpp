// The whole controller in-process on the manual clock, its front panel on
// two sides: the simulated unit on the panel line, which a technician at
// the sign touches, and a client of the remote-panel port on the network,
// which sees the screen and may press keys but holds no key switch.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "comm/network.h"
#include "frame/trace/trace.h"
#include "net_host.h"
#include "panel/controller_tests/panel_unit_driver.h"
#include "tests/controller_fixture.h"
#include "tests/signctl_process.h"

namespace {

constexpr uint8_t kLocalMode = 2, kCentralMode = 4;

class RemotePanelControllerTest : public controller_test, protected panel_unit_driver {
 protected:
  void SetUp() override {
    Boot();
    AttachUnit();
    // The remote-panel port answers on the network once it is up; host
    // sockets answer in real time.
    SetPaced(true);
    for (uint32_t t = 0; t < 3000 && !port_; t += 10) {
      RunFor(10);
      port_ = net_host_port(&g_netx_ip, net_proto::tcp, 15002);
    }
    ASSERT_NE(port_, 0) << "the remote-panel port did not open";
    ASSERT_TRUE(RunUntil("REMOTE MODE - LOGGED OUT")) << unit_.screen();
    fd_ = signctl_test::ConnectTcp(port_);
    ASSERT_GE(fd_, 0);
    RunFor(100);
  }
  void TearDown() override {
    if (fd_ >= 0) close(fd_);
    controller_test::TearDown();
  }
  static uint32_t ControlMode() { return Db().GetValue(vol::dmsControlMode.offset, 1, Db().mib_v, 0); }
  // The remote client's bytes, taken by the panel's next cycles; what the
  // mirror sends it is read and dropped.
  void Remote(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    ASSERT_EQ(send(fd_, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size()));
    for (int i = 0; i < 12; ++i) {
      RunFor(10);
      Drain();
    }
  }
  void Drain() {
    pollfd p{fd_, POLLIN, 0};
    char buf[4096];
    while (poll(&p, 1, 0) > 0 && recv(fd_, buf, sizeof buf, 0) > 0) {
    }
  }

  trace_capture trace_;  // the boot's lines go here, not to a UART nobody reads
  uint16_t port_ = 0;
  int fd_ = -1;
};

TEST_F(RemotePanelControllerTest, TheKeySwitchCodeFromTheNetworkChangesNothing) {
  ASSERT_EQ(ControlMode(), kCentralMode);
  Remote({0xFF, 0xB3});  // the key switch to local
  Remote({0xFF, 0xB9});  // the local / remote toggle
  EXPECT_EQ(ControlMode(), kCentralMode);
  EXPECT_FALSE(unit_.local_lamp());
  EXPECT_NE(unit_.screen().find("REMOTE MODE - LOGGED OUT"), std::string::npos) << unit_.screen();

  // The technician turns the key at the unit; a remote screen then logs in
  // with the PIN, as anyone at the panel does, and cannot turn it back.
  unit_.key_switch_local();
  ASSERT_TRUE(RunUntil("LOCAL MODE - LOGGED OUT")) << unit_.screen();
  EXPECT_EQ(ControlMode(), kLocalMode);
  for (char digit : std::string("4321")) Remote({kDigitCodes[digit - '0']});
  Remote({kKeyEnter});
  ASSERT_TRUE(RunUntil("** WELCOME TO THE MAIN MENU **")) << unit_.screen();
  Remote({0xFF, 0xB4});  // the key switch to remote
  EXPECT_EQ(ControlMode(), kLocalMode);
  EXPECT_NE(unit_.screen().find("WELCOME TO THE MAIN MENU"), std::string::npos) << unit_.screen();
}

}  // namespace
