/*
 * Sends AT commands to a dial-up modem and reads its replies. Each command borrows the serial port
 * through CModem::RequestAccess and hands it back through ReleaseAccess, which binds the port's
 * NTCIP endpoint again. Serial modem events become post-office messages, and a disconnect is kept
 * as a flag for TakeDisconnect. In the dial-up driver, reply bytes reach a ring buffer through the
 * serial-glue callbacks with interrupts masked. Service reads that buffer: it sends the init
 * string, waits for the numeric OK and then watches for caller-ID lines.
 */
#include "comm/modem/modem_driver.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "comm/modem/modem.h"
#include "comm/ntcip_endpoint.h"
#include "comm/ports.h"
#include "comm/ppp/serial_glue.h"
#include "database/database.h"
#include "database/objects.h"
#include "frame/bus/post_office.h"
#include "frame/os/interrupts_masked.h"
#include "frame/serial/ring_buffer.h"
#include "frame/serial/serial_driver.h"
#include "frame/trace/trace.h"
#include "tx_api.h"

namespace {

constexpr char kOk[] = "\r0\r";  // numeric result "OK"
constexpr char kCallerId[] = "NMBR = ";
// 7, the prefix without its terminator; ParseResponse has matched the prefix once its count
// reaches this.
constexpr uint8_t kCallerIdLength = sizeof kCallerId - 1;
// OnEvent drops every event while the driver's protocol holds this value.
constexpr uint8_t kProtocolIgnoringEvents = 18;

// Same names as CModem's endpoint table; null for any other port, such as the laptop port.
const char* endpoint_name(uint8_t port, bool ppp) {
  switch (port) {
    case COMM_PORT_CCP:
      return ppp ? "ccp_ppp" : "ccp_pmpp";
    case COMM_PORT_AUX:
      return ppp ? "aux_ppp" : "aux_pmpp";
    case COMM_PORT_MODEM:
      return ppp ? "modem_ppp" : "modem_pmpp";
    default:
      return nullptr;
  }
}

// The serial glue calls these with the driver pointer from the glue_modem record that Open
// registers.
void glue_feed(void* driver, uint8_t byte) { static_cast<CModemDriver*>(driver)->FeedByte(byte); }
bool glue_high(void* driver) { return static_cast<CModemDriver*>(driver)->IsBufferHigh(); }

// The length comes from strlen and the write carries DB_NOTIFY; without a database nothing is
// written.
void set_string(const db_object& o, const char* text) {
  if (CDataBase* d = g_pDataBase)
    d->SetString(o.offset, o.width, text, static_cast<uint32_t>(std::strlen(text)), d->mib_nv, DB_NOTIFY);
}

}  // namespace

// No pattern yet; Initialize sets the OK pattern when it sends the init string.
CModemDriver::CModemDriver() { string_matcher_init(&m_Matcher, nullptr); }

CModemDriver::~CModemDriver() = default;

void CModemDriver::Dial(const char* number) {
  char text[64];
  // A null number dials the prefix alone; a number longer than 58 characters is cut to fit the
  // 64-byte buffer.
  std::snprintf(text, sizeof text, "ATDTW%s", number ? number : "");
  SendString(text, true);
}

void CModemDriver::Escape() { SendString("+++", false); }

void CModemDriver::HangUp() { SendString("ATH0", true); }

// The port is borrowed for this one string and handed back at once, so NTCIP traffic gets it back
// between commands. A null text sends only the CR, when one is asked for.
bool CModemDriver::SendString(const char* text, bool add_cr) {
  if (!CModem::RequestAccess(this)) {
    // The endpoints were unbound without getting the driver: give them back
    // their port, or the link would stay dead until the next command.
    if (m_byProtocol >= 1 && m_byProtocol <= 5) ReleaseAccess(this);
    return false;
  }
  for (const char* p = text; p && *p; ++p) {
    m_pSerial->PutTxByte(static_cast<uint8_t>(*p));
    monitor_printf_debug("%c", *p);
  }
  if (add_cr) m_pSerial->PutTxByte('\r');
  monitor_printf_debug("\n");
  ReleaseAccess(this);
  return true;
}

