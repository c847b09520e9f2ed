// Fuzz target: the bytes a PPP peer sends on the CCP port, through the
// deframer, the negotiation machines, authentication and the link's IP
// instance to the agent (the unit tests' PPP fixture). The first byte:
//   bit 0  the link is brought up first (LCP, CHAP, IPCP as a peer does);
//   bit 1  the rest is a list of frames given a good FCS here, each a
//          length (u16), a protocol (u16) and its payload; else the rest
//          is raw line bytes.
// Every input starts from a link reset to its initial state. The bytes go
// through the deframer on one kept thread as the worker takes them off its
// queue, without the queue, the worker's wake-up and its timer for each
// byte; what the link sends is taken in whole frames (the UART model, a
// byte and an interrupt at a time, is not what this target is about).
// Those cost most of the time per input.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "comm/tests/ppp_fixture.h"
#include "frame/fuzz/fuzz_thread.h"
#include "frame/trace/trace.h"

namespace {

std::string g_sent;
fuzz_thread g_thread;

int take_frame(const uint8_t* frame, uint32_t length) {
  g_sent.append(reinterpret_cast<const char*>(frame), length);
  return 1;
}

class Harness : public pt::PppTest {
 public:
  void TestBody() override {}
  void Start() {
    SetUp();
    CreateAgent(true);
    {
      rtos::cpu_scope s;
      ppp_set_port_hooks(link_, nullptr, nullptr, take_frame);
    }
    g_thread.start();
  }
  // The bytes as the worker takes them from its queue (on the kept thread).
  void Give(const std::string& bytes) {
    ppp_receive_bytes(link_, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
  }
  // What an input negotiated goes too: a link reset keeps the options the
  // last peer asked for (its authentication protocol among them), which
  // would fail the next bring-up.
  void Reset() {
    lcp_state_machine(link_, LCP_RTR);
    snmp_ppp_set_chap(agent_.get(), true);
    const uint8_t local[4] = {192, 168, 1, 20}, peer[4] = {10, 0, 0, 1};
    nx_ppp_ip_address_set(link_, local, peer);
    link_->frame_index = 0;
    link_->skipping = 0;
    Give("\x7E\x7E");
    g_sent.clear();
  }
  // A link reset to its initial state must come up again: a bring-up that
  // fails is a finding (and its failures would pile up in the test result).
  void Up() {
    BringUp();
    if (HasFailure()) {
      std::fprintf(stderr, "the link did not come up after a reset\n");
      std::abort();
    }
  }
  // The peer's side of the bring-up, without the line.
  std::vector<pt::frame> Exchange(const std::string& bytes) override {
    g_sent.clear();
    Give(bytes);
    return pt::Parse(g_sent);
  }
};

Harness* g_harness;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  trace_set_sink([](int, const char*) {});
  g_harness = new Harness;
  g_harness->Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string line;
  if (data[0] & 2) {
    for (size_t at = 1; at + 4 <= size;) {
      size_t n = static_cast<size_t>(data[at]) << 8 | data[at + 1];
      const uint16_t protocol = static_cast<uint16_t>(data[at + 2] << 8 | data[at + 3]);
      at += 4;
      n = std::min(n, size - at);
      line += pt::Frame(protocol, std::string(reinterpret_cast<const char*>(data + at), n));
      at += n;
    }
  } else {
    line.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  }
  g_thread.run([&] {
    g_harness->Reset();
    if (data[0] & 1) g_harness->Up();
    g_harness->Give(line);
  });
  rtos::advance(2);
  g_sent.clear();
  return 0;
}
