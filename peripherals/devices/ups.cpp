/*
 * Drives an uninterruptible power supply on the AUX serial port in several dialects and mirrors
 * its state into the database, the power-supply table, bus messages and traps. Create picks the
 * dialect subclass by type id; Open then registers a table row, claims the port and attains its
 * driver. Each Poll feeds waiting bytes to the subclass's ParseReply, runs EvaluateStatus when a
 * reply completed, sends the next query in a rotating phase and counts silent polls toward a comm
 * error. EvaluateStatus compares status bits with m_byReported so most errors and traps are raised
 * once per change rather than on every poll. The destructor releases the driver and, while the
 * tables are live, restores the port defaults and drops the row.
 */
#include "peripherals/devices/ups.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "database/database.h"
#include "database/objects.h"
#include "frame/bus/post_office.h"
#include "frame/bus/subscriber.h"
#include "frame/serial/serial_driver.h"
#include "frame/trace/trace.h"
#include "peripherals/devices/can_peripheral.h"
#include "peripherals/pdb.h"
#include "peripherals/peripheral_hooks.h"
#include "peripherals/power_supply_table.h"

namespace {

struct ups_name {
  uint16_t type;
  const char* name;
};
// NameOfType and TypeOfName search this table in both directions; an id or name not listed gives
// nullptr or 0.
const ups_name kNames[] = {
    {20, "UPS POWERCOM"},         {21, "UPS MINUTEMAN"}, {22, "UPS CLARY"},
    {23, "UPS ALPHA FXM SERIES"}, {24, "UPS ALPHA 3500"}, {25, "UPS TRIPP LITE"},
};

constexpr uint8_t kProtocolDefault = 2;
constexpr uint32_t kSpeedDefault = 9600;
constexpr uint8_t kPortReinit = 4;
constexpr uint8_t kPowerTypeUps = 5;
// Written as both the AC voltage and the supply's voltage when the UPS goes back to AC power.
constexpr uint16_t kUnitVolts = 12000;
// Bytes taken in one poll: far more than a UPS sends between polls; a port
// that never runs dry cannot hold the task.
constexpr uint32_t kBytesPerPoll = 4096;
const char* const kPass = "POWER SUPPLY PASS";

}  // namespace

CUninterruptiblePowerSupply::CUninterruptiblePowerSupply(uint16_t type_id) : CPeripheral(CLASS_CODE, type_id) {}

CUninterruptiblePowerSupply::~CUninterruptiblePowerSupply() {
  if (m_pDriver) {
    peripheral_release_driver(AUX_PORT, this);
    m_pDriver = nullptr;
  }
  // Dropped at a second start: the database and the power-supply table are
  // the old kernel's.
  if (!peripheral_tables_live()) return;
  // The port reinit request is written last, after the protocol, flow control and speed it applies
  // to.
  pdb::set_nv(nv::quorCommConfigProtocol(AUX_INDEX), kProtocolDefault);
  pdb::set_nv(nv::quorCommConfigFlowControl(AUX_INDEX), 0);
  pdb::set_nv(nv::rs232PortInSpeed(AUX_INDEX), kSpeedDefault);
  pdb::set_nv(nv::quorCommPortReinit, kPortReinit);
  g_power_supply_table.UnRegisterPowerSupply(&m_wPsId);
}

const char* CUninterruptiblePowerSupply::NameOfType(uint16_t type_id) {
  for (const ups_name& n : kNames)
    if (n.type == type_id) return n.name;
  return nullptr;
}

uint16_t CUninterruptiblePowerSupply::TypeOfName(const char* name) {
  if (!name) return 0;
  for (const ups_name& n : kNames)
    if (std::strcmp(n.name, name) == 0) return n.type;
  return 0;
}

