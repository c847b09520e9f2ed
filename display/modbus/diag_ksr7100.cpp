/*
 * Drives pixel diagnostics for one face of display modules reached through a module bus and a CAN
 * line driver. Open registers result tables with the diagnostics index registrar and opens the
 * frames behind them. HandlePacket turns bus packets into CAN frames, board identification and
 * test completion. Tick, on each call and under the diagnostics lock, counts down configuration
 * requests, moves a running pixel test on and refreshes the per-module tables. StartPixelTest arms
 * the countdowns, and FinishPixelTest reads the EPLD response registers and stores the results
 * table. The line helpers map the description's module rows onto bus lines, splitting rows when
 * one holds more modules than a line takes.
 */
#include "display/modbus/diag_ksr7100.h"

#include <cstdio>
#include <cstring>

#include "board_io.h"
#include "database/database.h"
#include "database/objects.h"
#include "display/core/bus.h"
#include "display/core/face.h"
#include "display/driver/display_driver.h"
#include "display/driver/module_type.h"
#include "display/driver/q5_display_driver.h"
#include "display/message/db_read.h"
#include "display/modbus/bus_ksr7100.h"
#include "display/modbus/diag_registrar.h"
#include "display/modbus/module_bus_frame.h"
#include "display/modbus/packet.h"
#include "display/task/display.h"
#include "frame/can/can_db_driver.h"
#include "frame/can/can_packet.h"
#include "frame/os/interrupts_masked.h"
#include "frame/os/os.h"
#include "frame/trace/trace.h"

// Hooks set elsewhere: HandlePacket passes reprogramming replies and laptop stream bytes through
// them when the matching pointer is set, and drops them otherwise.
module_link_services g_module_link_services;

namespace {

// Slot value for a frame the registrar does not hold; every StoreTable call in this file is
// skipped for a frame whose slot has it.
constexpr uint32_t kNoSlot = diag_index_registrar::NO_SLOT;

// Module types 90, 114 and 125 form the gen4 set; for these GetEffectiveModuleType reports the
// module's gen4_subtype instead of its type.
bool is_gen4(uint32_t type) { return type == 90 || type == 114 || type == 125; }

// Linear search of a short brace list, e.g. in(21, {11, 21}) is true; an empty list gives false.
bool in(uint32_t v, std::initializer_list<uint32_t> set) {
  for (uint32_t s : set)
    if (s == v) return true;
  return false;
}

// Both ends are included: between(0x4FF, 0x300, 0x4FF) is true.
bool between(uint32_t v, uint32_t low, uint32_t high) { return v >= low && v <= high; }

// Writes the text without its terminator (length from strlen) and asks for change notification;
// with no database nothing is written.
void set_vol_text(const db_object& o, const char* text) {
  if (g_pDataBase)
    g_pDataBase->SetString(o.offset, 4, text, static_cast<uint32_t>(std::strlen(text)), g_pDataBase->mib_v,
                           DB_NOTIFY);
}

// Colour code of a result table by the frame depth.
uint8_t result_colour_code(uint8_t depth) {
  // Depth 1 gives 1, 2 gives 3, 3 gives 4; depth 0 or anything above 3 falls back to 2.
  switch (depth) {
    case 1: return 1;
    case 2: return 3;
    case 3: return 4;
    default: return 2;
  }
}

// Titles of the seven tables each face registers in Open; entry i pairs with
// kDisplayTableKinds[i].
const char* const kDisplayTables[7] = {
    "Current Display with Errors",  "Page 1 - Display with Errors", "Page 2 - Display with Errors",
    "Page 3 - Display with Errors", "Page 4 - Display with Errors", "Page 5 - Display with Errors",
    "Page 6 - Display with Errors",
};
// The current display is kind 8 and pages 1 to 6 take kinds 2 to 7; kinds 9 to 13 go to the frames
// Open keeps.
const uint8_t kDisplayTableKinds[7] = {8, 2, 3, 4, 5, 6, 7};

using masked = interrupts_masked;

}  // namespace

// Every slot starts empty so Close, Tick and the clear methods skip frames never registered, and
// m_pResults points at the results frame even before the first Open.
diag_ksr7100::diag_ksr7100() {
  for (uint32_t& s : m_dwSlots) s = kNoSlot;
  m_pResults = &m_Frames[FRAME_RESULTS];
}

// The qualified call runs this class's Close, releasing frames and registrar entries before the
// object goes.
diag_ksr7100::~diag_ksr7100() { diag_ksr7100::Close(); }

// ------------------------------------------------------------------ shared

uint8_t& diag_ksr7100::SecondStreamActive() {
  // Returns a reference so callers can write the flag: an injected pointer wins, then the display
  // task's field, and the object's own byte only when there is no display task.
  if (m_pSecondStreamActive) return *m_pSecondStreamActive;
  return g_pDisplay ? g_pDisplay->m_bySecondStreamActive : m_bySecondStreamOwn;
}

// Same choice of storage as SecondStreamActive; IdentifyDistributionBoard compares and writes this
// byte to decide whether the link rate must be sent again.
uint8_t& diag_ksr7100::ModuleInfoC() {
  if (m_pModuleInfoC) return *m_pModuleInfoC;
  return g_pDisplay ? g_pDisplay->m_byModuleInfoC : m_byModuleInfoCOwn;
}

