// Fuzz target: the SNMP-over-TCP byte stream as the TCP server hands it to
// the Ethernet link, cut into SNMP messages by their BER SEQUENCE header.
// The input is a list of segments: a byte (bits 0-1 the connection it came
// on, bit 2: the link's idle limit runs out first, bit 3: a bare stream piece
// the link assembles itself, not the connection's own assembly as the TCP
// server cuts it), a length (u16, at most
// the server's 1536-byte segment) and the bytes. Whatever arrives, only
// whole SEQUENCEs of at most the agent's buffer may be delivered.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "comm/ethernet/ethernet_link.h"
#include "database/fuzz/fuzz_database.h"
#include "frame/fuzz/fuzz_thread.h"
#include "rtos_host.h"

namespace {

fuzz_thread* g_worker;

constexpr uint32_t kSegment = 1536;  // the TCP server's segment buffer
ethernet_link* g_link;
snmp_agent* g_agent;
int g_sockets[3];
ethernet_assembly g_connections[3];  // each connection's, as the TCP server keeps them

// A delivered message must be one whole SEQUENCE.
void check(ethernet_link*, const uint8_t* m, uint32_t length) {
  if (length < 2 || m[0] != 0x30) std::abort();
  uint64_t content = m[1];
  uint32_t header = 2;
  if (m[1] & 0x80) {
    const uint32_t n = m[1] & 0x7F;
    if (length < 2 + n) std::abort();
    content = 0;
    for (uint32_t i = 0; i < n; ++i) {
      if (content > ETHERNET_CONTENT_MAX) std::abort();
      content = content << 8 | m[2 + i];
    }
    header += n;
  }
  if (content > ETHERNET_CONTENT_MAX || header + content != length) std::abort();
}

void drain() {
  while (ethernet_receive_step(g_link, TX_NO_WAIT)) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_database_start(1u << 20);
  g_agent = new snmp_agent();
  g_link = new ethernet_link();
  rtos::run_in_thread([] {
    // No stack pool: no receive thread; the target runs the receive steps.
    ethernet_create(g_link, "SNMP OVER ethernet", nullptr, g_agent, ETHERNET_PRIORITY, nullptr, nullptr, nullptr);
    g_link->deliver = check;
  });
  g_worker = new fuzz_thread;
  g_worker->start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_worker->run([&] {
    for (size_t at = 0; at + 3 <= size;) {
      const uint8_t how = data[at];
      size_t n = std::min<size_t>(static_cast<size_t>(data[at + 1]) << 8 | data[at + 2], kSegment);
      at += 3;
      n = std::min(n, size - at);
      ethernet_peer from;
      from.channel = &g_sockets[(how & 3) % 3];
      from.generation = how & 3;
      from.address = 0x7F000001;
      from.port = static_cast<uint16_t>(5000 + (how & 3));
      if (how & 4) g_link->idle = ETHERNET_IDLE_LIMIT;
      if (how & 8) {
        ethernet_stream_receive(g_link, data + at, static_cast<uint32_t>(n), from);
      } else {
        ethernet_assembly& a = g_connections[(how & 3) % 3];
        for (size_t i = 0; i < n; ++i) {
          const ethernet_assembled result = ethernet_assemble(&a, data[at + i]);
          if (result == ETHERNET_NOT_SNMP) {
            // The server closes the connection; the next one starts afresh.
            ethernet_assembly_reset(&a);
            break;
          }
          if (result == ETHERNET_COMPLETE) {
            ethernet_message_receive(g_link, a.message, a.message_length, from, TX_NO_WAIT);
            drain();
          }
        }
      }
      at += n;
      drain();
      if (how & 4) ethernet_receive_step(g_link, TX_NO_WAIT);
    }
    drain();
    // The next input starts on a fresh connection with nothing part-way.
    ethernet_assembly_reset(&g_link->assembly);
    for (ethernet_assembly& a : g_connections) ethernet_assembly_reset(&a);
    g_link->source = ethernet_peer{};
    g_link->idle = 0;
  });
  return 0;
}