CPeripheral* CUninterruptiblePowerSupply::Create(const pl_record& record) {
  CPeripheral::ParseParameters(record.parameters);
  CUninterruptiblePowerSupply* ups = nullptr;
  switch (record.type_id) {
    case TYPE_POWERCOM:
      ups = new (std::nothrow) powercom_ups(record.type_id);
      break;
    case TYPE_MINUTEMAN:
      ups = new (std::nothrow) minuteman_ups(record.type_id);
      break;
    case TYPE_CLARY:
      ups = new (std::nothrow) clary_ups(record.type_id);
      break;
    case TYPE_ALPHA_FXM:
    // Both Alpha types share one dialect class.
    case TYPE_ALPHA_3500:
      ups = new (std::nothrow) alpha_ups(record.type_id);
      break;
    case TYPE_TRIPP:
      ups = new (std::nothrow) tripp_ups(record.type_id);
      break;
    default:
      return nullptr;
  }
  if (!ups) return nullptr;
  ups->m_wPollInterval = 10;
  // Starts the countdown somewhere from 0 to 9 within the poll interval of 10.
  ups->m_wPollCountdown = static_cast<uint16_t>(std::rand() % 10);
  ups->m_wConfigSlot = record.slot;
  ups->m_byFromDatabase = 1;
  // Open returns 0 only when the port claim is refused. A busy driver still returns 1, so the UPS
  // stays enabled in INIT_ERROR with no driver, and Poll then returns at once.
  if (!ups->Open()) {
    delete ups;
    return nullptr;
  }
  ups->SetEnabled(1);
  return ups;
}

// With speed_before_flow the speed is always written; otherwise a speed of 0 leaves the stored
// speed unchanged. For example, WritePort(p, f, 0, false) sets only protocol and flow control.
void CUninterruptiblePowerSupply::WritePort(uint8_t protocol, uint8_t flow, uint32_t speed, bool speed_before_flow) {
  pdb::set_nv(nv::quorCommConfigProtocol(AUX_INDEX), protocol);
  if (speed_before_flow) {
    pdb::set_nv(nv::rs232PortInSpeed(AUX_INDEX), speed);
    pdb::set_nv(nv::quorCommConfigFlowControl(AUX_INDEX), flow);
  } else {
    pdb::set_nv(nv::quorCommConfigFlowControl(AUX_INDEX), flow);
    if (speed) pdb::set_nv(nv::rs232PortInSpeed(AUX_INDEX), speed);
  }
}

int CUninterruptiblePowerSupply::Open() {
  const char* name = NameOfType(m_wTypeId);
  // A failed registration only warns; m_wPsId is still used for every later table call.
  if (!g_power_supply_table.RegisterPowerSupply(&m_wPsId, name, "PASS", kPowerTypeUps))
    monitor_printf("warning unable to register %s in ps table\n", name ? name : "");

  if (!peripheral_claim_aux_port()) {
    m_byState = PERIPHERAL_INIT_ERROR;
    return 0;
  }
  m_pDriver = peripheral_attain_driver(AUX_PORT, this);
  if (!m_pDriver) {
    // Another owner holds the AUX port: the UPS can never answer, so say so
    // on its row rather than wait in READING for replies that cannot come.
    monitor_printf("UPS %s: AUX port in use\n", name ? name : "");
    g_power_supply_table.SetPowerSupplyError(m_wPsId, 3, "CONFIGURATION ERROR");
    m_byState = PERIPHERAL_INIT_ERROR;
    return 1;
  }
  m_byState = PERIPHERAL_READING;
  // Discards bytes already waiting, up to kBytesPerPoll, so the first Poll does not parse data
  // that arrived before any query.
  FlushInput();
  return 1;
}

void CUninterruptiblePowerSupply::FlushInput() {
  if (!m_pDriver) return;
  uint32_t byte = 0;
  for (uint32_t n = 0; n < kBytesPerPoll && m_pDriver->ReadByte(&byte); ++n) {
  }
}