// Tick ends result collection after this many lines; an injected count function is used when set.
uint8_t diag_ksr7100::SignLineCount() { return m_pLineCount ? m_pLineCount() : CQ5DisplayDriver::LineCount(); }

// With two response words each line has two 32-bit EPLD response registers (stride 8 instead of
// 4), and the CAN identifier ranges in HandlePacket widen.
bool diag_ksr7100::TwoResponseWords() const { return m_pDescription && m_pDescription->two_response_words; }

// Without a bus the bytes are dropped, so callers need not test m_pBus first.
void diag_ksr7100::SendToBus(const uint8_t* bytes, uint32_t n) {
  if (m_pBus) m_pBus->Write(bytes, n);
}

// Forgets per-line response words and presence bytes; done on Open and on both result clears so a
// new test starts from zeros.
void diag_ksr7100::ClearLineState() {
  std::memset(m_dwResponse, 0, sizeof m_dwResponse);
  std::memset(m_byPresence, 0, sizeof m_byPresence);
}

// ------------------------------------------------------------------ lines

uint32_t diag_ksr7100::ModulesPerLine() const {
  // Falls back to LINE_POSITIONS when there is no description or it gives zero; 15-wide modules
  // take a third of the count, e.g. 12 becomes 4.
  if (!m_pDescription || !m_pDescription->modules_per_line) return LINE_POSITIONS;
  const uint32_t n = m_pDescription->modules_per_line;
  return m_pDescription->module_width == 15 ? n / 3 : n;
}

// Once any row holds more modules than one line takes, LineCount, LineRow and LineFirstColumn
// treat every row as two lines; at most nine rows are looked at, as in LineModules and
// RecordIndex.
bool diag_ksr7100::SplitLines() const {
  if (!m_pDescription) return false;
  const uint32_t per = ModulesPerLine();
  for (uint32_t r = 0; r < m_pDescription->module_rows && r < 9; ++r)
    if (m_pDescription->modules_per_row[r] > per) return true;
  return false;
}

// With splitting, 3 rows give 6 lines even if only one row overflows.
uint32_t diag_ksr7100::LineCount() const {
  if (!m_pDescription) return 0;
  const uint32_t rows = m_pDescription->module_rows;
  return SplitLines() ? rows * 2 : rows;
}

uint32_t diag_ksr7100::LineRow(uint32_t line) const { return SplitLines() ? line / 2 : line; }

// The odd line of a split row starts at column ModulesPerLine, the even one at 0.
uint32_t diag_ksr7100::LineFirstColumn(uint32_t line) const {
  return SplitLines() && line % 2 ? ModulesPerLine() : 0;
}

// With 8 modules per line, a row of 11 gives 8 on its even line and 3 on its odd one; a row of 5
// gives 5 and 0. Lines past LINES or rows past the description give 0.
uint32_t diag_ksr7100::LineModules(uint32_t line) const {
  if (!m_pDescription || line >= LINES) return 0;
  const uint32_t row = LineRow(line);
  if (row >= m_pDescription->module_rows || row >= 9) return 0;
  const uint32_t n = m_pDescription->modules_per_row[row];
  const uint32_t per = ModulesPerLine();
  if (!SplitLines()) return n;
  if (line % 2 == 0) return n < per ? n : per;
  return n > per ? n - per : 0;
}

// ModuleCount() is the out-of-range answer; otherwise the index is the column plus the modules of
// all earlier rows, e.g. rows of 4 and 6 put column 2 of row 1 at index 6.
uint32_t diag_ksr7100::RecordIndex(uint32_t column, uint32_t row) const {
  const uint32_t none = ModuleCount();
  if (!m_pDescription || row >= m_pDescription->module_rows || row >= 9) return none;
  if (column >= m_pDescription->modules_per_row[row]) return none;
  uint32_t index = column;
  for (uint32_t r = 0; r < row; ++r) index += m_pDescription->modules_per_row[r];
  return index < none ? index : none;
}

// ------------------------------------------------------------------ open, close

