/*
 * Runs the front-panel unit as a peripheral: Create binds the panel serial driver, opens the
 * embedded CLCD and builds the menu pages, and Process calls Tick once per pass. Tick drains the
 * unit's bytes and, after OpenRemoteLCD, the remote panel's, decoding each stream with its own
 * escape state into keypad keys, keyboard sequences, panel commands and CAN-tunnel frames. It then
 * steps the power LED blink and the panel state machine (probe, start, splash, run, restart) and
 * checks the silence and logout timers. Pages change through ActivateMenu and ask for drawing
 * through RequestRedraw, which the run state serves.
 */
#include "panel/lcd_manager.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "comm/ports.h"
#include "database/database.h"
#include "database/objects.h"
#include "frame/bus/letter.h"
#include "frame/os/os.h"
#include "frame/serial/serial_driver.h"
#include "frame/trace/trace.h"
#include "mon_api.h"
#include "peripherals/peripheral_hooks.h"
#include "panel/lcd_traps.h"

namespace {

// Installed by lcd_set_can_dispatch; a completed tunnel frame is dropped while it is null.
lcd_can_dispatch_function s_can_dispatch = nullptr;
// When set, a restart-controller code calls it instead of restarting through the watchdog.
void (*s_restart_hook)() = nullptr;
const lcd_status_sources kNoSources = {};
// Never null: the setter falls back to the zero-initialised kNoSources, so lcd_status always
// returns an object.
const lcd_status_sources* s_sources = &kNoSources;

constexpr uint8_t kControlModeLocal = 2;
constexpr uint8_t kControlModeCentral = 4;
constexpr uint8_t kControlModeOverride = 5;
constexpr uint8_t kLanguageFrench = 2;
constexpr uint8_t kPowerMains = 4;
constexpr uint8_t kBlinkReload = 8;
constexpr uint8_t kPeripheralReportBatteryLow = 2;
constexpr uint8_t kPeripheralReportBatteryOk = 3;
constexpr uint8_t kPeripheralReportPowerRestored = 4;
constexpr uint8_t kMaxCanData = 8;
const char kPanelModel[] = "KB52076 - CONTROL PANEL";
constexpr uint32_t kPanelModuleRow = 3;

CDataBase* db() { return g_pDataBase; }
// Without a database every read is 0, which LoadLanguage treats as English and Tick as not mains
// power.
uint32_t get_nv(db_object o) { return db() ? db()->GetValue(o.offset, o.width, db()->mib_nv, 0) : 0; }
uint32_t get_v(db_object o) { return db() ? db()->GetValue(o.offset, o.width, db()->mib_v, 0) : 0; }
// Writes into the volatile store with DB_NOTIFY; the length passed is the string's, without its
// terminator.
void set_v_text(db_object o, const char* text) {
  if (db()) db()->SetString(o.offset, 4, text, static_cast<uint32_t>(std::strlen(text)), db()->mib_v, DB_NOTIFY);
}

}  // namespace

void lcd_set_can_dispatch(lcd_can_dispatch_function fn) { s_can_dispatch = fn; }
void lcd_set_restart_hook(void (*fn)()) { s_restart_hook = fn; }
void lcd_set_status_sources(const lcd_status_sources* sources) { s_sources = sources ? sources : &kNoSources; }
const lcd_status_sources& lcd_status() { return *s_sources; }

// ---------------------------------------------------------------- creation

const char* CLCD_Manager::NameOfType(uint16_t type_id) {
  // Unknown type ids give null, and TypeOfName gives 0 for an unknown or null name.
  if (type_id == TYPE_LCD01) return "LCD01";
  if (type_id == TYPE_LCD02) return "LCD02";
  return nullptr;
}

uint16_t CLCD_Manager::TypeOfName(const char* name) {
  if (!name) return 0;
  if (std::strcmp(name, "LCD01") == 0) return TYPE_LCD01;
  if (std::strcmp(name, "LCD02") == 0) return TYPE_LCD02;
  return 0;
}