int CUninterruptiblePowerSupply::ReadReplies() {
  if (!m_pDriver) return 0;
  int complete = 0;
  uint32_t byte = 0;
  // Returns 1 when any byte completed a reply, even if later bytes start a new partial one.
  for (uint32_t n = 0; n < kBytesPerPoll && m_pDriver->ReadByte(&byte); ++n)
    if (ParseReply(static_cast<uint8_t>(byte)) == 1) complete = 1;
  return complete;
}

void CUninterruptiblePowerSupply::Put(uint8_t byte) {
  if (m_pDriver) m_pDriver->PutTxByte(byte);
}

void CUninterruptiblePowerSupply::PutString(const char* text) {
  if (!m_pDriver || !text) return;
  for (; *text; ++text)
    if (!m_pDriver->PutTxByte(static_cast<uint8_t>(*text))) return;
}

void CUninterruptiblePowerSupply::PutBytes(const uint8_t* bytes, uint32_t n) {
  if (!m_pDriver) return;
  for (uint32_t i = 0; i < n; ++i)
    if (!m_pDriver->PutTxByte(bytes[i])) return;
}

void CUninterruptiblePowerSupply::Poll() {
  if (!m_pDriver) return;
  if (ReadReplies() == 1) {
    m_bySilence = 0;
    m_byState = PERIPHERAL_VALID;
    EvaluateStatus();
  }
  // The query uses the phase before it advances. Phase 2 becomes 3, 3 becomes 1, and any other
  // value becomes 2, so from 1 the queries run 1, 2, 3, 1, 2, 3.
  SendQuery(m_byPhase, m_wTypeId);
  m_byPhase = m_byPhase == 2 ? 3 : m_byPhase == 3 ? 1 : 2;
  // A completed reply resets the count to 0 just above, and this poll raises it to 1. After
  // SILENCE_LIMIT silent polls the state turns to COMM_ERROR once. The count is then parked at
  // SILENCE_LIMIT + 1, so the warning does not repeat until a reply resets it.
  if (m_bySilence < SILENCE_LIMIT) {
    ++m_bySilence;
  } else if (m_bySilence == SILENCE_LIMIT) {
    monitor_printf_debug("Warning: UPS Comm Timeout %d\n", m_wTypeId);
    m_bySilence = SILENCE_LIMIT + 1;
    m_byState = PERIPHERAL_COMM_ERROR;
  }
}