bool diag_ksr7100::Open(disp::face* f) {
  // Whether the aux frame exists is fixed here until the next Open, though Tick and
  // ClearAuxResults read the setting again before storing it.
  const bool realtime = nv_value(nv::quorEnableRealTimePixelDiagnostics) != 0;
  // The module records keep the frames they are opened with.
  m_pResults = &m_Frames[FRAME_RESULTS];
  m_pAuxResults = realtime ? &m_Frames[FRAME_AUX] : nullptr;
  // The frame pointers are set before the base Open, so they hold even when it fails; a missing
  // description also fails the open.
  if (!diagnostics::Open(f) || !m_pDescription) return false;
  const disp::face_description& d = *m_pDescription;
  ClearLineState();

  diag_index_registrar& reg = g_diag_index_registrar;
  // Registrar face numbers are one more than the description's, so face 0 registers as 1.
  const uint8_t face_value = static_cast<uint8_t>(d.face_number + 1);
  // The seven display tables get a throwaway slot: this class never stores a frame in them.
  for (uint32_t i = 0; i < 7; ++i) {
    uint32_t unused = kNoSlot;
    reg.Register(face_value, kDisplayTables[i], d.height, d.width, d.colour_code == 1 ? 1 : 2,
                 kDisplayTableKinds[i], unused);
  }
  const uint8_t colour = result_colour_code(d.depth);
  // The results frame covers every pixel of the face at its colour depth; its slot receives the
  // table in FinishPixelTest and ClearResults.
  m_Frames[FRAME_RESULTS].Open(d.height, d.width, 0, d.depth);
  reg.Register(face_value, "Pixel Test Errors", d.height, d.width, colour, 9, m_dwSlots[FRAME_RESULTS]);
  // Without real-time diagnostics the aux frame stays closed and its slot empty.
  if (realtime) {
    m_Frames[FRAME_AUX].Open(d.height, d.width, 0, d.depth);
    reg.Register(face_value, "Real Time Pixel Errors", d.height, d.width, colour, 10, m_dwSlots[FRAME_AUX]);
  }
  // Module class 4 gets three tables with one cell per module, kinds 11 to 13, depth 15 and colour
  // code 2.
  if (d.module_class == 4) {
    static const char* const kTitles[3] = {"Module Input Voltage 1", "Module Input Voltage 2",
                                           "Module Temperature (C)"};
    // Grid size in modules: a 64-pixel-high face of 16-pixel-high modules gives 4 rows.
    const uint16_t h = static_cast<uint16_t>(d.height / d.module_height);
    const uint16_t w = static_cast<uint16_t>(d.width / d.module_width);
    for (uint32_t k = 0; k < 3; ++k) {
      m_Frames[FRAME_VOLTAGE1 + k].Open(h, w, 0, 15);
      reg.Register(face_value, kTitles[k], h, w, 2, static_cast<uint8_t>(11 + k), m_dwSlots[FRAME_VOLTAGE1 + k]);
    }
  }
  // A countdown of 1 lets the next Tick send a configuration request at once instead of after a
  // full period.
  m_wConfigCountdown = 1;
  // Restarting the driver's count means the template packet goes out only after more than
  // CONFIGURATION_UNANSWERED fresh requests.
  if (can_db_driver* drv = module_line_driver()) drv->m_configurationRequests = 0;
  m_wStepCountdown = 0;
  // A face opened again (a new configuration) starts without a test.
  m_wTestCountdown = 0;
  // Leaves quick-test collection mode and drops any change flag raised before this configuration.
  m_byCollecting = 0;
  m_dwStatus &= ~STATUS_CHANGED;
  return true;
}

bool diag_ksr7100::Close() {
  // If the base class refuses to close, frames and slots stay as they were.
  if (!diagnostics::Close()) return false;
  // Clears every registrar entry, the display tables included, not only the slots this object
  // records.
  g_diag_index_registrar.ClearAll();
  // Closing every frame and emptying each slot makes later Tick and clear calls skip StoreTable.
  for (uint32_t k = 0; k < FRAMES; ++k) {
    m_Frames[k].Close();
    m_dwSlots[k] = kNoSlot;
  }
  return true;
}

// ------------------------------------------------------------------ packets

bool diag_ksr7100::HandlePacket(disp::packet* p) {
  // A packet needs its kind byte plus at least one more; shorter ones are ignored.
  if (!p || p->length < 2) return false;
  const uint8_t* data = p->data;
  const uint8_t kind = data[0];
  can_db_driver* drv = module_line_driver();

  // 11-bit CAN frames: four header bytes, then up to 8 data bytes; a longer payload is cut to 8.
  if (kind == module_bus::KIND_CAN11) {
    if (p->length < 4) return false;
    can_packet f;
    // Bits 10 to 3 come from data[2], bits 2 to 0 from the top three bits of data[3]; e.g. 0x06
    // and 0x40 give 0x32.
    f.id = static_cast<uint32_t>(data[2]) << 3 | data[3] >> 5;
    f.flags = CAN_FLAG_DATA;
    const uint32_t n = p->length - 4;
    f.length = static_cast<uint8_t>(n > 8 ? 8 : n);
    std::memcpy(f.data, data + 4, f.length);
    // The channel is the high nibble of data[1]; the handlers below take it one lower, so channel
    // 1 is index 0.
    f.channel = data[1] >> 4;
    const bool two = TwoResponseWords();
    // 0x32 goes to the reprogram hook, 0xAA is dropped, 0x300 to 0x4FF (0x6FF with two response
    // words) carries pixel errors, 0x500 to 0x5FF (0x700 to 0x7FF) module replies; other
    // identifiers are ignored.
    if (f.id == 0x32) {
      if (g_module_link_services.reprogram_response)
        g_module_link_services.reprogram_response(f.channel - 1u, 0x32, f.length, f.data);
    } else if (f.id == 0xAA) {
      // Ignored.
    } else if (between(f.id, 0x300, two ? 0x6FF : 0x4FF)) {
      DecodePixelErrors(f.channel - 1u, f.id, f.length, f.data);
    } else if (between(f.id, two ? 0x700 : 0x500, two ? 0x7FF : 0x5FF)) {
      ProcessModuleReply(f);
    }
    return false;
  }
  if (kind == module_bus::KIND_CAN29) {
    if (p->length < 6) return false;
    can_packet f;
    // Bits 28 to 21 from data[2], 20 to 18 from the top three bits of data[3], 17 to 15 from its
    // low three, 14 to 7 from data[4], 6 to 0 from the top seven bits of data[5]; bits 4 and 3 of
    // data[3] and bit 0 of data[5] are dropped.
    f.id = static_cast<uint32_t>(data[2]) << 21 | (data[3] & 0xE0u) << 13 | (data[3] & 0x07u) << 15 |
           static_cast<uint32_t>(data[4]) << 7 | data[5] >> 1;
    f.flags = CAN_FLAG_DATA;
    const uint32_t n = p->length - 6;
    f.length = static_cast<uint8_t>(n > 8 ? 8 : n);
    std::memcpy(f.data, data + 6, f.length);
    f.channel = data[1] >> 4;
    if (drv) drv->DispatchToNodes(f);
    return false;
  }
  switch (module_bus::kind_of(kind)) {
    case module_bus::KIND_IDENTIFY:
      IdentifyDistributionBoard(*p);
      break;
    case module_bus::KIND_RESET:
      monitor_printf("db reset!\n");
      break;
    case module_bus::KIND_TEST_DONE:
      HandleTestDone(*p);
      break;
    case module_bus::KIND_STREAM_DRIVER:
      if (drv) {
        // Each payload byte is pushed separately, with interrupts masked for that one push.
        for (uint32_t i = 0; i < p->PayloadLength(); ++i) {
          // Taken by the display task: the push must not be cut in half.
          masked m;
          drv->InStreamRing().Push(p->Payload()[i]);
        }
      }
      break;
    // Laptop stream bytes go out one at a time through the hook.
    case module_bus::KIND_STREAM_LAPTOP:
      if (g_module_link_services.laptop_put_byte)
        for (uint32_t i = 0; i < p->PayloadLength(); ++i) g_module_link_services.laptop_put_byte(p->Payload()[i]);
      break;
    default:
      break;
  }
  return false;
}