// The driver is taken before the manager is built, so each failure path below gives it back; a
// null driver makes CLCD::Open and thus Init fail, so Create returns null then too.
CPeripheral* CLCD_Manager::Create(const pl_record& record) {
  CSerialDriver* driver = peripheral_attain_driver(COMM_DRIVER_PANEL);
  CLCD_Manager* manager = new (std::nothrow) CLCD_Manager(record.type_id);
  if (!manager) {
    if (driver) peripheral_release_driver(COMM_DRIVER_PANEL);
    return nullptr;
  }
  // Polled on every pass, with no initial wait.
  manager->m_wPollInterval = 1;
  manager->m_wPollCountdown = 0;
  manager->m_wConfigSlot = record.slot;
  manager->m_byFromDatabase = 0;
  // Init fails only when CLCD::Open fails; a failed display mutex is only logged.
  if (!manager->Init(driver)) {
    delete manager;
    // Only a driver this call took is given back.
    if (driver) peripheral_release_driver(COMM_DRIVER_PANEL);
    return nullptr;
  }
  manager->SetEnabled(1);
  // The panel of type 70 carries sensor bus C.
  if (record.type_id == TYPE_LCD01) g_can_cp_driver.SetPanel(&manager->m_CanPort);
  return manager;
}

// Page classes are registered before BuildMenus asks class_factory to create them; even after a
// failed tree build the start page becomes the current one.
CLCD_Manager::CLCD_Manager(uint16_t type_id) : CPeripheral(CLASS_CODE, type_id) {
  lcd_register_page_classes(this);
  LoadLanguage();
  BuildMenus(g_lcd_menu_table, g_lcd_menu_table_rows);
  if (BuildMenuTree() != 0) monitor_printf("common menu init failed\n");
  m_pCurrentMenu = m_pStartMenu;
}

// The pages are owned by the manager and deleted here, after which the current and start pointers
// are cleared.
CLCD_Manager::~CLCD_Manager() {
  for (uint32_t i = 0; i < m_wMenuCount; ++i) delete m_apMenus[i];
  m_wMenuCount = 0;
  m_pCurrentMenu = m_pStartMenu = nullptr;
  if (m_bDisplayMutexCreated) tx_mutex_delete(&m_DisplayMutex);
  lcd_forget_manager(this);
  g_can_cp_driver.ForgetPanel(&m_CanPort);
}

int CLCD_Manager::Init(CSerialDriver* driver) {
  m_pDriver = driver;
  if (m_Lcd.Open(driver, this) != 0) {
    m_byState = PERIPHERAL_INIT_ERROR;
    return 0;
  }
  if (!m_bDisplayMutexCreated) {
    // Uses priority inheritance; when creation fails, the restart handling clears its flag without
    // locking.
    const os_status st = os_mutex_create(&m_DisplayMutex, "LCDDisplayDriver Mutex", TX_INHERIT);
    if (st != OS_SUCCESS)
      monitor_printf("CLCD_Manager::Init: error creating lcd display driver mutex:%d\n", static_cast<int>(st));
    else
      m_bDisplayMutexCreated = true;
  }
  // READING is the lowest state Tick accepts; the first unit byte raises it to VALID.
  m_byState = PERIPHERAL_READING;
  return 1;
}

void CLCD_Manager::LoadLanguage() {
  // Only the French setting selects language 1 and the FRCA layout for both keyboard decoders; any
  // other value, or no database, selects English.
  if (get_nv(nv::quorLanguage) == kLanguageFrench) {
    m_dwLanguage = 1;
    m_UnitIn.keyboard.SetLanguage(KEYBOARD_LAYOUT_FRCA);
    m_RemoteIn.keyboard.SetLanguage(KEYBOARD_LAYOUT_FRCA);
  } else {
    m_dwLanguage = 0;
    m_UnitIn.keyboard.SetLanguage(KEYBOARD_LAYOUT_ENUS);
    m_RemoteIn.keyboard.SetLanguage(KEYBOARD_LAYOUT_ENUS);
  }
}

// ---------------------------------------------------------------- pages

