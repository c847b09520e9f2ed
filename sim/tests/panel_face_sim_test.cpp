// The panel unit's face on a local socket: a program there sees the unit's
// screen as it is, and only a technician's actions reach the unit.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "sim/panel/front_panel.h"
#include "sim/panel/panel_face.h"

namespace {

std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

class PanelFaceSim : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = std::filesystem::temp_directory_path() / ("panel_face_" + std::to_string(getpid()) + ".sock");
  }
  void TearDown() override {
    if (fd_ >= 0) close(fd_);
  }
  int Connect() {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, path_.c_str());
    fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_EQ(connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd_;
  }
  // Feeds what the face sends into the program's own unit until `done`.
  template <class F>
  bool SeeUntil(sim::front_panel& shown, F done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      char buf[4096];
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return false;
      shown.receive(reinterpret_cast<const uint8_t*>(buf), static_cast<size_t>(n));
    }
    return done();
  }
  std::string TakeUntil(sim::front_panel& unit, size_t bytes) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.size() < bytes && std::chrono::steady_clock::now() < end) {
      got += unit.take_output();
      usleep(2000);
    }
    return got;
  }
  std::string path_;
  int fd_ = -1;
};

TEST_F(PanelFaceSim, AProgramSeesTheScreenAsItIsAndFollowsIt) {
  sim::front_panel unit;
  unit.receive(B({0xFE, 'G', 3, 2}) + "HELLO" + B({0xFE, 'V'}));
  unit.receive(B({0xFE, 'x', 0xFF, 0xDF, 232, 56, 239, 63}));  // a box of set pixels
  sim::panel_face face(unit, path_);
  ASSERT_TRUE(face.listening());
  Connect();
  sim::front_panel::config c;
  c.answers_probe = false;
  sim::front_panel shown(c);
  // Connected after the fact, it gets the whole screen at once.
  ASSERT_TRUE(SeeUntil(shown, [&] { return shown.line(2) == unit.line(2); })) << shown.screen();
  EXPECT_EQ(shown.screen(), unit.screen());
  EXPECT_TRUE(shown.local_lamp());
  EXPECT_EQ(shown.pixels(230, 54, 10, 10), unit.pixels(230, 54, 10, 10));
  EXPECT_TRUE(shown.pixel(239, 63));
  // And each change after.
  unit.receive(B({0xFE, 'X', 0xFE, 'G', 1, 8}) + "BYE" + B({0xFE, 'W'}));
  ASSERT_TRUE(SeeUntil(shown, [&] { return shown.line(8).substr(0, 3) == "BYE"; })) << shown.screen();
  EXPECT_EQ(shown.line(2), std::string(40, ' '));
  EXPECT_FALSE(shown.local_lamp());
  EXPECT_FALSE(shown.pixel(239, 63));
  EXPECT_EQ(shown.stray_bytes(), 0u);
  EXPECT_EQ(shown.unknown_commands(), 0u);
}

TEST_F(PanelFaceSim, OnlyATechniciansActionsReachTheUnit) {
  sim::front_panel unit;
  sim::panel_face face(unit, path_);
  ASSERT_TRUE(face.listening());
  Connect();
  const std::string typed = B({7, 0xFF, 0xB3, 0xFF, 0xB5, 0xFF, 0xB8, 0x24, 0x60, 0x01, 0x7F, 0xFF, 0xB0,
                               0xFF, 0xBD, 0x00, 0x1C, 0xF0, 0x1C, 0xED, 0xFF, 0xB9, 0xFF, 0xB4, 0xFF, 0xA1, 0x30});
  ASSERT_EQ(send(fd_, typed.data(), typed.size(), MSG_NOSIGNAL), static_cast<ssize_t>(typed.size()));
  // The keys, the key switch, the keyboard and the toggle come through;
  // the restart, the CAN frame (of whose bytes only 0x01 is a key), the
  // unit's own codes and stray bytes do not.
  const std::string wanted = B({7, 0xFF, 0xB3, 1, 0xFF, 0xBD, 0x00, 0x1C, 0xF0, 0x1C, 0xED, 0xFF, 0xB9, 0xFF, 0xB4});
  EXPECT_EQ(TakeUntil(unit, wanted.size()), wanted);
}

}  // namespace