// ------------------------------------------------------------------ board

void diag_ksr7100::IdentifyDistributionBoard(const disp::packet& p) {
  // Only two sizes are accepted: a 5-byte packet with length byte 3 or a 6-byte one with length
  // byte 4.
  const uint8_t length_byte = p.LengthByte();
  if (!((p.length == 5 && length_byte == 3) || (p.length == 6 && length_byte == 4))) return;
  const uint8_t* payload = p.Payload();
  // The top two bits of the kind byte name the sender: 0x40 gives board 0, 0x80 board 1; 0x00 and
  // 0xC0 give -1 and 2 and are rejected, as is a first payload byte other than 0.
  const int sender = (p.Kind() >> 6) - 1;
  if (payload[0] != 0 || (sender != 0 && sender != 1)) return;

  // Any valid answer restarts both unanswered-configuration counts, marks both boards identified
  // and raises the change flag read by TakeChangeFlag.
  if (can_db_driver* drv = module_line_driver()) drv->m_configurationRequests = 0;
  m_wUnansweredConfig = 0;
  m_BoardInfo[0].state = m_BoardInfo[1].state = disp::info::IDENTIFIED;
  m_dwStatus |= STATUS_CHANGED;
  // Only the first record takes code, name and kind; the revision goes in the slot of the sending
  // board.
  disp::info& board = m_BoardInfo[0];
  const uint8_t revision = payload[1];
  const uint8_t code = payload[2];
  board.revision[sender] = revision;
  board.code = code;
  const char* const kCanDist = "KB61937 - CAN DIST BOARD";
  const char* const kMpscDist = "KB70254 - MPSC DIST BRD";
  // Codes 1 and 28 are stored as 28, 2 as 18, 36 as 30; an unknown code keeps its value and
  // previous name but gets KIND_NONE.
  switch (code) {
    case 1:
    case 28:
      board.code = 28;
      board.name = kCanDist;
      board.kind = disp::info::KIND_DISTRIBUTION;
      SecondStreamActive() = 0;
      ModuleInfoC() = 28;
      break;
    case 2:
      board.code = 18;
      board.name = kMpscDist;
      board.kind = disp::info::KIND_DISTRIBUTION;
      break;
    // Revision 10 or 11 gives the CAN board name, anything else the MPSC one.
    case 18:
      board.name = revision == 10 || revision == 11 ? kCanDist : kMpscDist;
      board.kind = disp::info::KIND_DISTRIBUTION;
      break;
    case 27:
      board.name = "PX9356148 - HCB DIST BRD";
      board.kind = disp::info::KIND_DISTRIBUTION;
      // The second stream is switched on first because SetModuleBaud sends the rate frame only
      // while it is active; the rate goes out only when the info byte changes to 27, using the
      // stored rate or DEFAULT_LINK_RATE.
      SecondStreamActive() = 1;
      if (ModuleInfoC() != 27) {
        ModuleInfoC() = 27;
        SetModuleBaud(m_dwLinkRate ? m_dwLinkRate : DEFAULT_LINK_RATE);
      }
      break;
    case 29:
      board.name = "KB83419 - CAN PROD BOARD";
      board.kind = disp::info::KIND_PRODUCTION;
      break;
    case 30:
    case 36:
      board.code = 30;
      board.name = "PX8105273 - KM PROD BRD";
      board.kind = disp::info::KIND_PRODUCTION;
      break;
    default:
      board.kind = disp::info::KIND_NONE;
      break;
  }
}