void CLCD_Manager::BuildMenus(const lcd_menu_row* table, uint32_t rows) {
  if (!table) return;
  for (uint32_t i = 0; i < rows; ++i) {
    // Stops at kMaxMenus, so later rows are never built; a row whose class cannot be created is
    // skipped and the rest are still built.
    if (m_wMenuCount >= kMaxMenus) {
      monitor_printf("build_menus failed: insufficient storage\n");
      return;
    }
    CMenuItem* page = class_factory::Create(table[i].type, table[i].id, 0);
    if (!page) {
      monitor_printf("build_menus failed to build type:%d, id:%d!\n", static_cast<int>(table[i].type),
                     static_cast<int>(table[i].id));
      continue;
    }
    m_apMenus[m_wMenuCount++] = page;
  }
}

CMenuItem* CLCD_Manager::FindMenu(CLCD_MenuId id, CMenuItem* caller) {
  // LCD_MENU_PARENT with a caller returns that caller's parent, which may be null; otherwise the
  // first page with the id wins.
  if (id == LCD_MENU_PARENT && caller) return caller->m_pParent;
  for (uint32_t i = 0; i < m_wMenuCount; ++i)
    if (m_apMenus[i]->m_iId == id) return m_apMenus[i];
  return nullptr;
}

bool CLCD_Manager::ActivateMenu(CLCD_MenuId id, CMenuItem* caller, bool forward_key) {
  // A negative id returns false without touching the current page.
  if (id < 0) return false;
  CMenuItem* target = FindMenu(id, caller);
  if (!target) {
    monitor_printf("failed to find the desired menu:%d!\n", static_cast<int>(id));
    return false;
  }
  // The last raw key is reset to 0xFF on every successful page change.
  m_byLastRawKey = 0xFF;
  // These two pages get the opening page as parent, so LCD_MENU_PARENT from them leads back to it.
  if (id == LCD_MENU_RUN_OPTIONS || id == LCD_MENU_SLOTS_FULL) target->m_pParent = caller;
  // All of the page's rights must be among the user's: page rights 0x5 with user rights 0x4 gives
  // 0x4, not 0x5, so the refusal page opens instead with the caller as its parent.
  if ((target->m_dwRights & m_dwRights) != target->m_dwRights) {
    CMenuItem* refusal = FindMenu(LCD_MENU_INSUFFICIENT_RIGHTS, nullptr);
    // Without the refusal page the page simply stays shut.
    if (!refusal) {
      monitor_printf("failed to find the desired menu:%d!\n", static_cast<int>(LCD_MENU_INSUFFICIENT_RIGHTS));
      return false;
    }
    refusal->m_pParent = caller;
    target = refusal;
  }
  // The old page is deactivated before the new one becomes current; the new one then gets either a
  // forwarded key event in place of Enter, then Activate, and a full redraw is queued.
  if (caller) caller->Deactivate(this, id);
  m_byCursorVisible = 0;
  m_pCurrentMenu = target;
  if (forward_key) {
    LCDKeyEvent key = lcd_key_event(LCD_KEY_FORWARDED);
    target->HandleKey(this, &key);
  } else {
    target->Enter(this);
  }
  target->Activate(this);
  RequestRedraw(LCD_DRAW_FULL);
  return true;
}

void CLCD_Manager::RequestRedraw(uint8_t level) {
  // Requests only ever raise the level: none accepts any level, partial can become full, and a
  // full request stays until the run state draws it and resets it to 0.
  if (m_byRedrawRequest == 0 || (m_byRedrawRequest == LCD_DRAW_PARTIAL && level == LCD_DRAW_FULL))
    m_byRedrawRequest = level;
}

void CLCD_Manager::InvalidateFileMenus() {
  // Each existing page with an id from 72 through 75 drops its file list; missing ids are skipped.
  for (CLCD_MenuId id = 72; id <= 75; ++id)
    if (CMenuItem* page = FindMenu(id, nullptr)) page->InvalidateFiles();
}

void CLCD_Manager::OnEvent(letter_s* letter) {
  if (!letter) return;
  // Only pair letters of a peripheral report whose high half matches this panel's type id change
  // the blink: a low battery starts it with the counter at 8, while battery ok or power restored
  // stops it.
  if (letter->Id() == MSG_PERIPHERAL_REPORT && letter->kind == LETTER_KIND_PAIRS && letter->HighHalf(0) == m_wTypeId) {
    const uint16_t code = letter->LowHalf(0);
    if (code == kPeripheralReportBatteryLow) {
      m_byPowerBlink = 1;
      m_byPowerBlinkCounter = kBlinkReload;
    } else if (code == kPeripheralReportBatteryOk || code == kPeripheralReportPowerRestored) {
      m_byPowerBlink = 0;
      m_byPowerBlinkCounter = 0;
    }
  }
  // Every letter, matching or not, also goes to the current page.
  if (m_pCurrentMenu) m_pCurrentMenu->OnEvent(letter);
}

