/*
 * Runs the display task's per-step work and builds its faces. The constructor points the object at
 * the global sign driver, core, module link and render adapter. Create makes the thread, the timer
 * and the activation mutex. Process then does one step under the display lock: configuration
 * reload, a reprogram request, the brightness table, output and diagnostics, then request and
 * message handling, and finally a refresh of each face. RegisterFaces closes and reopens the face
 * and module bus, sizes the render surface and configures the sign driver. The anonymous-namespace
 * hooks reach back into the task through g_pHooked, so InstallRenderHooks must run before frame
 * steps can reach this object.
 */
#include "display/task/display.h"

#include <cstring>

#include "board_io.h"
#include "database/database.h"
#include "database/files/file_config.h"
#include "database/objects.h"
#include "display/core/core.h"
#include "display/core/diagnostics.h"
#include "display/core/module_link.h"
#include "display/driver/frame_keeping_driver.h"
#include "display/driver/q5_display_driver.h"
#include "display/frame/frame.h"
#include "display/message/db_read.h"
#include "display/multi/multi_hooks.h"
#include "display/render/render.h"
#include "display/render/render_adapter.h"
#include "display/render/render_hooks.h"
#include "display/task/display_db.h"
#include "display/task/display_lock.h"
#include "display/task/display_peripherals.h"
#include "frame/can/can_db_driver.h"
#include "frame/os/os.h"
#include "frame/trace/trace.h"
#include "mon_api.h"

// Set by the constructor and cleared by the destructor only while it still points at that object;
// the static entries and the module-restore callback do nothing while it is null.
CDisplay* g_pDisplay = nullptr;

namespace {

// The inbox's subscription list for Subscribe, ended by the 0 entry.
const uint32_t kSubscriptions[] = {MSG_DISPLAY_STOP,
                                   MSG_DISPLAY_SUSPEND,
                                   MSG_DISPLAY_RESUME,
                                   MSG_DISPLAY_STACK_REPORT,
                                   MSG_CHG_NV95028,
                                   MSG_CONFIG_LOADED,
                                   MSG_PIXEL_DIAG_OPTION,
                                   MSG_CLEAR_PIXEL_RESULTS,
                                   MSG_CLEAR_AUX_PIXEL_RESULTS,
                                   MSG_POWER_LOST,
                                   MSG_POWER_RESTORED,
                                   MSG_CHG_NV33624,
                                   MSG_FONT_STATUS_CHANGED,
                                   MSG_ACTIVATION_WRITTEN,
                                   MSG_SIGN_TYPE_CHANGED,
                                   MSG_SPECIAL_FEATURES_CHANGED,
                                   MSG_CHG_VOL17317,
                                   MSG_MODULE_INFO,
                                   MSG_RESET_SPI,
                                   0};

// The board register whose bit 2 the reload sets while the sign is under
// local control.
constexpr uint32_t kLocalControlRegister = 0xF0500022;
// Index of the primary face in m_Faces and m_FaceDesc; RegisterFaces always fills this description
// first.
constexpr uint32_t kPrimary = 0;

// The render adapter's view of the faces, and the frame step of the task
// whose faces they are.
CDisplay* g_pHooked = nullptr;

// Bitmap files of the flash file system, for the [ms11,g] tag: the parser
// asks whether the file is there, the renderer draws its bytes.
bool flash_file_exists(const char* name) { return name && mon_tfsstat(name) != nullptr; }

// The file's bytes start hdr_size bytes past its header and run data_size bytes; a null name or
// missing file returns false and leaves both outputs untouched.
bool flash_file_contents(const char* name, const uint8_t** data, uint32_t* size) {
  const tfs_header* h = name ? mon_tfsstat(name) : nullptr;
  if (!h) return false;
  *data = reinterpret_cast<const uint8_t*>(h) + h->hdr_size;
  *size = h->data_size;
  return true;
}

const disp::face_description* face_description_of(const disp::face* f) { return f ? f->Description() : nullptr; }
// Both forwarders are no-ops before InstallRenderHooks sets g_pHooked and after the destructor
// clears it.
void frame_step() {
  if (g_pHooked) g_pHooked->FrameStep();
}
void count_message_time() {
  if (g_pHooked) g_pHooked->CountMessageTime();
}

}  // namespace