bool diag_ksr7100::SetModuleBaud(uint32_t rate) {
  // 115200 / rate is the frame's divisor: a rate of 0 has none.
  if (!rate) return false;
  // The rate is kept even when no frame can go out, so IdentifyDistributionBoard can send it
  // later; true is returned either way.
  m_dwLinkRate = rate;
  if (SecondStreamActive() && m_pBus) {
    uint8_t frame[6];
    // A zero length from the builder sends nothing.
    const uint32_t n = module_bus::build_link_rate(rate, frame);
    if (n) SendToBus(frame, n);
  }
  return true;
}

void diag_ksr7100::ResendConfiguration() {
  if (!m_pBus) return;
  SendToBus(module_bus::CONFIGURATION_REQUEST, sizeof module_bus::CONFIGURATION_REQUEST);
  can_db_driver* drv = module_line_driver();
  if (!drv) return;
  // Beyond CONFIGURATION_UNANSWERED requests, every further call also sends the template packet,
  // until a board answer or Open resets the count.
  if (++drv->m_configurationRequests > CONFIGURATION_UNANSWERED) {
    monitor_printf("resending configuration\n");
    // Baud setting 1 takes the module type's own line bitrate; any other setting n gives bitrate
    // code n - 2, e.g. 5 gives 3.
    const uint32_t rate = nv_value(nv::quorCANBaudRate);
    const module_type_row* row = find_module_type(nv_value(nv::quorModuleID));
    drv->SendTemplatePacket(1, rate == 1 ? row->line_bitrate : static_cast<uint8_t>(rate - 2));
  }
}

void diag_ksr7100::CountUnansweredConfiguration() {
  // The count saturates: the boards are marked not responding once, on first reaching
  // CONFIGURATION_UNANSWERED, and only a board answer restarts it.
  if (m_wUnansweredConfig >= CONFIGURATION_UNANSWERED) return;
  if (++m_wUnansweredConfig == CONFIGURATION_UNANSWERED) {
    m_BoardInfo[0].state = m_BoardInfo[1].state = disp::info::NOT_RESPONDING;
    m_dwStatus |= STATUS_CHANGED;
  }
}

void diag_ksr7100::HandleTestDone(const disp::packet& p) {
  // Only a completion with length byte 3 and two zero payload bytes ends the test.
  if (p.LengthByte() != 3 || p.PayloadLength() < 2 || p.Payload()[0] != 0 || p.Payload()[1] != 0) return;
  m_wTestCountdown = 0;
  // Tick never runs a class-2 countdown out, so this packet is what ends such a test.
  m_byResultsReady = m_byAuxResultsReady = 1;
  FinishPixelTest();
}

// Read and clear: a second call returns false until the flag is set again.
bool diag_ksr7100::TakeChangeFlag() {
  const bool changed = (m_dwStatus & STATUS_CHANGED) != 0;
  m_dwStatus &= ~STATUS_CHANGED;
  return changed;
}

// Hands out the two-entry board array itself, so callers see later updates.
bool diag_ksr7100::GetBoardInfo(disp::info** out) {
  if (!out) return false;
  *out = m_BoardInfo;
  return true;
}

// ------------------------------------------------------------------ refresh step

void diag_ksr7100::Tick() {
  // A closed object, a missing description or a lock not taken skip the whole tick, so no
  // countdown moves in it.
  if (!IsOpen() || !m_pDescription) return;
  disp::diag_lock lock(*this);
  if (!lock.ok()) return;
  const disp::face_description& d = *m_pDescription;
  const uint16_t rate = d.rate;

  // Configuration requests while no test runs.
  if (m_wConfigCountdown) --m_wConfigCountdown;
  // Requests go out only while no test runs; during a test this countdown rests at 0, so the first
  // tick after the test sends one.
  if (m_wConfigCountdown == 0 && m_wTestCountdown == 0) {
    ResendConfiguration();
    CountUnansweredConfiguration();
    m_wConfigCountdown = CONFIGURATION_PERIOD;
  }

  if (!m_byCollecting) {
    // In normal mode the step countdown armed by StartPixelTest sends the test command once, with
    // os_sleep(50) after each line.
    if (m_wStepCountdown && --m_wStepCountdown == 0) SendPixelTestCommand(50, 0);
    if (m_wTestCountdown) {
      --m_wTestCountdown;
      if (d.module_class == 2) {
        // Requesting at 49 and refilling to 50 below 6 means, from 200, a first request 151 ticks
        // in and then one every 45 ticks.
        if (m_wTestCountdown == 49) SendResultRequest();
        // A class-2 test ends on the board's completion packet only.
        if (m_wTestCountdown < 6) m_wTestCountdown = 50;
      } else if (!m_byEarlyFinish && m_wTestCountdown > 1 && LastLineResponded()) {
        // Once the last line has answered, the remaining time becomes rate*10 ticks, e.g. 50 for
        // rate 5; m_byEarlyFinish allows this once per test.
        m_wTestCountdown = static_cast<uint16_t>(rate * 10);
        m_byEarlyFinish = 1;
      }
      if (m_wTestCountdown == 0) {
        m_byResultsReady = m_byAuxResultsReady = 1;
        FinishPixelTest();
      }
    }
  } else if (m_wStepCountdown && --m_wStepCountdown == 0) {
    monitor_printf_debug("request results line:%d\n", m_byResultLine);
    RequestLineResults(m_byResultLine);
    ++m_byResultLine;
    if (m_byResultLine > SignLineCount()) {
      m_wTestCountdown = 0;
      m_byAuxResultsReady = 1;
      m_byCollecting = 0;
      FinishPixelTest();
    } else {
      m_wStepCountdown = rate;
    }
  }

  // Row 5 of the module table: the display modules.
  char text[32];
  // The version text is the lowest valid revision, 0 when none; both texts are rewritten on every
  // tick.
  std::snprintf(text, sizeof text, "%2d", MinimumRevision());
  set_vol_text(vol::moduleVersion(4), text);
  std::snprintf(text, sizeof text, "DISPLAY MODULE:%2d", GetEffectiveModuleType());
  set_vol_text(vol::moduleModel(4), text);

  // Lost modules have their three measurement cells zeroed before the failed-pixel count is
  // redone.
  for (uint32_t i = 0; i < ModuleCount(); ++i) {
    disp::module& m = m_Modules[i];
    if (m.lost) SetModuleValues(m, 0, 0, 0);
    m.CountFailedPixels();
  }
  // Faces without measurement tables have empty slots here, so nothing is stored for them.
  for (uint32_t k = FRAME_VOLTAGE1; k <= FRAME_TEMPERATURE; ++k)
    if (m_dwSlots[k] != kNoSlot) g_diag_index_registrar.StoreTable(m_dwSlots[k], &m_Frames[k]);
  // The aux table needs the setting still on, the aux frame opened and its slot registered.
  if (nv_value(nv::quorEnableRealTimePixelDiagnostics) && m_pAuxResults && m_dwSlots[FRAME_AUX] != kNoSlot)
    g_diag_index_registrar.StoreTable(m_dwSlots[FRAME_AUX], m_pAuxResults);
}