// ---------------------------------------------------------------- the tick

void CLCD_Manager::Process() {
  // There is no sleep when the state is below READING, so an uninitialised manager returns at once
  // on each pass.
  if (!Tick()) return;
  tx_thread_sleep(1);
}

bool CLCD_Manager::Tick() {
  if (m_byState < PERIPHERAL_READING) {
    monitor_printf("exit state < created\n");
    return false;
  }
  ++m_dwTicks;

  // Every byte the driver holds is decoded in this tick, before anything is drawn.
  uint32_t byte = 0;
  while (m_pDriver && m_pDriver->ReadByte(&byte)) ProcessEvent(static_cast<uint8_t>(byte));

  if (m_byMirrorOpen) {
    // Flushes the mirror's pending output before reading the remote panel's bytes.
    m_RemoteServer.Flush();
    while (m_RemoteServer.GetByte(&byte)) ProcessRemoteEvent(static_cast<uint8_t>(byte));
  }
  if (m_byAutoExit) {
    // CANCEL as a key of its own, not a byte of either stream.
    m_byAutoExit = 0;
    // Runs once per request, after both streams are decoded.
    HandleKeypadKey(LCD_PAD_CANCEL);
  }

  if (m_byPeriodicInterval) {
    // Fires on every (interval + 1)th tick: an interval of 3 gives a partial redraw every fourth
    // tick.
    if (++m_byPeriodicCounter >= m_byPeriodicInterval + 1) {
      RequestRedraw(LCD_DRAW_PARTIAL);
      m_byPeriodicCounter = 0;
    }
  }

  // Without blinking, the LED follows the power source every tick (1 on mains, 2 otherwise). With
  // blinking, the counter runs from 8 down to 0, setting 2 at 4 and 7 at 0, and the next tick
  // reloads 8, so one cycle takes 9 ticks.
  if (!m_byPowerBlink) {
    lcd_set_led(LCD_LED_POWER, get_v(vol::powerSource) == kPowerMains ? 1 : 2);
    m_byPowerBlinkCounter = 0;
  } else if (m_byPowerBlinkCounter == 0) {
    m_byPowerBlinkCounter = kBlinkReload;
  } else {
    --m_byPowerBlinkCounter;
    if (m_byPowerBlinkCounter == 4) lcd_set_led(LCD_LED_POWER, 2);
    if (m_byPowerBlinkCounter == 0) lcd_set_led(LCD_LED_POWER, 7);
  }

  StepPanel();

  // A function static shared by every manager: the off command goes out once when the option turns
  // off, not on every tick.
  static uint8_t s_backlight_was_on = 1;
  if (m_byBacklightOption) {
    s_backlight_was_on = 1;
  } else if (s_backlight_was_on) {
    s_backlight_was_on = 0;
    m_Lcd.BacklightOff();
  }

  if (m_byCommActivity) {
    m_byCommActivity = 0;
    m_Lcd.CommActivity();
    lcd_set_led(LCD_LED_COMM, 1);
  }

  // Sent every tick; DrawIndicators gets the cleared flag that Clear or ClearLine(1) set since the
  // last tick, and the flag is reset after it.
  m_Lcd.Flush();
  DrawIndicators(m_Lcd.m_byCleared);
  m_Lcd.m_byCleared = 0;

  // Sent every kRefreshPeriod ticks, counted on the tick counter.
  if (m_dwTicks % kRefreshPeriod == 0) m_Lcd.Refresh();

  // Each unit byte resets the counter; reaching kSilenceLimit logs once and sets COMM_ERROR, and
  // parking the counter at limit + 1 stops a repeat until the unit sends again.
  if (m_bySilence < kSilenceLimit) {
    ++m_bySilence;
  } else if (m_bySilence == kSilenceLimit) {
    monitor_printf_debug("Warning: Comm Timeout %d\n", static_cast<int>(m_wTypeId));
    m_bySilence = kSilenceLimit + 1;
    m_byState = PERIPHERAL_COMM_ERROR;
  }

  // The logout countdown runs only while logged in and stops at 0.
  if (IsLoggedIn() && m_dwLogoutCountdown) {
    if (--m_dwLogoutCountdown == 0) Logout();
  }
  return true;
}

