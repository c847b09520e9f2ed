// The two channels that bring work to the display task once per step: the
// letters of its inbox and the request bits of the database's event flags.
#include "database/database.h"
#include "database/objects.h"
#include "display/message/db_read.h"
#include "display/task/display.h"
#include "display/task/display_db.h"
#include "display/task/display_lock.h"
#include "display/task/sign_size.h"
#include "frame/bus/post_office.h"
#include "frame/os/os.h"
#include "frame/trace/trace.h"

namespace {

// Loaded into m_wAutoLockCountdown when the message table mode becomes 2. AutoLockCheck takes one
// off per message-handler pass, so the 550-message mode ends after 9000 passes unless something
// else ends it first.
constexpr uint32_t kAutoLockSteps = 9000;

// The stop and watchdog-start letter ids, plus the trace texts and the name, that
// HandleControlLetter uses for this task.
const task_letters_s kControlLetters = {MSG_DISPLAY_STOP, MSG_WDT_DISPLAY_START, "Suspending display task\n",
                                        "Resuming display task\n", "Display"};

// True only for control modes 2 and 5. Any other mode makes AutoLockCheck end the 550 cap at once.
bool local_or_override() {
  const uint32_t mode = vol_value(vol::dmsControlMode);
  return mode == 2 || mode == 5;
}

// The request bits, in the order they are served, with their handlers.
struct request_s {
  // A single flag of g_database_flags, tested and cleared on its own.
  uint32_t bit;
  // The member to call when the bit was set. A null entry stands for the brightness request:
  // UpdateBrightness takes an argument, so it cannot be stored as a void() member, and
  // ServiceRequests calls it directly instead.
  void (CDisplay::*handler)();
};

}  // namespace

// Serves every waiting letter in this one call, then runs the auto-lock check once. A burst of
// letters therefore still moves the countdown by only one.
void CDisplay::StateMachine_MessageHandler() {
  letter_s* letter = nullptr;
  while (m_Inbox.Receive(&letter)) {
    // The id is read before HandleLetter because after a stop the letter no longer belongs to the
    // inbox. Returning before Release keeps it from being released a second time, and a stop also
    // skips the auto-lock check.
    const bool stop = letter->Id() == MSG_DISPLAY_STOP;
    HandleLetter(letter);
    // A stop gave the letter back itself and ended the thread.
    if (stop) return;
    m_Inbox.Release(letter);
  }
  AutoLockCheck();
}

// The router may be absent, and every use of it is guarded. Ids not listed fall through to the
// default case and do nothing.
void CDisplay::HandleLetter(letter_s* letter) {
  post_office* router = m_Inbox.Router();
  switch (letter->Id()) {
    case MSG_POWER_LOST:
      // The sign driver may be absent, and m_byActive only ever moves between 0 and 1 here.
      if (m_pSignDriver) m_pSignDriver->m_byActive = 0;
      break;
    case MSG_POWER_RESTORED:
      if (m_pSignDriver) m_pSignDriver->m_byActive = 1;
      break;
    case MSG_CHG_NV95028:
      // Table mode 2 starts the 9000 countdown, but it raises the cap to 550 only under local or
      // override control. Any other table mode stops the countdown and puts the cap back to 500.
      if (nv_value(nv::quorMessageTableMode) == 2) {
        m_wAutoLockCountdown = kAutoLockSteps;
        if (local_or_override()) set_vol(vol::dmsMaxChangeableMsg, 550, DB_NOTIFY);
      } else {
        // A zero countdown is never decremented by AutoLockCheck, so no later fallback to table
        // mode 1 happens from the countdown alone.
        m_wAutoLockCountdown = 0;
        set_vol(vol::dmsMaxChangeableMsg, 500, DB_NOTIFY);
      }
      break;
    case MSG_CONFIG_LOADED:
      CountPermanentMessages();
      break;
    case MSG_PIXEL_DIAG_OPTION:
      // When real-time pixel diagnostics are disabled, the failed-module map is written with zero
      // length. In either case every face's results and the pixel-test failures are cleared.
      if (nv_value(nv::quorEnableRealTimePixelDiagnostics) == 0) set_vol_bytes(vol::quorFailedModuleMap, "", 0, DB_NOTIFY);
      for (uint32_t i = 0; i < m_dwFaceCount; ++i) m_Faces[i].ClearResults();
      ClearPixelTestFailures();
      break;
    case MSG_CHG_NV33624:
      // The reload flag and the brightness state are reset before the table is reloaded. The new
      // brightness is applied only after the table is loaded.
      m_byBrightnessReload = 1;
      m_dwBrightnessState = 0;
      LoadBrightnessTable();
      UpdateBrightness(false);
      break;
    case MSG_DISPLAY_STOP:
    case MSG_DISPLAY_SUSPEND:
    case MSG_DISPLAY_RESUME:
    case MSG_DISPLAY_STACK_REPORT: {
      // A suspended or ended display thread must not keep the others out.
      display_unlock unlock(this);
      // The unlock object lives only inside this braced case, so the display lock is taken again
      // as soon as HandleControlLetter returns.
      HandleControlLetter(&m_Inbox, letter, kControlLetters);
      break;
    }
    case MSG_FONT_STATUS_CHANGED:
      ServiceFontStatus();
      break;
    case MSG_ACTIVATION_WRITTEN:
      handle_activate_msg();
      break;
    case MSG_SIGN_TYPE_CHANGED: {
      // Everything between this publish and the one at the end of the case runs after the watchdog
      // stop and before the watchdog start. Without a router, neither letter is sent.
      if (router) router->Publish(MSG_WDT_DISPLAY_STOP);
      const uint32_t type = nv_value(nv::dmsSignType);
      // Types 4 and 132 get a single font, loaded by file name. Every other type is set to 20
      // fonts, but the default fonts are loaded only in flash mode.
      if (type == 4 || type == 132) {
        set_vol(vol::numFonts, 1, 0);
        if (g_pDataBase) g_pDataBase->LoadFont("FW07X5_1_NEMA4.FNT", 0);
      } else {
        set_vol(vol::numFonts, 20, 0);
        if (g_pDataBase && g_pDataBase->IsFlashMode()) g_pDataBase->LoadDefaultFonts();
      }
      // The driver info is refreshed before the dimensions are recomputed from the stored
      // geometry.
      UpdateDriverInfo();
      UpdateSignDimensions();
      if (router) router->Publish(MSG_WDT_DISPLAY_START);
      break;
    }
    case MSG_CLEAR_PIXEL_RESULTS:
      for (uint32_t i = 0; i < m_dwFaceCount; ++i) m_Faces[i].ClearResults();
      ClearPixelTestFailures();
      break;
    case MSG_CLEAR_AUX_PIXEL_RESULTS:
      for (uint32_t i = 0; i < m_dwFaceCount; ++i) m_Faces[i].ClearAuxResults();
      ClearRealtimeFailures();
      break;
    case MSG_SPECIAL_FEATURES_CHANGED:
      ApplyBrightnessDefaults();
      break;
    case MSG_CHG_VOL17317:
      // Nothing switches the cap off again.
      if (vol_value(vol::quorPowerModeStatus) == 2) m_dwCapFlags |= CAP_ENABLED;
      break;
    case MSG_MODULE_INFO: {
      // The face is the low byte of the first payload word; for example, 0x103 gives face 3. That
      // face is refused when only two faces exist, before any face is indexed.
      const uint32_t face = letter->payload[0] & 0xFF;
      if (face >= m_dwFaceCount) {
        monitor_printf("face does not exist\n");
        break;
      }
      // A long report of module records: activations go on meanwhile.
      display_unlock unlock(this);
      ModuleStatusReport(face);
      break;
    }
    default:  // MSG_RESET_SPI and anything else: nothing
      break;
  }
}