// Puts one cell per module into each measurement frame; a module with no grid position changes
// nothing.
void diag_ksr7100::SetModuleValues(const disp::module& m, uint16_t v1, uint16_t v2, int8_t temperature) {
  uint8_t column = 0, row = 0;
  if (!m.GetGridPosition(column, row)) return;
  // The temperature is stored as its 8-bit two's complement, e.g. -5 becomes 251.
  disp::pixel p1(column, row, v1), p2(column, row, v2), pt(column, row, static_cast<uint8_t>(temperature));
  m_Frames[FRAME_VOLTAGE1].SetPixel(p1);
  m_Frames[FRAME_VOLTAGE2].SetPixel(p2);
  m_Frames[FRAME_TEMPERATURE].SetPixel(pt);
}

// ------------------------------------------------------------------ pixel tests

bool diag_ksr7100::StartPixelTest() {
  // The base class decides whether a test may start; when the lock is not taken afterwards, the
  // start stands but no countdown is armed.
  if (!diagnostics::StartPixelTest()) return false;
  disp::diag_lock lock(*this);
  if (!lock.ok()) return true;
  const disp::face_description& d = *m_pDescription;
  const uint16_t rate = d.rate;
  // The response register is zeroed first so LastLineResponded reflects this test.
  reg_write32(EPLD_MODULE_RESPONSES, 0);
  m_byResultsReady = m_byAuxResultsReady = 0;
  m_byCollecting = 0;
  // In normal mode Tick sends the test command rate ticks from now.
  m_wStepCountdown = rate;
  // Every test may end early once, whatever the last one did.
  m_byEarlyFinish = 0;
  // Test length in ticks: 200 for class 2, rate*20 for type 27, otherwise rate times 22 for depth
  // 2, 32 for depth 3 and 12 for other depths, e.g. rate 5 at depth 3 gives 160.
  if (d.module_class == 2) {
    m_wTestCountdown = 200;
  } else if (d.module_type == 27) {
    m_wTestCountdown = static_cast<uint16_t>(rate * 20);
  } else {
    // When every module with a revision supports the quick test, the command goes out at once with
    // flag 1 and no pause, and Tick then collects results line by line instead of sending the
    // command.
    if (CheckModuleRevisions()) {
      monitor_printf("all modules support quick pixel test\n");
      m_byResultLine = 0;
      m_byCollecting = 1;
      SendPixelTestCommand(0, 1);
      m_byResultsReady = 1;
    }
    m_wTestCountdown = static_cast<uint16_t>(rate * (d.depth == 2 ? 22 : d.depth == 3 ? 32 : 12));
  }
  // The driver's own diagnostics are off for the test and the real-time reading flag dropped.
  if (m_pDisplayDriver) {
    m_pDisplayDriver->SetDiagnosticsEnabled(0);
    m_byRealtimeReading = 0;
  }
  return true;
}

bool diag_ksr7100::FinishPixelTest() {
  disp::diag_lock lock(*this);
  // Responses are read and modules scanned before the base class finishes; a base failure returns
  // false with the register already cleared.
  ReadModuleResponses();
  ScanModules();
  if (!diagnostics::FinishPixelTest()) return false;
  if (m_dwSlots[FRAME_RESULTS] != kNoSlot) g_diag_index_registrar.StoreTable(m_dwSlots[FRAME_RESULTS], m_pResults);
  m_byResultsReady = m_byAuxResultsReady = 1;
  m_wTestCountdown = 0;
  return true;
}

