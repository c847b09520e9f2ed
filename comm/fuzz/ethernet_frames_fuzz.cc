// Fuzz target: Ethernet frames arriving on the board's wire, through the
// EMAC and MAL models, the MAC layer's receive ring and the driver to an IP
// instance with ARP, ICMP, UDP (a socket on 161) and TCP; and each frame,
// arriving or sent, through the wire's filter of what crosses to its far
// end. The first byte: bit 0 addresses every frame to the board's MAC, bit 1
// to broadcast; the rest is a list of frames, each a length (u16) and its
// bytes. Frames sent back must be whole frames, and once an input is served
// the MAC's receive ring is full again and no packet of its pool is lost.
// The instance lives for the whole run (a new one per input costs a
// thread): what it learnt (its ARP cache, reassembly) stays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "board_host.h"
#include "board_io.h"
#include "comm/comm_services.h"
#include "comm/ethernet/emac.h"
#include "comm/ethernet/emac_driver.h"
#include "comm/tests/comm_fixture.h"
#include "ethernet_wire.h"
#include "frame/board/interrupt.h"
#include "frame/trace/trace.h"

namespace {

constexpr uint8_t kOwnMac[6] = {0x02, 0x05, 0xAC, 0x12, 0x34, 0x56};
constexpr uint32_t kOwnIp = IP_ADDRESS(10, 0, 2, 15);
constexpr uint32_t kFar = IP_ADDRESS(10, 0, 2, 2);

class Harness : public ct::CommTest {
 public:
  void TestBody() override {}
  void Start() {
    SetUp();
    interrupt_power_on();
    board::reset(board::board_config());
    board_install_external_vector(&Interrupt::DispatchWithInterruptsOff);
    rtos::cpu_scope s;
    nx_packet_pool_create(&pool_, "frames", 1500, board_memory(board::PACKET_MEMORY_BASE, 0x8000), 0x8000);
  }
  void Open() {
    {
      rtos::cpu_scope s;
      emac_power_on();
      emac_driver_reset();
      emac_install(board::ETHERNET_MEMORY_BASE);
      emac_set_mac_address(kOwnMac);
      emac_set_link_mode(100, 100, 0);
      ip_ = NX_IP{};
      nx_ip_create(&ip_, "NetX IP Instance 0", kOwnIp, 0xFFFFFF00, &pool_, emac_driver_entry, stack_.data(),
                   stack_.size(), 1);
      nx_arp_enable(&ip_, arp_.data(), arp_.size());
      nx_icmp_enable(&ip_);
      nx_udp_enable(&ip_);
      nx_tcp_enable(&ip_);
    }
    // The driver's initialise makes the link carry the datagrams: before
    // the socket, which would otherwise put the instance on host sockets.
    rtos::settle();
    {
      rtos::cpu_scope s;
      udp_ = NX_UDP_SOCKET{};
      nx_udp_socket_create(&ip_, &udp_, "snmp", 0, 0, 128, 8);
      nx_udp_socket_bind(&udp_, 161, NX_NO_WAIT);
    }
    rtos::settle();
  }
  // What the socket received is read; the receive ring is full again.
  ULONG Drain() {
    rtos::settle();
    rtos::cpu_scope s;
    for (NX_PACKET* p = nullptr; nx_udp_socket_receive(&udp_, &p, NX_NO_WAIT) == NX_SUCCESS;) nx_packet_release(p);
    return emac_packet_pool() ? emac_packet_pool()->nx_packet_pool_available : 0;
  }
  NX_PACKET_POOL pool_{};

 private:
  NX_IP ip_{};
  NX_UDP_SOCKET udp_{};
  std::vector<uint8_t> stack_ = std::vector<uint8_t>(4096), arp_ = std::vector<uint8_t>(1024);
};

Harness* g_harness;
ULONG g_enet_free;
const std::vector<uint16_t> kAnswering = {161};

void check_sent() {
  for (const std::vector<uint8_t>& f : board::emac().take_sent()) {
    if (f.size() < 14 || f.size() > EMAC_MAX_FRAME) std::abort();
    board::wire_crosses(f.data(), f.size(), kFar, kAnswering);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  trace_set_sink([](int, const char*) {});
  g_harness = new Harness;
  g_harness->Start();
  g_harness->Open();
  g_enet_free = g_harness->Drain();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  for (size_t at = 1; at + 2 <= size;) {
    size_t n = static_cast<size_t>(data[at]) << 8 | data[at + 1];
    at += 2;
    n = std::min(n, size - at);
    std::vector<uint8_t> frame(data + at, data + at + n);
    at += n;
    if (frame.size() >= 6 && (data[0] & 3)) {
      if (data[0] & 1)
        std::copy(kOwnMac, kOwnMac + 6, frame.begin());
      else
        std::fill(frame.begin(), frame.begin() + 6, 0xFF);
    }
    board::wire_crosses(frame.data(), frame.size(), kFar, kAnswering);
    board::emac().receive(frame.data(), frame.size());
    rtos::settle();
    check_sent();
  }
  if (g_harness->Drain() != g_enet_free) std::abort();
  check_sent();
  return 0;
}