// Constructed among the start-up globals: the renderer may not exist yet,
// so only its address is taken here.
CDisplay::CDisplay(post_office* router)
    : CTaskBase("Display", STACK_SIZE, 2, 1, 150, 10),
      m_pSignDriver(&g_frame_keeping_driver),
      m_Inbox(router, Events(), FLAG_LETTER, Thread()),
      m_pCore(&g_display_core),
      m_pModuleBus(g_display_module_link.bus),
      m_pModuleStream(g_display_module_link.stream),
      m_pDiagnostics(g_display_module_link.diagnostics),
      m_pEngine(&g_render_adapter) {
  m_dwIllumControlAtStart = nv_value(nv::dmsIllumControl);
  g_pDisplay = this;
  // A restored module type brings its default colours.
  g_config_module_id_restored = [] {
    if (g_pDisplay) g_pDisplay->ReconfigureColours();
  };
}

// Faces are detached from the core before closing. All FACES faces are closed, registered or not.
// The mutex is deleted only if it was made, and the hooks are removed only when they still point
// here.
CDisplay::~CDisplay() {
  // The faces leave the core before they go; they close themselves.
  for (uint32_t i = 0; i < m_dwFaceCount && i < FACES; ++i)
    if (m_pCore) m_pCore->DetachFace(&m_Faces[i]);
  for (disp::face& f : m_Faces) f.Close();
  if (m_bActivateLockCreated) os_mutex_delete(&m_ActivateLock);
  m_bActivateLockCreated = false;
  if (m_pRenderRef) m_pRenderRef->Surface().Free();
  if (g_pHooked == this) {
    g_pHooked = nullptr;
    g_render_hooks.frame_step = nullptr;
    g_render_hooks.count_message_time = nullptr;
  }
  if (g_pDisplay == this) {
    g_pDisplay = nullptr;
    g_config_module_id_restored = nullptr;
  }
}

// ------------------------------------------------------------------ task

void CDisplay::TaskEntry(ULONG) {
  // Both static entries go through g_pDisplay, because the kernel passes them no object.
  if (g_pDisplay) g_pDisplay->Run("Display Task", g_pDisplay->m_Inbox.Router(), MSG_WDT_DISPLAY_START);
}

void CDisplay::TimerFunction(ULONG) {
  if (g_pDisplay) g_pDisplay->TimerExpired();
}

int CDisplay::Create(TX_BYTE_POOL* pool) {
  // A new kernel: its objects are made anew. The display lock is made
  // here already, so that the step and the other threads' entries are
  // serialised from the first step on, registered faces or not.
  m_bActivateLockCreated = false;
  // New kernel objects mean no thread can still hold the lock, so its owner and depth start empty.
  // The mutex is made only when the task was created.
  m_pLockOwner = nullptr;
  m_dwLockDepth = 0;
  int result = CTaskBase::Create(pool, TaskEntry, TimerFunction);
  if (result && os_mutex_create(&m_ActivateLock, "Activate Msg", 1) == OS_SUCCESS) m_bActivateLockCreated = true;
  // The first CheckStepTiming measures from the task's start time.
  if (result) m_dwPreviousStepTick = StartTime();
  SetRefreshRate(g_render.m_byFrameRate);
  return result;
}

int CDisplay::Subscribe() { return m_Inbox.Subscribe(kSubscriptions); }

// The lines start from a known state, damaged messages are put aside, and
// rows a power cut left half validated are finished before managers and
// schedules use the table.
void CDisplay::OnStart() {
  // The lines are reset before the stored messages are checked, and the table pass runs last, on
  // the checked rows.
  ResetSignLines();
  CheckStoredMessages();
  ProcessMessageTable();
}

void CDisplay::ResetSignLines() {
  if (m_pSignDriver) m_pSignDriver->ResetLines(-1);
}

void CDisplay::InstallRenderHooks() {
  g_pHooked = this;
  g_render_hooks.face_description = face_description_of;
  g_render_hooks.frame_step = frame_step;
  g_render_hooks.count_message_time = count_message_time;
  g_multi_hooks.field_device = display_field_device;
  g_multi_hooks.file_exists = flash_file_exists;
  g_render_hooks.file_contents = flash_file_contents;
}

