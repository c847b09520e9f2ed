// PPP over the Ethernet TCP port of the whole controller, played by the
// suite's own PPP peer on loopback: every new connection is a new peer that
// negotiates and authenticates afresh; it is never served on the former
// peer's login, and the former peer's challenge answers nothing. A datagram
// as long as the link takes is answered.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "comm/network.h"
#include "comm/servers/udp_server.h"
#include "comm/tests/ppp_fixture.h"
#include "tests/controller_fixture.h"

namespace {

using namespace pt;

class PppTcpControllerTest : public controller_test {
 protected:
  void TearDown() override {
    for (int fd : fds_) close(fd);
    controller_test::TearDown();
  }

  // The controller with PPP on its Ethernet TCP port.
  void BootWithPppOnEthernet() {
    Boot();
    {
      rtos::cpu_scope s;
      Set(Db().mib_nv, nv::quorCommConfigProtocol(4), ETHERNET_PROTOCOL_PPP);
    }
    rtos::advance(1300);
  }

  int Connect() {
    const uint16_t port = net_host_port(&g_netx_ip, net_proto::tcp, 161);
    EXPECT_NE(0, port);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    EXPECT_EQ(0, connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
    timeval tv{0, 50000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    fds_.push_back(fd);
    return fd;
  }

  // Sends as the peer, then gathers what the controller sends until a frame
  // of the protocol and code came, or a bounded wait ends (the clock
  // stepping on): long when the frame is awaited, short when it must not
  // come.
  std::vector<frame> Exchange(int fd, const std::string& bytes, uint16_t protocol, int code, bool awaited = true) {
    if (!bytes.empty()) {
      EXPECT_EQ(static_cast<ssize_t>(bytes.size()), send(fd, bytes.data(), bytes.size(), 0));
    }
    std::string wire;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(awaited ? 20 : 3);
    while (std::chrono::steady_clock::now() < end) {
      char buf[4096];
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n > 0) wire.append(buf, static_cast<size_t>(n));
      if (Find(Parse(wire), protocol, code)) break;
      rtos::advance(1);
    }
    return Parse(wire);
  }
  static const frame* Find(const std::vector<frame>& frames, uint16_t protocol, int code) {
    for (const frame& f : frames)
      if (f.protocol == protocol && Code(f) == code) return &f;
    return nullptr;
  }
  // LCP both ways; the controller's Challenge that follows.
  frame OpenLcp(int fd) {
    auto frames = Exchange(fd, Frame(PPP_PROTOCOL_LCP, Packet(1, 1, Bytes({0x02, 0x06, 0, 0, 0, 0}))),
                           PPP_PROTOCOL_LCP, 1);
    const frame* request = Find(frames, PPP_PROTOCOL_LCP, 1);
    EXPECT_NE(nullptr, request) << "no Configure-Request";
    if (!request) return frame{};
    frames = Exchange(fd, Frame(PPP_PROTOCOL_LCP, Packet(2, Id(*request), Data(*request))), PPP_PROTOCOL_CHAP, 1);
    const frame* challenge = Find(frames, PPP_PROTOCOL_CHAP, 1);
    EXPECT_NE(nullptr, challenge) << "no Challenge";
    return challenge ? *challenge : frame{};
  }
  // The answer to an SNMP request in a frame of protocol 0xC1, if any.
  bool SnmpAnswered(int fd, bool awaited) {
    return Find(Exchange(fd, Frame(PPP_PROTOCOL_SNMP, GetSysDescr()), PPP_PROTOCOL_SNMP, 0x30, awaited),
                PPP_PROTOCOL_SNMP, 0x30) != nullptr;
  }

  // LCP, CHAP and IPCP up to the exchange of IP datagrams; the
  // controller's own address.
  uint32_t BringUp(int fd, uint32_t peer) {
    const frame challenge = OpenLcp(fd);
    EXPECT_EQ(1, Code(challenge));
    const bool success = Find(Exchange(fd, Frame(PPP_PROTOCOL_CHAP, ChapResponse(challenge)), PPP_PROTOCOL_CHAP, 3),
                              PPP_PROTOCOL_CHAP, 3) != nullptr;
    EXPECT_TRUE(success) << "no Success";
    auto frames = Exchange(fd, Frame(PPP_PROTOCOL_IPCP, Packet(1, 1, Bytes({3, 6}) + U32(peer))), PPP_PROTOCOL_IPCP, 1);
    const frame* request = Find(frames, PPP_PROTOCOL_IPCP, 1);
    EXPECT_NE(nullptr, request) << "no IPCP Configure-Request";
    if (!request || Data(*request).size() < 6) return 0;
    Exchange(fd, Frame(PPP_PROTOCOL_IPCP, Packet(2, Id(*request), Data(*request))), PPP_PROTOCOL_IPCP, 2, false);
    return Get32(Data(*request), 2);
  }

  std::vector<int> fds_;
  trace_capture trace_;
};

// BER of a tag and its content, the length in its long form when needed.
std::string Tlv(int tag, const std::string& content) {
  const size_t n = content.size();
  std::string length = n < 0x80 ? Bytes({static_cast<int>(n)}) : Bytes({0x82}) + U16(static_cast<uint32_t>(n));
  return Bytes({tag}) + length + content;
}

// An SNMPv1 GetRequest of exactly `size` bytes whose names are full of
// 0x7E bytes (sub-identifier 126), so that most of its frame is escaped.
std::string FlagFilledGet(int request_id, size_t size) {
  const std::string prefix = Bytes({0x2B, 6, 1, 4, 1, 0x89, 0x36});  // 1.3.6.1.4.1.1206
  const std::string header = Tlv(0x02, Bytes({0})) + Tlv(0x04, "fernly");
  const std::string fields = Tlv(0x02, Bytes({request_id})) + Tlv(0x02, Bytes({0})) + Tlv(0x02, Bytes({0}));
  // Outer, PDU and varbind-list lengths in their long forms.
  const size_t fixed = 4 + header.size() + 4 + fields.size() + 4;
  size_t left = size - fixed;
  std::string varbinds;
  while (left > 0) {
    const size_t vb = left >= 46 + 8 ? 46 : left;  // 46: a name of 40 sub-identifiers
    varbinds += Tlv(0x30, Tlv(0x06, prefix + std::string(vb - 6 - prefix.size(), '\x7E')) + Bytes({0x05, 0x00}));
    left -= vb;
  }
  const std::string list = Bytes({0x30, 0x82}) + U16(static_cast<uint32_t>(varbinds.size())) + varbinds;
  const std::string pdu = Bytes({0xA0, 0x82}) + U16(static_cast<uint32_t>(fields.size() + list.size())) + fields + list;
  const std::string body = header + pdu;
  return Bytes({0x30, 0x82}) + U16(static_cast<uint32_t>(body.size())) + body;
}

TEST_F(PppTcpControllerTest, ANewConnectionNegotiatesAndAuthenticatesAfresh) {
  BootWithPppOnEthernet();

  // The first peer logs in and is served.
  const int first = Connect();
  const frame challenge = OpenLcp(first);
  ASSERT_EQ(1, Code(challenge));
  const std::string response = ChapResponse(challenge);
  ASSERT_TRUE(Find(Exchange(first, Frame(PPP_PROTOCOL_CHAP, response), PPP_PROTOCOL_CHAP, 3), PPP_PROTOCOL_CHAP, 3))
      << "no Success";
  EXPECT_TRUE(SnmpAnswered(first, true));
  close(first);
  fds_.clear();
  rtos::advance(100);

  // The second peer is not served on that login, and the first peer's
  // response, sent again, does not log it in.
  const int second = Connect();
  EXPECT_FALSE(SnmpAnswered(second, false));
  auto frames = Exchange(second, Frame(PPP_PROTOCOL_CHAP, response), PPP_PROTOCOL_CHAP, 3, false);
  EXPECT_EQ(nullptr, Find(frames, PPP_PROTOCOL_CHAP, 3)) << "the former peer's response was taken";
  EXPECT_FALSE(SnmpAnswered(second, false));

  // Its own negotiation brings a challenge of its own, and its answer logs
  // it in.
  const frame fresh = OpenLcp(second);
  ASSERT_EQ(1, Code(fresh));
  EXPECT_NE(Data(challenge), Data(fresh));
  ASSERT_TRUE(Find(Exchange(second, Frame(PPP_PROTOCOL_CHAP, ChapResponse(fresh)), PPP_PROTOCOL_CHAP, 3),
                   PPP_PROTOCOL_CHAP, 3))
      << "no Success";
  EXPECT_TRUE(SnmpAnswered(second, true));
}

// A datagram of 1500 bytes, the most the link takes, reaches the agent
// however much of its frame is escaped, and its answer of the same length
// comes back in one frame.
TEST_F(PppTcpControllerTest, ADatagramOfTheLinksMtuIsAnswered) {
  BootWithPppOnEthernet();
  const int fd = Connect();
  const uint32_t peer = IP_ADDRESS(10, 0, 0, 9);
  const uint32_t local = BringUp(fd, peer);
  ASSERT_NE(0u, local);
  // The dispatch threads see the link up at their next poll.
  rtos::advance(2);

  const std::string get = FlagFilledGet(0x55, 1500 - 20 - 8);
  const std::string datagram = Udp(peer, 5000, local, 161, get);
  ASSERT_EQ(1500u, datagram.size());
  const std::string wire = Frame(PPP_PROTOCOL_IP, datagram);
  ASSERT_GT(wire.size(), 2400u) << "most of the frame escaped";

  // The answer: the request's varbinds, noSuchName at the first.
  std::string expected = get;
  const size_t pdu = 4 + 3 + 8;
  expected[pdu] = static_cast<char>(0xA2);
  expected[pdu + 4 + 3 + 2] = 2;
  expected[pdu + 4 + 3 + 3 + 2] = 1;
  std::string answer;
  for (const frame& f : Exchange(fd, wire, PPP_PROTOCOL_IP, 0x45)) {
    if (f.protocol != PPP_PROTOCOL_IP || f.payload.size() < 28) continue;
    EXPECT_TRUE(f.fcs_ok);
    EXPECT_EQ(local, Get32(f.payload, 12));
    EXPECT_EQ(peer, Get32(f.payload, 16));
    EXPECT_EQ(5000, Get16(f.payload, 22));
    answer = f.payload.substr(28);
  }
  EXPECT_EQ(Hex(expected), Hex(answer));
}

}  // namespace