void diag_ksr7100::SendPixelTestCommand(uint32_t pause, uint8_t flag) {
  if (!m_pDescription) return;
  const disp::face_description& d = *m_pDescription;
  const uint32_t type = d.module_type;
  uint8_t data[3] = {};
  uint32_t n = 2;
  // Listed groups send 0x60, 0x40 or 0x70 followed by flag; type 27 sends 0x60 alone; other types
  // send the three bytes of their module type row and ignore flag.
  if (in(type, {11, 13, 14, 15, 169}) || between(type, 98, 105)) {
    data[0] = 0x60;
    data[1] = flag;
  } else if (between(type, 21, 24) || type == 118 || type == 154) {
    // This group uses the description's module type flag, while RequestLineResults reads the table
    // row's flag for the same types.
    data[0] = d.module_type_flag == 1 ? 0x40 : 0x60;
    data[1] = flag;
  } else if (in(type, {17, 18, 19, 119, 155, 172}) || between(type, 94, 97)) {
    data[0] = 0x70;
    data[1] = flag;
  } else if (type == 27) {
    data[0] = 0x60;
    n = 1;
  } else {
    const module_type_row* row = find_module_type(type);
    std::memcpy(data, row->pixel_test, 3);
    n = 3;
  }
  can_db_driver* drv = module_line_driver();
  const uint32_t lines = LineCount();
  // Bus lines count from 1; each gets the CAN frame then an EPLD packet, and the pause follows
  // every line, the last included, even without a driver.
  for (uint32_t line = 1; line <= lines; ++line) {
    if (drv) {
      drv->SendCanFrame(line, 0, CQ5DisplayDriver::LINE_PIXEL_TEST, 0, n, data);
      drv->WriteEPLDPacket('2');
    }
    if (pause) os_sleep(pause);
  }
}

void diag_ksr7100::SendResultRequest() {
  if (m_pBus) SendToBus(module_bus::RESULT_REQUEST, sizeof module_bus::RESULT_REQUEST);
}

// line is zero-based and goes to bus line line+1; types outside the three groups send nothing.
void diag_ksr7100::RequestLineResults(uint32_t line) {
  if (!m_pDescription) return;
  const uint32_t type = m_pDescription->module_type;
  uint8_t mode;
  if (in(type, {11, 13, 14, 15, 27, 169}) || between(type, 98, 105)) {
    mode = 0x60;
  } else if (in(type, {17, 18, 19, 119, 155, 172}) || between(type, 94, 97)) {
    mode = 0x70;
  } else if (between(type, 21, 24) || type == 118 || type == 154) {
    mode = (find_module_type(type)->flags & MODULE_FLAG_PIXEL_TEST_60) ? 0x60 : 0x40;
  } else {
    return;
  }
  can_db_driver* drv = module_line_driver();
  if (!drv) return;
  const uint8_t data[3] = {0x15, 0x00, mode};
  drv->SendCanFrame(line + 1, 0, CQ5DisplayDriver::LINE_COMMAND, 0, 3, data);
  drv->WriteEPLDPacket('2');
}

bool diag_ksr7100::LastLineResponded() {
  const uint32_t lines = LineCount();
  if (!lines) return false;
  const uint32_t line = (lines > LINES ? LINES : lines) - 1;
  if (TwoResponseWords())
    return reg_read32(EPLD_MODULE_RESPONSES + 8 * line) != 0 || reg_read32(EPLD_MODULE_RESPONSES + 8 * line + 4) != 0;
  return reg_read32(EPLD_MODULE_RESPONSES + 4 * line) != 0;
}

void diag_ksr7100::ReadModuleResponses() {
  const bool two = TwoResponseWords();
  // All LINES lines are read, whatever LineCount says; with one word per line the second word
  // keeps its earlier value.
  for (uint32_t line = 0; line < LINES; ++line) {
    if (two) {
      const uint32_t a = EPLD_MODULE_RESPONSES + 8 * line, b = a + 4;
      m_dwResponse[line][0] = reg_read32(a);
      m_dwResponse[line][1] = reg_read32(b);
      monitor_printf_debug("Mod Resp[%d](%X)(%X) 0x%08X 0x%08X\n", static_cast<int>(line), a, b, m_dwResponse[line][0],
                     m_dwResponse[line][1]);
    } else {
      m_dwResponse[line][0] = reg_read32(EPLD_MODULE_RESPONSES + 4 * line);
      monitor_printf_debug("Mod Resp[%d] 0x%08X\n", static_cast<int>(line), m_dwResponse[line][0]);
    }
  }
  // Zeroing the base register after reading starts the next test's responses afresh.
  reg_write32(EPLD_MODULE_RESPONSES, 0);
}

// Modules with revision 0 are left out; guard errors add to m_dwGuardErrors across calls and do
// not change the result.
bool diag_ksr7100::CheckModuleRevisions() {
  uint32_t found = 0, quick = 0;
  {
    disp::diag_lock lock(*this);
    if (lock.ok()) {
      for (uint32_t i = 0; i < ModuleCount(); ++i) {
        const disp::module& m = m_Modules[i];
        monitor_printf("Mod %d revision: %d\n", static_cast<int>(i), m.revision);
        if (!m.revision) continue;
        ++found;
        if (m.guard0 != disp::module::GUARD) {
          monitor_printf("guard byte 0 invalid:0x%02X\n", m.guard0);
          ++m_dwGuardErrors;
        }
        if (m.guard1 != disp::module::GUARD) {
          monitor_printf("guard byte 1 invalid:0x%02X\n", m.guard1);
          ++m_dwGuardErrors;
        }
        if (m.quick_test) ++quick;
      }
      if (m_dwGuardErrors > 0) monitor_printf("TOTAL ERRORS:%d\n", static_cast<int>(m_dwGuardErrors));
    }
  }
  monitor_printf_debug("found:%d, cnt:%d\n", static_cast<int>(found), static_cast<int>(quick));
  // True only when at least one module was found and each found one supports the quick test; a
  // lock not taken gives false.
  return found > 0 && found == quick;
}