// A late step is reported once and the timer re-aligned to it.
void CDisplay::CheckStepTiming() {
  const uint32_t now = tx_time_get();
  // Any step that is not exactly one period after the last one counts, early or late. Example:
  // period 10, previous tick 100, now 113 logs ticks:13 desired 10, counts one late step and
  // restarts the timer from now. The next step is then expected at 123.
  if (now != m_dwPreviousStepTick + m_uTimerPeriod) {
    monitor_printf_debug("warning %s ticks:%d, desired %d\n", Name(), static_cast<int>(now - m_dwPreviousStepTick),
                   static_cast<int>(m_uTimerPeriod));
    ++m_uLateSteps;
    os_timer_deactivate(Timer());
    os_timer_change(Timer(), m_uTimerPeriod, m_uTimerPeriod, nullptr);
    os_timer_activate(Timer());
  }
  m_dwPreviousStepTick = now;
}

int CDisplay::Process() {
  CTaskBase::Process();
  // The step owns the parser, the renderer and the running message: other
  // threads' activations wait until it is done.
  display_lock lock(this);

  uint32_t actual = 0;
  // Takes and clears the configuration bit without waiting, so a change is handled once per
  // setting of the flag.
  if (os_event_get(&g_database_flags, DB_FLAG_DISPLAY_CONFIG, OS_EVENT_AND_CLEAR, &actual, OS_NO_WAIT) ==
      OS_SUCCESS) {
    monitor_printf("load new display configuration\n");
    ReloadDisplayConfiguration();
    UpdateTemperatureSensor();
    os_sleep(10);
  }

  // The request is consumed first. The state set here keeps the diagnostics and frame block below
  // from running in this step.
  if (m_byReprogramRequested) {
    m_byReprogramRequested = 0;
    m_dwDisplayState = STATE_REPROGRAM;
    RunReprogram();
  }

  CheckStepTiming();

  // An empty level table is rebuilt from the stored values in the next step that finds it empty.
  if (m_dwBrightLevelCount == 0) {
    m_byBrightnessReload = 1;
    m_dwBrightnessState = 0;
    LoadBrightnessTable();
  }

  WriteModuleBusOutput();

  // Diagnostics, the brightness cap, the frame write and the font service are skipped while halted
  // or reprogramming.
  if (m_dwDisplayState != STATE_HALTED && m_dwDisplayState != STATE_REPROGRAM) {
    if (!m_byPixelTestRunning && m_pDiagnostics && m_pDiagnostics->AuxResultsReady()) PollModules();

    // The face loop below records the measured cap. A lower or equal cap leaves the delay at 0 and
    // is applied next step. A raise sets the delay to 1, so it is applied two steps after it was
    // measured.
    if (m_dwCapFlags & CAP_ENABLED) {
      if (m_byCapRaiseDelay) {
        --m_byCapRaiseDelay;
      } else if (m_dwBrightnessCap != m_dwLitCap) {
        m_dwBrightnessCap = m_dwLitCap;
        monitor_printf("set max dimming to %d\n", static_cast<int>(m_dwBrightnessCap));
        UpdateBrightness(true);
      }
    }

    // A running pixel-test countdown pauses frame writes entirely.
    if (m_byPixelTestCountdown) {
      PixelTestCountdown();
    } else if (m_pActiveDriver && m_pRenderRef) {
      CSurface& surface = m_pRenderRef->Surface();
      const uint32_t s = m_dwDisplayState;
      const bool off_or_blank = s == STATE_BLANK || s == STATE_PAGE_OFF;
      // The surface counts as dark when its first pixel is 0.
      const bool dark = surface.Pixels() && surface.Pixels()[0] == 0;
      if ((dark && off_or_blank) || (!m_pRunningMulti && off_or_blank) ||
          (m_pRunningMulti && (s == STATE_PAGE_ON || s == STATE_PAGE_OFF || s == STATE_TEST_PATTERN ||
                               s == STATE_HALTED)))
        m_pActiveDriver->WriteFrame(&surface);
    }

    if (!m_byPixelTestRunning && nv_value(nv::quorEnableRealTimePixelDiagnostics)) {
      // After a reload this holdoff delays real-time scanning by 200 steps. The counter starts at
      // 25, so the first results are stored after 25 scans and then after every 50.
      if (m_byRealtimeHoldoff) {
        --m_byRealtimeHoldoff;
      } else {
        if (!m_byModuleTestActive) m_Faces[kPrimary].ScanModules();
        if (++m_dwRealtimeCounter >= 50) {
          StoreRealtimeResults();
          m_dwRealtimeCounter = 0;
        }
      }
    }

    if (!m_byPixelTestRunning) {
      // The post-increment tests the old value, so the font status is serviced when it reaches 50,
      // every 51st step.
      if (m_dwFontServiceCounter++ >= 50) {
        ServiceFontStatus();
        m_dwFontServiceCounter = 0;
      }
      CheckFailedPixels();
    }
  }

  ServiceRequests();
  StateMachine_MessageHandler();
  // The count is clamped before the loops below index m_Faces with it.
  if (m_dwFaceCount > FACES) m_dwFaceCount = FACES;
  ScanRenderedFrames();

  for (uint32_t i = 0; i < m_dwFaceCount; ++i) {
    disp::face& f = m_Faces[i];
    UpdateFaceResults(i);
    // Only the face named "primary" mirrors its frame. The change flag is taken before board info
    // is read, so info is reported only after a change.
    if (std::strcmp(f.Name(), "primary") == 0) {
      disp::frame_engine* engine = f.Description() ? f.Description()->engine : nullptr;
      disp::frame* frame = nullptr;
      if (engine && engine->GetFrame(&frame)) MirrorFrameToPanel(frame);
      disp::diagnostics* diag = f.Description() ? f.Description()->diag : nullptr;
      disp::info* info = nullptr;
      if (diag && diag->TakeChangeFlag() && diag->GetBoardInfo(&info)) ReportBoardInfo(i, info);
    }
    f.Refresh();
    // The cap comes from face 0 only. A higher value is accepted only while CAP_MEASURE is set,
    // and that bit is cleared after every measurement, so each measure request allows one raise.
    if (i == 0 && (m_dwCapFlags & CAP_ENABLED)) {
      const uint32_t t = LitRatioCap(&f);
      if ((m_dwCapFlags & CAP_MEASURE) && t > m_dwLitCap) {
        m_byCapRaiseDelay = 1;
        m_dwLitCap = t;
      } else if (t <= m_dwLitCap) {
        m_byCapRaiseDelay = 0;
        m_dwLitCap = t;
      }
      m_dwCapFlags &= ~CAP_MEASURE;
    }
  }
  return 0;
}