// The serial driver calls this with the context registered in Open. A disconnect sets
// m_byDisconnectDue, which CModem::Poll consumes through TakeDisconnect.
void CModemDriver::OnEvent(void* context, uint32_t event) {
  CModemDriver* d = static_cast<CModemDriver*>(context);
  if (!d || d->m_byProtocol == kProtocolIgnoringEvents) return;
  switch (event) {
    case MODEM_EVENT_RING:
      monitor_printf_debug("ring\n");
      g_post_office.Publish(MSG_MODEM_RING);
      break;
    case MODEM_EVENT_CONNECT:
      monitor_printf_debug("connect\n");
      d->m_byConnected = 1;
      g_post_office.Publish(MSG_MODEM_CONNECT);
      break;
    case MODEM_EVENT_DISCONNECT:
      monitor_printf_debug("disconnect\n");
      g_post_office.Publish(MSG_MODEM_DISCONNECT);
      d->m_byDisconnectDue = 1;
      d->m_byConnected = 0;
      break;
    default:
      monitor_printf_debug("other\n");
      break;
  }
}

bool CModemDriver::TakeDisconnect() {
  // The flag is read and cleared with interrupts masked, so a disconnect set between the two steps
  // is not lost.
  interrupts_masked masked;
  const bool due = m_byDisconnectDue != 0;
  m_byDisconnectDue = 0;
  return due;
}

// The serial driver goes back first, then the endpoint is bound again by protocol: 1 binds none, 2
// and 3 bind pmpp, and 4 and 5 bind ppp. For example, protocol 4 on AUX binds "aux_ppp" to AUX.
// Protocol 0 or any other value gives false.
bool CModemDriver::ReleaseAccess(CModemDriver* d) {
  if (!d) return false;
  if (d->m_pSerial) ReleaseDriver(d->m_byPort);
  d->m_pSerial = nullptr;
  switch (d->m_byProtocol) {
    case 0:
      return false;
    case 1:
      return true;
    case 2:
    case 3:
      CNTCIP::Configure(endpoint_name(d->m_byPort, false), d->m_byPort);
      return true;
    case 4:
    case 5:
      CNTCIP::Configure(endpoint_name(d->m_byPort, true), d->m_byPort);
      return true;
    default:
      monitor_printf("CModemDriver::ReleaseAccess: error protocol %d\n", d->m_byProtocol);
      return false;
  }
}

// ---------------------------------------------------------------- dial-up

CModemDriver_Dialup::~CModemDriver_Dialup() {
  // An earlier run's links belonged to its kernel; this start sets them up
  // afresh. The port driver lives on: it forgets this modem either way.
  if (!CPeripheral::Abandoning()) {
    CNTCIP::ReleaseModemLink(this);
    if (m_byPort == GLUE_PORT_CCP || m_byPort == GLUE_PORT_AUX || m_byPort == GLUE_PORT_MODEM)
      serial_glue_link_modem(m_byPort, nullptr);
  }
  // The serial driver drops its callback so it stops calling into this driver.
  if (m_pEventSource) m_pEventSource->SetModemCallback(nullptr, nullptr);
  delete m_pResponses;
  m_pResponses = nullptr;
}

bool CModemDriver_Dialup::Open(uint16_t type, uint8_t port, const char* init) {
  // The buffer is made before the port check, and FeedByte and NextResponse check for it.
  m_pResponses = new (std::nothrow) CRingBuffer(RESPONSE_SIZE);
  m_byInitState = STATE_INIT_DUE;
  m_wType = type;
  if (port != COMM_PORT_CCP && port != COMM_PORT_AUX && port != COMM_PORT_MODEM && port != COMM_PORT_LAPTOP)
    return false;
  m_byPort = port;
  CNTCIP::LinkExternalModem(port, this);
  // The laptop port has no serial-glue link, so replies do not reach the ring buffer through the
  // glue.
  if (port != COMM_PORT_LAPTOP) {
    const glue_modem record = {this, glue_feed, glue_high};
    serial_glue_link_modem(port, &record);
  }
  if (CModem::RequestAccess(this)) {
    uint32_t b = 0;
    // Bytes already waiting are read and thrown away before the event callback is set.
    while (m_pSerial->ReadByte(&b)) {
    }
    m_pSerial->SetModemCallback(this, OnEvent);
    m_pEventSource = m_pSerial;
  }
  // Called even when RequestAccess failed, so the port's endpoint is bound again.
  ReleaseAccess(this);
  // The links above stay in place; only the init string is missing.
  if (!init) return false;
  std::snprintf(m_szInit, sizeof m_szInit, "%s", init);
  return true;
}