void CLCD_Manager::StepPanel() {
  // Each tick runs one step, so probing, starting and the splash are spread over several ticks.
  switch (m_byPanelState) {
    case PANEL_PROBE:
    case PANEL_PROBE_ALT:
      m_Lcd.Probe();
      // Probe is sent every tick; after kProbes ticks without a revision reply the start goes
      // ahead anyway, and a revision reply in PANEL_PROBE moves to START earlier through
      // PanelCommand.
      if (++m_byProbes >= kProbes) {
        m_byProbes = 0;
        m_byPanelState = PANEL_START;
      }
      break;
    case PANEL_START:
      // Asks for the firmware revision: a revision code outside the probe state is stored as the
      // firmware one.
      m_Lcd.Command7();
      m_Lcd.Refresh();
      if (get_v(vol::dmsControlMode) == kControlModeLocal)
        m_Lcd.LocalIndicatorOn();
      else
        m_Lcd.LocalIndicatorOff();
      if (m_pCurrentMenu) {
        m_pCurrentMenu->Enter(this);
        m_pCurrentMenu->Activate(this);
        m_pCurrentMenu->Draw(this, &m_Lcd, LCD_DRAW_FULL);
      }
      lcd_set_led(LCD_LED_POWER, 1);
      m_byPanelState = PANEL_STARTED;
      break;
    // One idle tick before the splash.
    case PANEL_STARTED:
      m_byPanelState = PANEL_SPLASH;
      break;
    case PANEL_SPLASH:
      // While splash ticks remain, the current page is redrawn at refresh level and the count
      // drops by one per tick.
      if (m_bySplashTicks) {
        if (m_pCurrentMenu) m_pCurrentMenu->Draw(this, &m_Lcd, LCD_DRAW_REFRESH);
        --m_bySplashTicks;
        break;
      }
      // Switches to the login page when it exists, otherwise keeps the current page, then clears
      // the screen and draws the page in full.
      if (CMenuItem* login = FindMenu(LCD_MENU_LOGIN, nullptr)) m_pCurrentMenu = login;
      if (m_pCurrentMenu) {
        m_pCurrentMenu->Enter(this);
        m_pCurrentMenu->Activate(this);
      }
      m_Lcd.Clear();
      if (m_pCurrentMenu) m_pCurrentMenu->Draw(this, &m_Lcd, LCD_DRAW_FULL);
      m_byPanelState = PANEL_RUN;
      break;
    case PANEL_RUN: {
      // A restart reported by the unit comes before any drawing.
      if (m_byRestartCountdown) {
        m_byPanelState = PANEL_RESTART;
        break;
      }
      // While no firmware revision is known, the query is repeated every kFirmwareQueryPeriod
      // ticks.
      if (m_byFirmwareRevision == 0 && m_dwTicks % kFirmwareQueryPeriod == 0) m_Lcd.Command7();
      if (m_byCentralCheck) {
        m_byPanelState = PANEL_CENTRAL;
        break;
      }
      // The request is read once and reset after the draw; a full request clears the screen first,
      // and the cursor box is told whether that clear happened.
      const uint8_t mode = m_byRedrawRequest;
      if (mode == LCD_DRAW_FULL) m_Lcd.Clear();
      if (m_pCurrentMenu) m_pCurrentMenu->Draw(this, &m_Lcd, mode);
      m_byRedrawRequest = 0;
      DrawCursorBox(mode == LCD_DRAW_FULL);
      break;
    }
    case PANEL_RESTART:
      // Counts kRestartTicks down by one per tick, while Bitmap stops early; at 0 the user is
      // logged out and probing starts again from the start page.
      if (m_byRestartCountdown) --m_byRestartCountdown;
      if (m_byRestartCountdown == 0) {
        Logout();
        m_pCurrentMenu = m_pStartMenu;
        m_byProbes = 0;
        m_byPanelState = PANEL_PROBE;
      }
      break;
    // Logs out when the control mode is central or override, then goes back to running.
    case PANEL_CENTRAL: {
      m_byCentralCheck = 0;
      const uint32_t mode = get_v(vol::dmsControlMode);
      if (mode == kControlModeCentral || mode == kControlModeOverride) Logout();
      m_byPanelState = PANEL_RUN;
      break;
    }
    // Any unknown state restarts the probe.
    default:
      m_byPanelState = PANEL_PROBE;
      break;
  }
}