// ------------------------------------------------- faces and configuration

const module_type_row* CDisplay::ReadModuleColourDepth() { return find_module_type(nv_value(nv::quorModuleID)); }

void CDisplay::RaiseToWholeModules(disp::face_description* d) {
  const uint32_t mh = d->module_height, mw = d->module_width;
  // A zero module size leaves the description unchanged.
  if (!mh || !mw) return;
  uint32_t h = d->height ? d->height : mh;
  uint32_t w = d->width ? d->width : mw;
  // Example: module 7 high by 5 wide, height 30 and width 0 give height 35, width 5 and 5 module
  // rows.
  h = (h + mh - 1) / mh * mh;
  w = (w + mw - 1) / mw * mw;
  // Raised past what the description holds: the largest whole number of
  // modules that fits.
  if (h > 0xFFFF) h = 0xFFFF / mh * mh;
  if (w > 0xFFFF) w = 0xFFFF / mw * mw;
  d->height = static_cast<uint16_t>(h);
  d->width = static_cast<uint16_t>(w);
  d->module_rows = static_cast<uint8_t>(h / mh);
}

uint8_t CDisplay::RegisterFaces(uint16_t height, uint16_t width, uint8_t colourCode) {
  InstallRenderHooks();
  CRender& render = g_render;
  const uint32_t module = nv_value(nv::quorModuleID);
  const module_type_row* row = find_module_type(module);

  // The previous faces and the bus are detached and closed before the primary description is
  // rebuilt, so a reload starts with no face registered.
  for (uint32_t i = 0; i < m_dwFaceCount && i < FACES; ++i) {
    if (m_pCore) m_pCore->DetachFace(&m_Faces[i]);
    m_Faces[i].Close();
  }
  m_dwFaceCount = 0;
  if (m_pModuleBus) {
    if (m_pCore) m_pCore->DetachBus(m_pModuleBus);
    m_pModuleBus->Close();
  }

  disp::face_description& d = m_FaceDesc[m_dwFaceCount];
  d = disp::face_description();
  d.face_number = static_cast<uint8_t>(m_dwFaceCount);
  std::strncpy(d.face_name, "primary", sizeof d.face_name - 1);
  d.height = height;
  d.width = width;
  d.origin_x = d.origin_y = 0;
  d.rate = render.m_byFrameRate;
  d.module_type = static_cast<uint16_t>(module);
  d.module_class = module_type_class(module);
  d.module_height = row->height;
  d.module_width = row->width;
  RaiseToWholeModules(&d);
  ComputeLineLengths(&d);
  uint32_t total = 0;
  for (uint8_t n : d.modules_per_row) total += n;
  d.total_modules = static_cast<uint16_t>(total);
  d.module_type_flag = static_cast<uint8_t>(((row->flags & MODULE_FLAG_PIXEL_TEST_60) >> 1) + 1);
  d.colour_code = colourCode;
  d.depth = row->colour_type;
  std::strncpy(d.bus_name, MODULE_BUS_NAME, sizeof d.bus_name - 1);
  d.diag = m_pDiagnostics;
  d.engine = m_pEngine;
  // Only the primary face is described, so the count is 1 after this.
  ++m_dwFaceCount;

  if (m_pModuleBus && m_pModuleStream) {
    m_pModuleBus->Open(MODULE_BUS_NAME, m_pModuleStream);
    if (m_pCore) m_pCore->AttachBus(m_pModuleBus);
  }
  for (uint32_t i = 0; i < m_dwFaceCount; ++i) {
    m_Faces[i].Open(&m_FaceDesc[i]);
    if (m_pCore && m_pCore->AttachFace(&m_Faces[i]))
      monitor_printf("\tsuccessfully registered %s display face\n", m_FaceDesc[i].face_name);
  }
  // The module bus becomes the CAN controller-bus driver's receiver.
  if (can_db_driver* line = CQ5DisplayDriver::LineDriver())
    if (can_db_receiver* receiver = dynamic_cast<can_db_receiver*>(m_pModuleBus)) line->SetReceiver(receiver);

  const disp::face_description& p = m_FaceDesc[kPrimary];
  // The database gets the sizes after rounding up to whole modules, not the ones passed in.
  set_nv(nv::vmsSignHeightPixels, p.height, DB_NOTIFY);
  set_nv(nv::vmsSignWidthPixels, p.width, DB_NOTIFY);

  // Made once: a reload must not make a second mutex under the holder of
  // the first.
  if (!m_bActivateLockCreated && os_mutex_create(&m_ActivateLock, "Activate Msg", 1) == OS_SUCCESS)
    m_bActivateLockCreated = true;

  uint32_t out_height = p.height, out_width = p.width;
  // Example for module type 106: 64 by 100 pixels is configured as 72 by 120.
  if (module == 106) {
    out_height = p.height + p.height / 8;
    out_width = p.width + p.width / 5;
  }

  uint8_t result = 0;
  // The configuring flag brackets Configure, whether or not a driver was set up.
  if (m_pSignDriver) m_pSignDriver->m_byConfiguring = 1;
  render.SizeSurface(p.height, p.width, colourCode);
  m_pActiveDriver = m_pSignDriver;
  const int32_t configured =
      m_pSignDriver ? m_pSignDriver->Configure(static_cast<int32_t>(out_height), static_cast<int32_t>(out_width),
                                               static_cast<int32_t>(module))
                    : 0;
  // Failure sets bit 0x10 of the controller error and bit 0x100 of the short error, drops the
  // active driver and returns 0.
  if (!configured) {
    set_vol(vol::controllerErrorStatus, vol_value(vol::controllerErrorStatus) | 0x10, DB_NOTIFY);
    set_vol(vol::shortErrorStatus, vol_value(vol::shortErrorStatus) | 0x100, DB_NOTIFY);
    m_pActiveDriver = nullptr;
  } else {
    // On success 0x10 is cleared, but 0x100 is cleared only when no other controller error bit is
    // left.
    const uint32_t errors = vol_value(vol::controllerErrorStatus) & ~0x10u;
    set_vol(vol::controllerErrorStatus, errors, DB_NOTIFY);
    if (errors == 0) set_vol(vol::shortErrorStatus, vol_value(vol::shortErrorStatus) & ~0x100u, DB_NOTIFY);
    m_pSignDriver->SetDiagnosticsEnabled(nv_value(nv::quorEnableRealTimePixelDiagnostics) != 0);
    const uint32_t most = m_pSignDriver->GetMaxFrameRate();
    // The refresh rate is lowered to the driver's maximum, and the result is the rate after that.
    if (most < render.m_byFrameRate) SetRefreshRate(static_cast<uint8_t>(most));
    result = render.m_byFrameRate;
  }
  if (m_pSignDriver) m_pSignDriver->m_byConfiguring = 0;
  m_LcdDriver.Configure(p.height, p.width, 0);

  m_pParserRef = &m_Parser;
  m_pRenderRef = &render;
  m_Message.m_pSurface = &render.Surface();
  // Every window is reset to the whole surface.
  for (window_s& w : m_Windows) w = {0, render.Surface().Width(), 0, render.Surface().Height()};

  UpdateBrightness(false);
  // ReloadDisplayConfiguration replaces this with the start message when the display mode is 1.
  m_dwDisplayState = nv_value(nv::quorDisplayMode) == 1 ? STATE_BLANK : STATE_TEST_PATTERN;
  UpdateDriverInfo();
  return result;
}

