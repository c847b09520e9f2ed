// Fuzz target: what a modem answers to the controller's AT commands. The
// first byte picks the modem:
//   bit 3 set: the dial-up modem's responses on its serial port (the rest,
//              fed as bit 0-2 + 1 bytes per poll of its driver);
//   else:      the cellular modem's command port, the rest being the packets
//              it sends, separated by 0x00 (an empty packet: nothing came in
//              time); bits 0-2 pick the jobs run in turn (1 the identity
//              query, 2 the activation, which needs the query first, 4 the
//              signal poll), bit 4 makes the modem unreachable.
// The command port is a stand-in telnet client that hands out the packets.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "comm/modem/modem.h"
#include "comm/modem/modem_driver.h"
#include "comm/modem/modem_task.h"
#include "comm/ntcip_endpoint.h"
#include "database/fuzz/fuzz_database.h"
#include "frame/fuzz/fuzz_thread.h"
#include "frame/console/telnet_client.h"
#include "rtos_host.h"

namespace {

fuzz_thread* g_worker;

const uint8_t* g_at;
const uint8_t* g_end;
bool g_reachable;

}  // namespace

// The modem's command port: the packets of the input, one per receive.
CTelnetClient::CTelnetClient(NX_IP* ip, NX_PACKET_POOL* pool) : m_pIp(ip), m_pPool(pool) {}
CTelnetClient::~CTelnetClient() = default;
int CTelnetClient::Create() { return 1; }
int CTelnetClient::Connect(uint32_t, uint32_t) {
  if (!g_reachable || m_byState == STATE_CONNECTED) return 0;
  m_byState = STATE_CONNECTED;
  return 1;
}
int CTelnetClient::Disconnect() {
  m_byState = STATE_DISCONNECTED;
  return 1;
}
int CTelnetClient::Receive(uint8_t* buffer, uint32_t size, uint32_t* bytes, uint32_t) {
  if (m_byState != STATE_CONNECTED || g_at >= g_end) return 0;
  const uint8_t* stop = static_cast<const uint8_t*>(std::memchr(g_at, 0, static_cast<size_t>(g_end - g_at)));
  if (!stop) stop = g_end;
  const uint32_t n = static_cast<uint32_t>(stop - g_at);
  std::memcpy(buffer, g_at, std::min(n, size));
  *bytes = std::min(n, size);
  g_at = stop < g_end ? stop + 1 : g_end;
  return n ? 1 : 0;
}
int CTelnetClient::Send(const void*, uint32_t) { return m_byState == STATE_CONNECTED; }
int CTelnetClient::Delete() { return 1; }

namespace {

CModemTask* g_task;

void check_text(const char* text, size_t size) {
  if (!std::memchr(text, 0, size)) std::abort();
}

void cellular(uint8_t jobs) {
  g_reachable = !(jobs & 0x10);
  if (jobs & 3) {
    const int r = g_task->QueryModem();
    check_text(g_task->Model(), 35);
    check_text(g_task->Esn(), 36);
    check_text(g_task->Phone(), 30);
    if (r == CModemTask::DONE && g_task->Carrier() > 7) std::abort();
  }
  if (jobs & 2) g_task->Activate();
  if (jobs & 4) {
    // A reading is the modem's negative dBm figure, never a wrapped one.
    if (g_task->PollSignal() == CModemTask::DONE && g_task->Signal() >= 0) std::abort();
  }
}

void dialup(uint8_t how) {
  CModemDriver_Dialup driver;
  // The laptop port: no endpoint or serial glue to borrow, only responses.
  driver.Open(CModem::TYPE_EXTERNAL, COMM_PORT_LAPTOP, CModem::EXTERNAL_INIT);
  const size_t chunk = (how & 7) + 1u;
  for (int quiet = 0; quiet < 3;) {
    if (g_at >= g_end) ++quiet;
    for (size_t i = 0; i < chunk && g_at < g_end; ++i) driver.FeedByte(*g_at++);
    driver.Service();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_database_start(2u << 20);
  rtos::run_in_thread([] { g_task = new CModemTask(nullptr, nullptr, nullptr); });
  g_worker = new fuzz_thread;
  g_worker->start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  g_at = data + 1;
  g_end = data + size;
  g_worker->run([&] {
    if (data[0] & 8)
      dialup(data[0]);
    else
      cellular(data[0]);
  });
  return 0;
}