// The 550-message mode falls back after 15 minutes, or at once when the
// control mode leaves local and central override.
void CDisplay::AutoLockCheck() {
  // If the 550 cap is on while control has left local and override, the countdown is forced to 1.
  // The decrement below then reaches 0 in this same call.
  if (nv_value(nv::quorMessageTableMode) == 2 && vol_value(vol::dmsMaxChangeableMsg) == 550 && !local_or_override())
    m_wAutoLockCountdown = 1;
  // The && skips the decrement when the countdown is 0, so it never wraps. Starting from 9000, the
  // 9000th call fires.
  if (m_wAutoLockCountdown && --m_wAutoLockCountdown == 0) {
    monitor_printf("CDisplay::StateMachine_MessageHandler::auto locking config objects\n");
    // The table mode is stored without notification, and only the cap change is notified.
    set_nv(nv::quorMessageTableMode, 1, 0);
    set_vol(vol::dmsMaxChangeableMsg, 500, DB_NOTIFY);
  }
}

void CDisplay::CountPermanentMessages() {
  monitor_printf_debug("counting the number of permanent messages stored\n");
  // The count starts at 2 and adds one for each of records 500 to 549 whose status is 4. Three
  // such records, for example, store 5.
  uint32_t count = 2;
  for (uint32_t r = 500; r < 550; ++r)
    if (nv_value(nv::dmsMessageStatus(r)) == 4) ++count;
  set_vol(vol::dmsNumPermanentMsg, count, DB_NOTIFY);
}

// Each bit is tested and cleared without waiting, in the table's order. A clear bit is skipped,
// and several bits set together are all served in this one call, message table first.
void CDisplay::ServiceRequests() {
  static const request_s kRequests[] = {
      {0x800, &CDisplay::ProcessMessageTable},
      {0x400, &CDisplay::ProcessGraphicTable},
      {0x4000, &CDisplay::ProcessActivateRequest},
      {0x20000, nullptr},  // brightness
      {0x200000, &CDisplay::ProcessPixelTestActivation},
      {0x800000, &CDisplay::OnDisplayModeChanged},
      {0x200, &CDisplay::HandleMemoryManagement},
      {0x20000000, &CDisplay::ApplyHdlcAddress},
      {0x100000, &CDisplay::OnSpecialFeaturesChanged},
  };
  for (const request_s& r : kRequests) {
    uint32_t actual = 0;
    // With AND_CLEAR the bit is cleared only when it was set, so a request raised during this pass
    // waits for the next call.
    if (os_event_get(&g_database_flags, r.bit, OS_EVENT_AND_CLEAR, &actual, OS_NO_WAIT) != OS_SUCCESS) continue;
    if (r.handler)
      (this->*r.handler)();
    else
      UpdateBrightness(false);
  }
}

// All four measurements come from a single read of the stored geometry, and each write notifies.
void CDisplay::UpdateSignDimensions() {
  const sign_size_mm mm = sign_size_of(stored_sign_geometry());
  set_nv(nv::dmsVerticalBorder, mm.v_border, DB_NOTIFY);
  set_nv(nv::dmsHorizontalBorder, mm.h_border, DB_NOTIFY);
  set_nv(nv::dmsSignWidth, mm.width, DB_NOTIFY);
  set_nv(nv::dmsSignHeight, mm.height, DB_NOTIFY);
}
