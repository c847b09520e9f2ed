// Fuzz target: the bytes the front-panel unit sends on its serial line
// (keys, key switch, PS/2 keys, tunnelled CAN frames with their escapes).
// One manager, which the simulated unit brought through its start-up, serves
// the whole run: each input finds it as the start-up left it (logged out, on
// the login page, nothing half decoded). Then the line carries the input
// instead of the unit, a chunk a tick (the first byte gives the chunk's size;
// a long line comes in bigger ones), and some quiet ticks follow for the
// time-outs. The ticks run without the pauses a real unit needs (one a tick,
// a few a clear): each costs a thread switch, far more than a tick's work.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "database/fuzz/fuzz_database.h"
#include "database/objects.h"
#include "frame/bus/post_office.h"
#include "frame/fuzz/fuzz_thread.h"
#include "frame/os/os.h"
#include "frame/peripheral/peripheral_trap.h"
#include "frame/trace/trace.h"
#include "monitor_host.h"
#include "panel/lcd_indicators.h"
#include "panel/lcd_manager.h"
#include "rtos_host.h"
#include "sim/panel/front_panel.h"

namespace {

// The unit's line until the start-up is over, then the fuzzer's bytes.
class PanelLine : public CSerialDriver {
 public:
  explicit PanelLine(sim::front_panel_port& unit) : m_unit(unit) {}
  uint32_t PutTxByte(uint8_t b) override { return fuzzing ? 1 : m_unit.PutTxByte(b); }
  uint32_t ReadByte(uint32_t* v) override {
    if (!fuzzing) return m_unit.ReadByte(v);
    if (at >= available) return 0;
    *v = bytes[at++];
    return 1;
  }
  uint32_t Open(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { return 1; }
  uint32_t SetBaudRate(uint32_t) override { return 1; }
  bool fuzzing = false;
  const uint8_t* bytes = nullptr;
  size_t size = 0, at = 0, available = 0;

 private:
  sim::front_panel_port& m_unit;
};

CDataBase* g_db;
fuzz_thread g_thread;
sim::front_panel* g_unit;
sim::front_panel_port* g_unit_port;
PanelLine* g_line;
CLCD_Manager* g_mgr;
// What the start-up left of what an input may change.
uint32_t g_ticks;
uint8_t g_hardware_revision, g_firmware_revision;
constexpr size_t kLineTicks = 8;

void set(db_object o, uint8_t* area, uint32_t v) { g_db->SetValue(o.offset, o.width, v, area, DB_NO_VALIDATE); }
void no_trap(uint32_t, uint32_t, uint32_t, const peripheral_trap_binding*) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  monitor::reset();
  g_db = fuzz_database_start(2u << 20);
  g_db->LoadDefaults(0);
  g_db->SetNotifyEnabled(true);
  peripheral_set_trap_sender(no_trap);
  // A restart asked for at the panel ends the board's run; here it is
  // only counted.
  lcd_set_restart_hook([] {});
  lcd_indicators_reset();
  lcd_set_product_board(5);
  set(vol::dmsControlMode, g_db->mib_v, 4);
  set(nv::quorLCDAdminPassword, g_db->mib_nv, 1234);
  set(nv::quorLCDPassword, g_db->mib_nv, 5678);
  g_thread.start();
  g_unit = new sim::front_panel;
  g_unit_port = new sim::front_panel_port(*g_unit);
  g_line = new PanelLine(*g_unit_port);
  g_thread.run([] {
    g_mgr = new CLCD_Manager(CLCD_Manager::TYPE_LCD01);
    g_mgr->m_wPollInterval = 1;
    if (g_mgr->Init(g_line) != 1) std::abort();
    for (int i = 0; i < 20 && g_mgr->m_byPanelState != CLCD_Manager::PANEL_RUN; ++i) g_mgr->Process();
    if (g_mgr->m_byPanelState != CLCD_Manager::PANEL_RUN) std::abort();
  });
  g_line->fuzzing = true;
  g_mgr->m_Lcd.m_dwClearPauseTicks = 0;
  g_ticks = g_mgr->m_dwTicks;
  g_hardware_revision = g_mgr->m_byHardwareRevision;
  g_firmware_revision = g_mgr->m_byFirmwareRevision;
  return 0;
}

namespace {

// Back to the state the start-up left: what the previous input decoded,
// counted or navigated to is gone.
void reset(CLCD_Manager& mgr) {
  mgr.m_UnitIn = {};
  mgr.m_RemoteIn = {};
  mgr.LoadLanguage();
  mgr.m_CanRx = {};
  mgr.m_byRestartCountdown = 0;
  mgr.m_byCentralCheck = 0;
  mgr.m_byAutoExit = 0;
  mgr.m_byPowerBlink = 0;
  mgr.m_byPowerBlinkCounter = 0;
  mgr.m_bySilence = 0;
  mgr.m_byProbes = 0;
  mgr.m_dwTicks = g_ticks;
  mgr.m_byHardwareRevision = mgr.m_Lcd.m_byHardwareRevision = g_hardware_revision;
  mgr.m_byFirmwareRevision = mgr.m_Lcd.m_byFirmwareRevision = g_firmware_revision;
  mgr.m_byPanelState = CLCD_Manager::PANEL_RUN;
  set(vol::dmsControlMode, g_db->mib_v, 4);
  mgr.Logout();
  mgr.m_byCursorVisible = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  PanelLine& line = *g_line;
  CLCD_Manager& mgr = *g_mgr;
  line.bytes = data + 1;
  line.size = size - 1;
  line.at = line.available = 0;
  g_thread.run([&] {
    reset(mgr);
    // A long line still arrives within kLineTicks ticks (its chunks grow):
    // a tick's drawing costs far more than its bytes' decoding.
    const size_t chunk = std::max<size_t>(data[0] ? data[0] : 1, (line.size + kLineTicks - 1) / kLineTicks);
    for (int quiet = 0; quiet < 3;) {
      if (line.available < line.size)
        line.available = std::min(line.size, line.available + chunk);
      else
        ++quiet;
      mgr.Tick();
    }
  });
  return 0;
}