void CDisplay::ReloadDisplayConfiguration() {
  // Real-time scanning waits 200 steps after a reload.
  m_byRealtimeHoldoff = 200;
  RegisterFaces(static_cast<uint16_t>(nv_value(nv::vmsSignHeightPixels)),
                static_cast<uint16_t>(nv_value(nv::vmsSignWidthPixels)), ReadModuleColourDepth()->colour_code);
  m_dwDisplayState = nv_value(nv::quorDisplayMode) == 1 ? STATE_START_MESSAGE : STATE_TEST_PATTERN;
  // Read-modify-write, so the register's other bits are kept.
  if (vol_value(vol::dmsControlMode) == 2) reg_write8(kLocalControlRegister, reg_read8(kLocalControlRegister) | 0x04);
  if (m_pFrontPanel) RedrawFrontPanelPage();
  UpdateDriverInfo();
  ClearUnusedLineLengths();
}

void CDisplay::ClearUnusedLineLengths() {
  // Line lengths past the module rows are zeroed; with 3 rows, entries 3 to 8 become 0.
  for (uint32_t k = 0; k < 9; ++k)
    if (k + 1 > m_FaceDesc[kPrimary].module_rows) set_nv(nv::quorLineLength(k), 0, DB_NOTIFY);
}

// ------------------------------------------------------ mirror and cap

