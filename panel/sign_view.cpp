/*
 * Draws the sign's live frames on the front-panel LCD and hooks that drawing into the display
 * driver. lcd_install_sign_view registers three hooks: show_frame converts a frame to a bitmap and
 * draws it, panel_of_view reports the manager and its view mode, and redraw_page draws the current
 * page again after a reload. Both drawing hooks take the manager's display mutex with a bounded
 * wait and skip their work when it isn't free. lcd_draw_sign_picture centres a sign no wider than
 * the LCD inside a frame; a wider one shows either its right end or its left part, by the view
 * mode.
 */
#include "panel/sign_view.h"

#include "database/database.h"
#include "database/objects.h"
#include "panel/db_values.h"
#include "display/driver/lcd_display_driver.h"
#include "frame/os/os.h"
#include "frame/trace/trace.h"
#include "panel/edit_fields.h"
#include "panel/lcd.h"
#include "panel/lcd_manager.h"
#include "panel/menu_bases.h"
#include "peripherals/peripheral_task.h"

namespace {

constexpr uint32_t kWideShown = 232;     // columns of the right end, before W mod 8
constexpr uint32_t kLeftShown = 239;     // columns of the left part
// The display task waits at most this long for the lock; on a miss the frame is skipped, not
// queued.
constexpr uint32_t kViewLockTicks = 100;

// Coordinates go to the panel as bytes: one above row 0 is 255.
uint32_t b(int32_t v) { return static_cast<uint8_t>(v); }

// Rows of the picture from byte `offset` of each row, `width` columns.
uint32_t send_rows(CLCD* lcd, const sign_picture& p, uint32_t x, uint32_t top, uint32_t rows, uint32_t offset,
                   uint32_t width) {
  // One call only when rows start at byte 0 and are packed exactly, e.g. width 120 with stride 15;
  // otherwise each row goes on its own from its byte offset, and the last nonzero error is kept.
  if (offset == 0 && p.stride == (width + 7) / 8) return lcd->Bitmap(x, top, width, rows, p.bits);
  uint32_t error = 0;
  for (uint32_t y = 0; y < rows; ++y) {
    const uint32_t e = lcd->Bitmap(x, top + y, width, 1, p.bits + static_cast<size_t>(y) * p.stride + offset);
    if (e) error = e;
  }
  return error;
}

CLCD_Manager* front_panel_manager() {
  if (!g_pPeripheralTask) return nullptr;
  CPeripheral* p = g_pPeripheralTask->GetPeripheral(CLCD_Manager::TYPE_LCD01);
  return p && p->m_byClass == CLCD_Manager::CLASS_CODE ? static_cast<CLCD_Manager*>(p) : nullptr;
}

CPeripheral* panel_of_view(uint8_t* view_mode) {
  CLCD_Manager* mgr = front_panel_manager();
  // The view mode is written only when a manager is found.
  if (mgr && view_mode) *view_mode = mgr->m_byShowFrames;
  return mgr;
}

// The display task's thread, at most every 19th frame while the live view
// is on.
void show_frame(CLCDDisplayDriver* driver, disp::frame* frame) {
  CLCD_Manager* mgr = front_panel_manager();
  if (!mgr || !driver) return;
  if (lcd_sign_too_tall()) {
    lcd_draw_too_tall(mgr, &mgr->m_Lcd);
    return;
  }
  const int32_t height = driver->GetHeight();
  const int32_t width = driver->GetWidth();
  // The show flag is tested here without the lock and again under it, since leaving local mode may
  // clear it while this waits.
  if (height <= 0 || width <= 0 || !frame || !driver->Bitmap() || !mgr->m_byShowFrames) return;
  // Leaving local mode stops the view under the same lock.
  if (!mgr->m_bDisplayMutexCreated || os_mutex_get(&mgr->m_DisplayMutex, kViewLockTicks) != OS_SUCCESS) return;
  if (mgr->m_byShowFrames) {
    frame_to_bitmap converter;
    const uint8_t* bits = nullptr;
    if (converter.Convert(frame, &bits)) {
      // The converted picture is clipped to the driver's height and width.
      const uint32_t h = converter.Height() < static_cast<uint32_t>(height) ? converter.Height() : height;
      const uint32_t w = converter.Width() < static_cast<uint32_t>(width) ? converter.Width() : width;
      const sign_picture picture = {bits, converter.Stride(), h, w, lcd_nv(nv::vmsSignHeightPixels),
                                    lcd_nv(nv::vmsSignWidthPixels)};
      lcd_draw_sign_picture(&mgr->m_Lcd, picture, driver->Mode());
    }
  }
  os_mutex_put(&mgr->m_DisplayMutex);
}

// The display task's thread, after it reloaded the sign's configuration:
// the current page drawn again as it stands, under the view's lock as a
// frame is.
void redraw_page() {
  CLCD_Manager* mgr = front_panel_manager();
  // The page is fetched again under the lock because it may change while this waits.
  if (!mgr || !mgr->CurrentMenu()) return;
  if (!mgr->m_bDisplayMutexCreated || os_mutex_get(&mgr->m_DisplayMutex, kViewLockTicks) != OS_SUCCESS) return;
  if (CMenuItem* page = mgr->CurrentMenu()) page->Draw(mgr, &mgr->m_Lcd, LCD_DRAW_REFRESH);
  os_mutex_put(&mgr->m_DisplayMutex);
}

}  // namespace

