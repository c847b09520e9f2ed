/*
 * Keeps the controller's global time in step with one SNTP server through a single global client.
 * sntp_install_services gives sntp_start and sntp_step to the communication task. sntp_start
 * rebuilds the client, opens its UDP socket and aims it at the server on port 123. Each sntp_step
 * calls Poll, which counts down steps, sends a request when the countdown is spent, and then
 * always reads one waiting datagram. A reply that answers the last request and passes Trusted
 * moves globalTime by the measured offset. The client keeps its last request and last server reply
 * so that the next reply can be matched to the request and repeats refused.
 */
#include "comm/sntp/sntp_client.h"

#include <cstdlib>
#include <cstring>

#include "comm/comm_services.h"
#include "comm/comm_task.h"
#include "comm/network.h"
#include "database/database.h"
#include "database/objects.h"
#include "frame/trace/trace.h"

CSNTP_Client g_sntp_client;

namespace {

constexpr uint8_t kRequestHeader = 0x1B;  // leap 0, version 3, client
// Set once the short first interval is in place; sntp_start clears it, so a restart goes back to
// that first interval.
bool g_first_poll_done = false;


// Turns Unix seconds into an NTP timestamp by adding the 1900 epoch offset, and fills the fraction
// with a random value. Two requests sent in the same second then still differ, which lets
// Trusted's exact originate match tell them apart.
ntp_timestamp stamp(uint32_t t) {
  return {t + NTP_UNIX_OFFSET, static_cast<uint32_t>(std::rand()) + SNTP_FRACTION_BASE};
}

}  // namespace

void CSNTP_Client::CreateSocket(NX_IP* ip, uint8_t** cursor, NX_PACKET_POOL* pool) {
  udp_client_initialize(&m_Udp, ip, cursor, pool);
}

void CSNTP_Client::Start(uint8_t mode, uint32_t server) {
  m_byMode = mode;
  m_uServer = server;
  udp_client_configure(&m_Udp, NTP_PORT, server, NTP_PORT);
}

void CSNTP_Client::SetPollInterval(uint32_t steps) {
  m_uPollInterval = steps;
  m_uCountdown = steps;
}

// With an interval of 30, thirty calls count down from 30 to 0 and the 31st sends, so requests go
// out interval + 1 calls apart. The reply check runs on every call, not only after a send.
int CSNTP_Client::Poll() {
  if (m_byMode != SNTP_MODE_UNICAST) return 0;
  if (m_uCountdown > 0) {
    --m_uCountdown;
  } else {
    SendRequest(db_global_time());
    m_uCountdown = m_uPollInterval;
  }
  return ProcessReply();
}

void CSNTP_Client::SendRequest(uint32_t t) {
  ntp_packet request{};
  request.li_vn_mode = kRequestHeader;
  request.transmit = stamp(t);
  request.originate = request.transmit;
  uint8_t wire[NTP_WIRE_SIZE];
  ntp_encode(request, wire);
  udp_client_send_data(&m_Udp, wire, sizeof wire);
  // Kept after sending so that Trusted can require the reply's originate to equal this transmit
  // timestamp in both fields.
  m_LastRequest = request;
}

int CSNTP_Client::ProcessReply() {
  // Taken before the socket is read; its seconds serve as the arrival time t4.
  const ntp_timestamp arrival = stamp(db_global_time());
  uint8_t wire[NTP_WIRE_SIZE] = {};
  const uint32_t got = udp_client_receive_data(&m_Udp, wire, sizeof wire, NX_NO_WAIT);
  ntp_packet reply{};
  // A reply shorter than the message would leave its timestamps unread.
  if (got == 0) return 0;
  if (!ntp_decode(wire, got, &reply) || reply.mode() != NTP_MODE_SERVER) {
    ++m_uRefused;
    return 0;
  }

  int result = 0;
  if (Trusted(reply)) {
    const uint32_t t1 = reply.originate.seconds;
    const uint32_t t2 = reply.receive.seconds;
    const uint32_t t3 = reply.transmit.seconds;
    const uint32_t t4 = arrival.seconds;
    // Signed 32-bit differences, summed wide so the sum cannot overflow.
    const int64_t offset = (int64_t{static_cast<int32_t>(t2 - t1)} + static_cast<int32_t>(t3 - t4)) / 2;
    const int64_t delay = int64_t{static_cast<int32_t>(t4 - t1)} - static_cast<int32_t>(t3 - t2);
    m_iTripDelay = static_cast<int32_t>(delay);
    monitor_printf_debug(
        "NTP response_rec: %d sec, response_origin: %d sec, response_transmit: %d sec, dest: %d sec\n",
        static_cast<int>(t2), static_cast<int>(t1), static_cast<int>(t3), static_cast<int>(t4));
    monitor_printf_debug("NTP Clock Offset:%d sec,  Trip Delay: %d sec\n", static_cast<int>(offset),
                         static_cast<int>(m_iTripDelay));
    // The offset already allows for the path: half the trip is in it.
    const uint32_t now = db_global_time();
    // The offset is added to the present time, not to the arrival time. A negative offset wraps
    // through uint32_t and so subtracts.
    const uint32_t corrected = now + static_cast<uint32_t>(static_cast<int32_t>(offset));
    if (CDataBase* d = g_pDataBase)
      d->SetTimeValue(nv::globalTime.offset, nv::globalTime.width, corrected, d->mib_nv, DB_GLOBAL_TIME | DB_NOTIFY);
    result = 1;
  } else {
    ++m_uRefused;
  }
  // Stored for every decoded server-mode reply, trusted or not, so a repeat of any of them fails
  // the transmit comparison in Trusted.
  m_LastReply = reply;
  return result;
}

// A server reply the clock may follow: an answer to the last request, not
// seen before, from a server that is synchronised and not sending a
// kiss-o'-death, with the seconds of every timestamp the offset takes.
bool CSNTP_Client::Trusted(const ntp_packet& reply) const {
  return reply.leap() != NTP_LEAP_UNSYNCHRONISED && reply.stratum != NTP_STRATUM_KISS &&
         !(reply.transmit == m_LastReply.transmit) && reply.originate == m_LastRequest.transmit &&
         !reply.originate.zero() && reply.receive.seconds != 0 && reply.transmit.seconds != 0;
}

void sntp_step() {
  if (!g_first_poll_done) {
    g_sntp_client.SetPollInterval(SNTP_FIRST_INTERVAL);
    g_first_poll_done = true;
  }
  if (g_sntp_client.Poll()) {
    uint32_t minutes = 0;
    if (CDataBase* d = g_pDataBase)
      minutes = d->GetValue(nv::quorNTPPollTime.offset, nv::quorNTPPollTime.width, d->mib_nv, 0);
    // Without a database, minutes stays 0, so the interval and countdown become 0 and a request
    // goes out on every poll.
    g_sntp_client.SetPollInterval(minutes * COMM_STEPS_PER_MINUTE);
  }
}

int sntp_start(NX_IP* ip, uint32_t server) {
  g_first_poll_done = false;
  g_sntp_client = CSNTP_Client{};  // nothing of a former start is kept
  g_sntp_client.CreateSocket(ip, nullptr, &g_netx_pool);
  g_sntp_client.Start(SNTP_MODE_UNICAST, server);
  return 1;
}

void sntp_install_services() {
  comm_services s = comm_get_services();
  s.sntp_start = sntp_start;
  s.sntp_step = sntp_step;
  comm_set_services(s);
}