void CLCD_Manager::DrawCursorBox(bool full_redraw_done) {
  // After a full clear the remembered column is shifted by one so it no longer matches, which
  // forces the box to be drawn again.
  if (full_redraw_done && m_byCursorVisible) --m_iDrawnCursorColumn;
  // Nothing is done when no cursor is shown or drawn, or when the drawn box already matches.
  if (!m_byCursorVisible && !m_byDrawnCursorVisible) return;
  if (m_byCursorVisible == m_byDrawnCursorVisible && m_iCursorLine == m_iDrawnCursorLine &&
      m_iCursorColumn == m_iDrawnCursorColumn)
    return;
  auto box = [](int32_t line, int32_t column, uint32_t* x1, uint32_t* y1, uint32_t* x2, uint32_t* y2) {
    *x1 = static_cast<uint32_t>(6 * column - 6);
    *x2 = static_cast<uint32_t>(6 * column - 1);
    *y1 = static_cast<uint32_t>(8 * line - 1);
    *y2 = static_cast<uint32_t>(8 * line);
  };
  uint32_t x1, y1, x2, y2;
  if (m_iDrawnCursorLine >= 1 && m_iDrawnCursorColumn >= 1) {
    box(m_iDrawnCursorLine, m_iDrawnCursorColumn, &x1, &y1, &x2, &y2);
    // The old position is erased with colour 0 and the new one drawn with 0xFF; the remembered
    // position changes only when a new box is drawn.
    m_Lcd.DrawRect(0, x1, y1, x2, y2);
  }
  if (m_byCursorVisible && m_iCursorLine >= 1 && m_iCursorColumn >= 1) {
    box(m_iCursorLine, m_iCursorColumn, &x1, &y1, &x2, &y2);
    m_Lcd.DrawRect(0xFF, x1, y1, x2, y2);
    m_iDrawnCursorLine = m_iCursorLine;
    m_iDrawnCursorColumn = m_iCursorColumn;
  }
  m_byDrawnCursorVisible = m_byCursorVisible;
}

// ---------------------------------------------------------------- panel bytes

void CLCD_Manager::ProcessEvent(uint8_t code) {
  // Only the unit's own bytes tell that it is alive.
  m_bySilence = 0;
  // Setting VALID here undoes a comm error that Tick set, as soon as the unit sends again.
  m_byState = PERIPHERAL_VALID;
  Decode(m_UnitIn, code, true);
}

// The remote stream keeps its own escape state and keyboard decoder, so its sequences never mix
// with the unit's, and Decode gives it no panel commands.
void CLCD_Manager::ProcessRemoteEvent(uint8_t code) { Decode(m_RemoteIn, code, false); }

void CLCD_Manager::Decode(panel_input& in, uint8_t code, bool unit) {
  switch (in.escape) {
    case ESCAPE_NONE:
      // Bytes 0x00 to 0x0F are keypad keys from either stream; other plain bytes are ignored.
      if (code == LCD_CODE_ESCAPE)
        in.escape = ESCAPE_CODE;
      else if (code <= LCD_CODE_KEY_LAST)
        HandleKeypadKey(code);
      break;
    case ESCAPE_CODE:
      in.escape = ESCAPE_NONE;
      // After an escape, the keyboard code starts a keyboard sequence for either stream; other
      // codes act only for the unit, so a remote escape code is dropped.
      if (code == LCD_CODE_KEYBOARD)
        in.escape = ESCAPE_KEYBOARD_STATE;
      else if (unit)
        PanelCommand(code);
      break;
    // Only the unit stream reaches this state, set by the CAN-frame code; ParseCanFrame returns it
    // to NONE when the frame ends.
    case ESCAPE_CAN:
      ReceiveCanByte(code);
      break;
    case ESCAPE_KEYBOARD_STATE:
      // The byte after the keyboard code is the state byte; every byte after it up to 0xED is a
      // keyboard byte.
      in.keyboard.SetStateLow(code);
      in.escape = ESCAPE_KEYBOARD;
      break;
    case ESCAPE_KEYBOARD:
      if (code == LCD_CODE_KEYBOARD_END) {
        in.keyboard.EndSequence();
        in.escape = ESCAPE_NONE;
      } else
        HandleKeyboardByte(in.keyboard, code);
      break;
    default:
      in.escape = ESCAPE_NONE;
      break;
  }
}