void lcd_sign_picture_origin(uint32_t height, uint32_t width, uint32_t* left, uint32_t* top) {
  // Top centres a picture that fits in height, else 0. Left is 0 for exactly the LCD width,
  // centred when narrower (e.g. 20 columns narrower gives 10), and 1 when wider, leaving column 0
  // for the side line.
  if (top) *top = height <= LCD_HEIGHT ? (LCD_HEIGHT - height) / 2 : 0;
  if (left) *left = width == LCD_WIDTH ? 0 : width < LCD_WIDTH ? (LCD_WIDTH - width) / 2 : 1;
}

uint32_t lcd_draw_sign_picture(CLCD* lcd, const sign_picture& p, uint8_t view) {
  // 2 for a missing picture, a zero size or a stride shorter than the row's bytes.
  if (!lcd || !p.bits || p.height == 0 || p.width == 0 || p.stride < (p.width + 7) / 8) return 2;
  const uint32_t H = p.height;
  const uint32_t W = p.width;
  uint32_t left = 0;
  uint32_t top = 0;
  lcd_sign_picture_origin(H, W, &left, &top);
  const uint32_t rows = H < LCD_HEIGHT ? H : LCD_HEIGHT;
  // The frame follows the configured sign size when it is set, else the picture's own.
  const int32_t h = static_cast<int32_t>(p.sign_height ? p.sign_height : H);
  const int32_t w = static_cast<int32_t>(p.sign_width ? p.sign_width : W);
  // At top 0 this is -1, which b() sends as row 255.
  const int32_t above = static_cast<int32_t>(top) - 1;
  const int32_t below = static_cast<int32_t>(top) + h;
  uint32_t error = 0;
  if (W <= LCD_WIDTH) {
    if (W == LCD_WIDTH) {
      // A full-width picture leaves no free column, so it gets lines above and below only.
      lcd->FillRect(1, 0, b(above), LCD_WIDTH - 1, b(above));
      lcd->FillRect(1, 0, b(below), LCD_WIDTH - 1, b(below));
    } else {
      // The rectangle reaches one pixel beyond the picture on every side; the picture is drawn
      // afterwards inside it.
      lcd->FillRect(1, b(static_cast<int32_t>(left) - 1), b(above), b(static_cast<int32_t>(left) + w), b(below));
    }
    error = send_rows(lcd, p, left, top, rows, 0, W);
    // Only this narrow path reports a Bitmap error; the wide views always return 0.
    if (error) monitor_printf("LCD Error:%d\n", static_cast<int>(error));
    return error;
  }
  if (view == SIGN_VIEW_RIGHT) {
    // For W = 300: W % 8 = 4 gives 236 shown columns from byte (300 - 232) / 8 = 8, i.e. column
    // 64, and 64 + 236 = 300, so the window ends at the picture's last column with a side line at
    // column 236.
    const uint32_t shown = kWideShown + W % 8;
    lcd->FillRect(1, 0, b(above), shown - 1, b(above));
    lcd->FillRect(1, 0, b(below), shown - 1, b(below));
    lcd->FillRect(1, shown, b(above), shown, b(below));
    send_rows(lcd, p, 0, top, rows, (W - kWideShown) / 8, shown);
  } else {
    // The left view draws the lines from column 1, the side line at column 0, and the picture's
    // first 239 columns from column 1.
    lcd->FillRect(1, 1, b(above), LCD_WIDTH - 1, b(above));
    lcd->FillRect(1, 1, b(below), LCD_WIDTH - 1, b(below));
    lcd->FillRect(1, 0, b(above), 0, b(below));
    // Each row on its own, so that the window is any run of whole bytes.
    for (uint32_t y = 0; y < rows; ++y) lcd->Bitmap(1, top + y, kLeftShown, 1, p.bits + static_cast<size_t>(y) * p.stride);
  }
  return 0;
}

// The test uses the configured sign height, not the height of any frame.
bool lcd_sign_too_tall() { return lcd_nv(nv::vmsSignHeightPixels) > LCD_HEIGHT; }

void lcd_draw_too_tall(CLCD_Manager* mgr, CLCD* lcd) {
  lcd->Printf(4, LCD_ALIGN_CENTRE, "%s", lcd_text(mgr, "TOO LARGE TO DISPLAY", "PANNEAU TROP LARGE"));
}

void lcd_install_sign_view() {
  CLCDDisplayDriver::SetShowHook(show_frame);
  CLCDDisplayDriver::SetPanelHook(panel_of_view);
  CLCDDisplayDriver::SetRedrawHook(redraw_page);
}