void CUninterruptiblePowerSupply::EvaluateStatus() {
  CPowerSupplyTable& table = g_power_supply_table;
  // The move to battery is detected from the stored power source, not from m_byReported, so it
  // fires once per change of source.
  if (m_dwStatus & UPS_ON_BATTERY) {
    if (pdb::get_v(vol::powerSource) != SOURCE_BATTERY) {
      monitor_printf_debug("Warning: UPS running on Battery\n");
      m_byReported |= UPS_REPORTED_BATTERY;
      pdb::set_v(vol::powerSource, SOURCE_BATTERY);
      pdb::set_v(vol::lineVolts, 0);
      table.SetACVoltage(0);
      table.SetPowerSupplyError(m_wPsId, 3, "POWER SUPPLY FAIL");
      table.SetPowerSupplyVoltage(m_wPsId, 0);
      g_post_office.Publish(MSG_UPS_ON_BATTERY);
      power_send_trap(TRAP_ON_BATTERY);
    }
  } else if (pdb::get_v(vol::powerSource) != SOURCE_AC) {
    monitor_printf_debug("UPS is running off AC Power\n");
    pdb::set_v(vol::powerSource, SOURCE_AC);
    pdb::set_v(vol::lineVolts, 120);
    table.SetACVoltage(kUnitVolts);
    table.ClearPowerSupplyError(m_wPsId, kPass);
    table.SetPowerSupplyVoltage(m_wPsId, kUnitVolts);
    // Returning to AC clears the battery bit but leaves the other reported bits as they are.
    m_byReported &= static_cast<uint8_t>(~UPS_REPORTED_BATTERY);
    g_post_office.Publish(MSG_UPS_ON_AC);
    power_send_trap(TRAP_ON_AC);
  }

  if (m_dwStatus & UPS_BATTERY_LOW) {
    monitor_printf_debug("Warning: UPS Battery Low\n");
    if (!(m_byReported & UPS_REPORTED_LOW)) {
      // The low-battery trap goes out only while on battery, but the table error and reported bit
      // are set either way. The monitor line repeats on every evaluation.
      if (pdb::get_v(vol::powerSource) == SOURCE_BATTERY) power_send_trap(TRAP_BATTERY_LOW);
      table.SetPowerSupplyError(m_wPsId, 4, "LOW BATTERY");
      m_byReported |= UPS_REPORTED_LOW;
    }
  } else if (m_byReported & UPS_REPORTED_LOW) {
    m_byReported &= static_cast<uint8_t>(~UPS_REPORTED_LOW);
    table.ClearPowerSupplyError(m_wPsId, kPass);
  }

  if (m_dwStatus & UPS_BOOST_TRIM) monitor_printf_debug("Warning: UPS AC Boost or Trim\n");

  if (m_dwStatus & UPS_OVERLOAD) {
    if (!(m_byReported & UPS_REPORTED_OVERLOAD)) {
      monitor_printf_debug("Warning: UPS Overloaded\n");
      m_byReported |= UPS_REPORTED_OVERLOAD;
      table.SetPowerSupplyError(m_wPsId, 5, "OVERLOAD");
      power_send_trap(TRAP_OVERLOAD);
    }
  } else if (m_byReported & UPS_REPORTED_OVERLOAD) {
    m_byReported &= static_cast<uint8_t>(~UPS_REPORTED_OVERLOAD);
    table.ClearPowerSupplyError(m_wPsId, kPass);
    power_send_trap(TRAP_OVERLOAD_CLEARED);
  }

  if (m_dwStatus & UPS_BAD_BATTERY) {
    if (!(m_byReported & UPS_REPORTED_BAD)) {
      monitor_printf_debug("Warning: UPS Battery Bad\n");
      m_byReported |= UPS_REPORTED_BAD;
      table.SetPowerSupplyError(m_wPsId, 4, "BAD BATTERY");
    }
  } else if (m_byReported & UPS_REPORTED_BAD) {
    m_byReported &= static_cast<uint8_t>(~UPS_REPORTED_BAD);
    table.ClearPowerSupplyError(m_wPsId, kPass);
  }

  // No reported bit guards this, so the error is written on every evaluation while the bit is set
  // and nothing here clears it.
  if (m_dwStatus & UPS_BREAKER_OPEN) {
    monitor_printf_debug("Warning: UPS Battery Breaker Open\n");
    table.SetPowerSupplyError(m_wPsId, 4, "BATTERY BREAKER");
  }
  if (m_dwStatus & UPS_TEST_CYCLE) monitor_printf_debug("Warning: UPS in test Cycle\n");

  // The ready flags are consumed here, so each reading is written to the database and table only
  // once.
  if (m_dwStatus & UPS_BATTERY_VOLTS_READY) {
    pdb::set_v(vol::signVolts, static_cast<uint16_t>(m_dwBatteryVoltage));
    m_dwStatus &= ~static_cast<uint32_t>(UPS_BATTERY_VOLTS_READY);
    table.SetPowerSupplyVoltage(m_wPsId, static_cast<uint16_t>(m_dwBatteryVoltage));
  }
  if (m_dwStatus & UPS_LINE_VOLTS_READY) {
    pdb::set_v(vol::lineVolts, m_byLineVoltage);
    m_dwStatus &= ~static_cast<uint32_t>(UPS_LINE_VOLTS_READY);
    table.SetPowerSupplyVoltage(m_wPsId, static_cast<uint16_t>(m_dwBatteryVoltage));
  }
}