void CDisplay::MirrorFrameToPanel(disp::frame* frame) {
  if (!frame) return;
  // The front panel is looked up lazily and kept once found.
  if (!m_pFrontPanel) m_pFrontPanel = FindFrontPanel();
  if (!m_pFrontPanel) return;
  const uint8_t mode = FrontPanelFrameViewMode();
  if (!mode) {
    // The next enabling shows a frame at once.
    m_dwMirrorCounter = 500;
    return;
  }
  // Otherwise every 19th call with the view enabled shows a frame, which limits LCD traffic.
  if (++m_dwMirrorCounter >= 19) {
    m_LcdDriver.SetMode(mode);
    m_LcdDriver.ShowFrame(frame);
    m_dwMirrorCounter = 0;
  }
}

uint8_t CDisplay::LitRatioCap(disp::face* f) {
  const disp::face_description* d = f ? f->Description() : nullptr;
  const uint32_t area = d ? static_cast<uint32_t>(d->height) * d->width : 0;
  if (!area) return 255;
  disp::frame* frame = nullptr;
  if (!d->engine || !d->engine->GetFrame(&frame) || !frame) return 255;
  // The lit percentage is rounded down and raised to at least 1. The product is widened first so
  // large frames cannot overflow.
  uint32_t p = static_cast<uint32_t>(static_cast<uint64_t>(frame->LitCount()) * 100 / area);
  if (p == 0) p = 1;

  uint32_t level;
  // With feature bit 0x200, power source 7 or low power takes the highest brightness of the first
  // five dim levels (at most the configured count) whose percent exceeds p. If none does, the
  // level is 0 and later 1. Otherwise the level is full brightness.
  if (nv_value(nv::quorSpecialFeatureSet) & 0x200) {
    if (vol_value(vol::powerSource) == 7 || LowPowerModeActive()) {
      level = 0;
      const uint32_t levels = nv_value(nv::quorPixelDimLevels);
      for (uint32_t k = 0; k < levels && k < 5; ++k)
        if (nv_value(nv::quorPixelDimPercent(k)) > p) {
          const uint32_t b = nv_value(nv::quorPixelDimBrightness(k));
          if (b > level) level = b;
        }
    } else {
      level = 100;
    }
  } else {
    // Example: a stored percent of 30 with 60% lit gives level 50, which returns 127.
    level = nv_value(nv::quorPixelDimPercent(0)) * 100 / p;
  }
  if (level == 0) level = 1;
  if (level > 100) level = 100;
  // The level is clamped to 1..100 and scaled to 0..255. A missing area or frame returns 255, no
  // cap.
  return static_cast<uint8_t>(level * 255 / 100);
}