void CLCD_Manager::PanelCommand(uint8_t code) {
  // Codes 0xA0 to 0xAF carry revisions 0 to 15.
  if (code >= LCD_CODE_REVISION && code <= LCD_CODE_REVISION_LAST) {
    const uint8_t revision = static_cast<uint8_t>(code - LCD_CODE_REVISION);
    char text[16];
    // During the probe the revision is the hardware one: it sets the module model and a two-wide
    // version such as " 3", and starts the panel. Later replies, answering the firmware query,
    // give the firmware revision, shown as hardware/firmware such as "3/5". Both are copied to the
    // CLCD, where they decide whether parameters are escaped.
    if (m_byPanelState == PANEL_PROBE) {
      m_byHardwareRevision = revision;
      m_wVersion = revision;
      m_Lcd.m_byHardwareRevision = revision;
      set_v_text(vol::moduleModel(kPanelModuleRow), kPanelModel);
      std::snprintf(text, sizeof text, "%2d", revision);
      set_v_text(vol::moduleVersion(kPanelModuleRow), text);
      m_byProbes = 0;
      m_byPanelState = PANEL_START;
    } else {
      m_byFirmwareRevision = revision;
      m_Lcd.m_byFirmwareRevision = revision;
      std::snprintf(text, sizeof text, "%d/%d", m_byHardwareRevision, revision);
      set_v_text(vol::moduleVersion(kPanelModuleRow), text);
    }
    return;
  }
  switch (code) {
    case LCD_CODE_RESTARTED:
      // Clearing the frames flag waits for the display mutex when it exists; the countdown then
      // sends the run state to RESTART and makes a running Bitmap stop.
      if (m_bDisplayMutexCreated && os_mutex_get(&m_DisplayMutex, OS_WAIT_FOREVER) == OS_SUCCESS) {
        m_byShowFrames = 0;
        os_mutex_put(&m_DisplayMutex);
      } else {
        m_byShowFrames = 0;
      }
      m_byRestartCountdown = kRestartTicks;
      break;
    case LCD_CODE_LAPTOP_DISCONNECTED:
      LaptopPort(false);
      break;
    case LCD_CODE_LAPTOP_CONNECTED:
      LaptopPort(true);
      break;
    case LCD_CODE_LOCAL_MODE:
      RequestRedraw(LCD_DRAW_FULL);
      EnterLocalMode();
      break;
    case LCD_CODE_REMOTE_MODE:
      RequestRedraw(LCD_DRAW_FULL);
      LeaveLocalMode();
      break;
    case LCD_CODE_TOGGLE_LOCAL: {
      RequestRedraw(LCD_DRAW_FULL);
      const uint32_t mode = get_v(vol::dmsControlMode);
      // Local or override switches local mode off; any other mode switches it on.
      if (mode == kControlModeLocal || mode == kControlModeOverride)
        LeaveLocalMode();
      else
        EnterLocalMode();
      break;
    }
    case LCD_CODE_RESTART_CONTROLLER:
      // With a hook set, the controller is not restarted here.
      if (s_restart_hook) {
        s_restart_hook();
        break;
      }
      // The watchdog ends it at the latest.
      mon_watchdog_enable(1);
      // Never returns, so the CAN-frame case below is not reached from here.
      for (;;) mon_restart(0);
    case LCD_CODE_CAN_FRAME:
      // Every following unit byte goes to the CAN tunnel until the frame ends or its length is
      // refused.
      m_UnitIn.escape = ESCAPE_CAN;
      break;
    default:
      break;
  }
}