// The base class is cleared in every case; while closed or without the lock, true comes back with
// frames untouched.
bool diag_ksr7100::ClearResults() {
  diagnostics::ClearResults();
  if (!IsOpen()) return true;
  disp::diag_lock lock(*this);
  if (!lock.ok()) return true;
  ClearLineState();
  m_Frames[FRAME_RESULTS].Clear();
  // Storing the cleared frame makes the registrar show an empty table at once.
  if (m_dwSlots[FRAME_RESULTS] != kNoSlot)
    g_diag_index_registrar.StoreTable(m_dwSlots[FRAME_RESULTS], &m_Frames[FRAME_RESULTS]);
  return true;
}

bool diag_ksr7100::ClearAuxResults() {
  diagnostics::ClearAuxResults();
  if (!IsOpen()) return true;
  disp::diag_lock lock(*this);
  if (!lock.ok()) return true;
  ClearLineState();
  if (m_pAuxResults) {
    m_pAuxResults->Clear();
    if (nv_value(nv::quorEnableRealTimePixelDiagnostics) && m_dwSlots[FRAME_AUX] != kNoSlot)
      g_diag_index_registrar.StoreTable(m_dwSlots[FRAME_AUX], m_pAuxResults);
  }
  return true;
}

// ------------------------------------------------------------------ queries

uint8_t diag_ksr7100::GetModuleType() {
  // The first module with a non-zero type, in record order, decides; 0 when none has one.
  for (uint32_t i = 0; i < ModuleCount(); ++i)
    if (m_Modules[i].type) return static_cast<uint8_t>(m_Modules[i].type);
  return 0;
}

uint8_t diag_ksr7100::GetEffectiveModuleType() {
  for (uint32_t i = 0; i < ModuleCount(); ++i) {
    const disp::module& m = m_Modules[i];
    if (!m.type) continue;
    const uint8_t type = static_cast<uint8_t>(m.type);
    // A gen4 type returns its subtype, which may be 0.
    return is_gen4(type) ? static_cast<uint8_t>(m.gen4_subtype) : type;
  }
  return 0;
}

bool diag_ksr7100::HasNonGen4Modules() {
  for (uint32_t i = 0; i < ModuleCount(); ++i) {
    const disp::module& m = m_Modules[i];
    // True for any typed module outside the gen4 set, or a gen4 module with a non-zero subtype.
    if (m.type && (!is_gen4(m.type) || m.gen4_subtype)) return true;
  }
  return false;
}

uint8_t diag_ksr7100::MinimumRevision() {
  uint8_t lowest = 0;
  for (uint32_t i = 0; i < ModuleCount(); ++i) {
    const uint8_t r = m_Modules[i].revision;
    // Revisions 0 and 255 are skipped: {0, 7, 3, 255} gives 3, and all skipped gives 0.
    if (r && r < 255 && (!lowest || r < lowest)) lowest = r;
  }
  return lowest;
}

bool diag_ksr7100::GetModuleValue(uint32_t index, int8_t& out) {
  if (index >= ModuleCount()) return false;
  const disp::module& m = m_Modules[index];
  // Lost modules and those without valid measurements give no value; out is then untouched.
  if (m.lost || !m.measurements_valid) return false;
  out = m.temperature;
  return true;
}

uint32_t diag_ksr7100::GetModuleTemperatureStats(int8_t& average, int8_t& minimum, int8_t& maximum) {
  average = 0;
  minimum = 127;
  maximum = -128;
  // The module type comes from the stored setting, not from the description or the module records.
  const uint32_t type = nv_value(nv::quorModuleID);
  const bool measured_type = between(type, 21, 24) || between(type, 94, 105) ||
                             in(type, {118, 119, 154, 155, 169, 172});
  // Types without measurements return 1 with all three values 0.
  if (!measured_type) {
    minimum = maximum = 0;
    return 1;
  }
  int32_t sum = 0;
  uint32_t count = 0, lost = 0;
  for (uint32_t i = 0; i < ModuleCount(); ++i) {
    const disp::module& m = m_Modules[i];
    if (m.lost) ++lost;
    if (m.lost || !m.measurements_valid) continue;
    sum += m.temperature;
    ++count;
    if (m.temperature < minimum) minimum = m.temperature;
    if (m.temperature > maximum) maximum = m.temperature;
  }
  // No valid reading: 3 when every module is lost and there is at least one, otherwise 5, with
  // minimum and maximum 0.
  if (!count) {
    minimum = maximum = 0;
    return lost && lost == ModuleCount() ? 3 : 5;
  }
  // Integer division truncates toward zero: readings -3 and -2 give -2.
  average = static_cast<int8_t>(sum / static_cast<int32_t>(count));
  return 6;
}

// The global module diagnostics are defined with the other module-link
// objects (display/core/module_link.cpp), so that they go in order.