void CModemDriver_Dialup::Service() { Initialize(); }

void CModemDriver_Dialup::OnDisconnect() {
  Escape();
  // The calling thread sleeps ESCAPE_GUARD ticks between the escape and the hang-up.
  tx_thread_sleep(ESCAPE_GUARD);
  HangUp();
}

void CModemDriver_Dialup::FeedByte(uint8_t byte) {
  interrupts_masked masked;
  if (m_pResponses) m_pResponses->Put(byte);
}

bool CModemDriver_Dialup::IsBufferHigh() {
  interrupts_masked masked;
  // High at three quarters full: with a 256-byte buffer, from 192 bytes on.
  return m_pResponses && m_pResponses->Count() * 4u >= m_pResponses->Size() * 3u;
}

bool CModemDriver_Dialup::NextResponse(uint8_t* byte) {
  interrupts_masked masked;
  return m_pResponses && m_pResponses->Get(byte);
}

// Each call is one step of the init state machine, made once per poll.
void CModemDriver_Dialup::Initialize() {
  uint8_t b = 0;
  switch (m_byInitState) {
    case STATE_INIT_DUE:
      SendString(m_szInit, false);
      string_matcher_init(&m_Matcher, kOk);
      m_byInitState = STATE_WAITING;
      m_byAttempts = 0;
      break;
    case STATE_WAITING:
      // A silent modem gets its init string again on the next poll.
      if (m_byAttempts++ >= INIT_WAIT) m_byInitState = STATE_INIT_DUE;
      while (NextResponse(&b)) {
        monitor_printf_debug("%c", b);
        string_matcher_feed(&m_Matcher, b);
        if (m_Matcher.m_byMatched) {
          monitor_printf_debug("\nInitialized %s\n", CModem::TypeName(m_wType));
          m_byInitState = STATE_READY;
          // Bytes after the OK stay in the buffer for the READY state on the next poll.
          break;
        }
      }
      break;
    case STATE_READY:
      while (NextResponse(&b)) {
        monitor_printf_debug("%c", b);
        ParseResponse(b);
      }
      break;
    default:
      break;
  }
}

// Matches "NMBR = " byte by byte, then collects the number up to CR. For "NMBR = 123\r": 'N' sets
// the count to 1, and each next prefix byte raises it until it reaches 7; '1', '2' and '3' are
// stored, and CR ends the number. A byte that breaks the prefix sends the count back to 0.
void CModemDriver_Dialup::ParseResponse(uint8_t byte) {
  if (byte == 'N') {
    m_byMatch = 1;
    return;
  }
  if (m_byMatch < kCallerIdLength) {
    m_byMatch = (m_byMatch > 0 && byte == static_cast<uint8_t>(kCallerId[m_byMatch])) ? m_byMatch + 1 : 0;
    m_byNumberLength = 0;
    m_byOverlong = 0;
    return;
  }
  if (byte != '\r') {
    // The number area holds 11 characters; a longer number is not stored
    // cut short as if it were the caller's.
    if (m_byNumberLength < NUMBER_SIZE)
      m_szNumber[m_byNumberLength++] = static_cast<char>(byte);
    else
      m_byOverlong = 1;
    return;
  }
  // The terminator goes right after the stored characters, and the matcher starts over.
  m_szNumber[m_byNumberLength] = 0;
  m_byMatch = 0;
  if (m_byOverlong) {
    monitor_printf_debug("Caller ID too long\n");
    return;
  }
  if (CDataBase* d = g_pDataBase) {
    // The time and a fixed "UNKNOWN" name are written together with the number.
    d->SetValue(nv::quorCallerIDTime.offset, nv::quorCallerIDTime.width, db_global_time(), d->mib_nv, DB_NOTIFY);
    set_string(nv::quorCallerIDName, "UNKNOWN");
    set_string(nv::quorCallerIDNumber, m_szNumber);
  }
  monitor_printf_debug("Caller ID:%s\n", m_szNumber);
}