void CLCD_Manager::LaptopPort(bool connected) {
  if (connected) {
    lcd_set_led(LCD_LED_LAPTOP, 2);
    // A trap is sent only on a change from the opposite known state; repeated codes, and the first
    // code from any other state, send none.
    if (m_byLaptopState == '3') lcd_send_panel_trap(LCD_TRAP_LAPTOP_CONNECTED);
    m_byLaptopState = '1';
  } else {
    lcd_set_led(LCD_LED_LAPTOP, 1);
    if (m_byLaptopState == '1') lcd_send_panel_trap(LCD_TRAP_LAPTOP_DISCONNECTED);
    m_byLaptopState = '3';
  }
}

// ---------------------------------------------------------------- remote panel, CAN tunnel

void CLCD_Manager::OpenRemoteLCD() {
  // Needs the remote-panel feature bit; if the server cannot open, nothing is mirrored and Tick
  // does not poll it.
  if (!(get_nv(nv::quorFeatureSet) & kFeatureRemotePanel)) return;
  if (!m_RemoteServer.Open(kRemotePanelPort, kRemotePanelRing)) return;
  // From here on, every byte PutByte emits also goes to the remote server.
  m_Lcd.SetMirror(&m_RemoteServer);
  m_byMirrorOpen = 1;
}

void CLCD_Manager::ReceiveCanByte(uint8_t byte) {
  const uint8_t previous = m_CanRx.previous;
  m_CanRx.previous = byte;
  // 0xFE escapes the next byte, which is XORed with 0x20, so FE DE gives 0xFE; a 0xFE is never
  // parsed itself.
  if (previous == LCD_CMD) {
    // The escaped byte must not escape the next one.
    m_CanRx.previous = 0;
    ParseCanFrame(static_cast<uint8_t>(byte ^ 0x20));
  } else if (byte != LCD_CMD) {
    ParseCanFrame(byte);
  }
}

void CLCD_Manager::ParseCanFrame(uint8_t byte) {
  can_rx& rx = m_CanRx;
  switch (rx.step) {
    // One identifier byte comes first, then a byte whose bit 3 marks an extended identifier.
    // Standard frames add its top three bits for 11 bits; extended ones add those, its low three,
    // a full byte and seven more bits, 29 in all. Example: 0x12 then 0x40 gives 0x12 * 8 + 2 =
    // 0x92.
    case 2:
      if (byte & 0x08) {
        rx.identifier = rx.identifier * 8 + (byte >> 5);
        rx.identifier = rx.identifier * 8 + (byte & 0x07);
        rx.step = 3;
      } else {
        rx.identifier = rx.identifier * 8 + (byte >> 5);
        rx.step = 5;
      }
      return;
    case 3:
      rx.identifier = rx.identifier * 256 + byte;
      rx.step = 4;
      return;
    case 4:
      rx.identifier = rx.identifier * 128 + (byte >> 1);
      rx.step = 5;
      return;
    case 5:
      // The length resets the data buffer; a length above 8 aborts the frame and hands the unit
      // stream back to normal decoding.
      rx.length = byte;
      rx.count = 0;
      std::memset(rx.data, 0, sizeof rx.data);
      rx.step = 6;
      if (rx.length > kMaxCanData) {
        // No CAN frame is that long: the bytes after it are the panel's
        // own again.
        monitor_printf("CLCD_Manager::ParseCanFrame: bad length %d\n", rx.length);
        rx.step = 1;
        rx.previous = 0;
        m_UnitIn.escape = ESCAPE_NONE;
      }
      return;
    case 6:
      // Bytes are collected up to the length; with length 0 the frame is dispatched on the next
      // byte, which is not stored. Dispatch passes 0 as the second argument.
      if (rx.count < rx.length) rx.data[rx.count++] = byte;
      if (rx.count >= rx.length) {
        if (s_can_dispatch) s_can_dispatch(rx.identifier, 0, rx.length, rx.data);
        rx.step = 1;
        rx.previous = 0;
        m_UnitIn.escape = ESCAPE_NONE;
      }
      return;
    default:
      // Step 1, or any other unknown step, starts a new frame with this byte as the first part of
      // the identifier.
      rx.identifier = byte;
      rx.step = 2;
      return;
  }
}
