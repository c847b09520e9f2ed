/*
 * Encodes panel output for the front-panel unit: the text, graphics and single-command methods
 * each build a command or a string and hand it to WriteCommand or SendString. Those take the write
 * lock and busy byte through TakeBusy, emit bytes through PutDataByte and PutByte, and release
 * them with GiveBusy. PutByte copies every byte to the serial driver, to the TCP mirror when one
 * is set, and to the HCB relay when the board flag and a relay are both present. Open must run
 * first: it creates the two mutexes and the suspend semaphore, and before it TakeBusy relies on
 * the busy byte alone. Suspend and Resume count nested suspenders in the semaphore's free slots.
 */
#include "panel/lcd.h"

#include <cstdio>
#include <cstring>

#include "comm/servers/tcp_server.h"
#include "frame/os/os.h"
#include "frame/serial/serial_driver.h"
#include "frame/trace/trace.h"
#include "panel/lcd_manager.h"
#include "peripherals/peripheral_task.h"

// SendString looks up bytes 0x80 through 0xFD at index byte - 0x80; for example 0xC0 reads entry
// 0x40.
const uint8_t g_lcd_charmap[128] = {
    0x20, 0x20, 0x27, 0x9F, 0x22, 0x20, 0x20, 0x20, 0x5E, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,  // 0x80
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x22, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,  // 0x90
    0x20, 0x21, 0x9B, 0x9C, 0x6F, 0x9D, 0x7C, 0x53, 0x20, 0x20, 0x20, 0x22, 0x20, 0x20, 0x20, 0x2D,  // 0xA0
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x2E, 0x2E, 0x27, 0x27, 0x22, 0x20, 0x20, 0x20, 0x3F,  // 0xB0
    0x41, 0x41, 0x41, 0x41, 0x8E, 0x8F, 0x92, 0x80, 0x45, 0x90, 0x45, 0x45, 0x49, 0x49, 0x49, 0x49,  // 0xC0
    0x44, 0x4E, 0x4F, 0x4F, 0x4F, 0x4F, 0x4F, 0x78, 0x30, 0x55, 0x55, 0x55, 0x55, 0x59, 0x20, 0x20,  // 0xD0
    0x85, 0x61, 0x83, 0x61, 0x84, 0x86, 0x92, 0x63, 0x8A, 0x82, 0x88, 0x89, 0x8D, 0x69, 0x8C, 0x8B,  // 0xE0
    0x6F, 0x6E, 0x95, 0x6F, 0x93, 0x6F, 0x94, 0x2F, 0x30, 0x97, 0x75, 0x96, 0x9A, 0x79, 0x00, 0x00,  // 0xF0
};

namespace {

// Long enough for the longest write (a full-screen bitmap) of another
// thread.
constexpr uint32_t kWriteWaitTicks = 100;
// Size of each formatting buffer; VPrintf and PrintfAt drop any text of 199 characters or more,
// while PrintfLine and PrintfField cut it to the screen width.
constexpr uint32_t kFormatBuffer = 200;

// Installed by lcd_set_hcb_relay; while null, PutByte sends nothing to the relay even when the
// board flag is set.
lcd_relay_function s_relay = nullptr;

}  // namespace

// Passing null removes the relay.
void lcd_set_hcb_relay(lcd_relay_function fn) { s_relay = fn; }

CLCD::CLCD() = default;

// Each kernel object is deleted only if Open created it, so destroying a CLCD that was never
// opened touches no kernel object.
CLCD::~CLCD() {
  if (m_bSemaphoreCreated) tx_semaphore_delete(&m_Suspend);
  if (m_bLockCreated) tx_mutex_delete(&m_Lock);
  if (m_bWriteLockCreated) tx_mutex_delete(&m_Write);
}

// A failing create returns 3 but keeps the objects already made with their flags set, so a second
// Open creates only the missing ones and none twice.
uint32_t CLCD::Open(CSerialDriver* driver, CLCD_Manager* owner) {
  if (!driver || !owner) return 1;
  m_pDriver = driver;
  m_pOwner = owner;
  if (!m_bLockCreated) {
    if (os_mutex_create(&m_Lock, "lcd", TX_NO_INHERIT) != OS_SUCCESS) return 3;
    m_bLockCreated = true;
  }
  if (!m_bSemaphoreCreated) {
    if (os_semaphore_create(&m_Suspend, "lcd", LCD_SUSPEND_SLOTS) != OS_SUCCESS) return 3;
    m_bSemaphoreCreated = true;
  }
  if (!m_bWriteLockCreated) {
    if (os_mutex_create(&m_Write, "lcd write", TX_INHERIT) != OS_SUCCESS) return 3;
    m_bWriteLockCreated = true;
  }
  // Sent on every successful Open, including a repeated one; a dropped write (link busy) still
  // returns 0.
  const uint8_t resume[] = {LCD_CMD, LCD_CMD_RESUME};
  WriteCommand(resume, sizeof resume);
  return 0;
}

// ---------------------------------------------------------------- bytes

bool CLCD::SendsRaw() const {
  // Either revision in 1..6 is enough; while both are still 0, as before the manager records them,
  // parameter bytes are escaped.
  return (m_byHardwareRevision >= 1 && m_byHardwareRevision <= 6) ||
         (m_byFirmwareRevision >= 1 && m_byFirmwareRevision <= 6);
}

// No return value: a missing driver, mirror or relay just skips that destination, and nothing is
// buffered here.
void CLCD::PutByte(uint8_t byte) {
  if (m_pDriver) m_pDriver->PutTxByte(byte);
  if (m_pMirror) m_pMirror->PutByte(byte);
  if (g_hcb_distribution_board && s_relay) s_relay(byte);
}

void CLCD::PutDataByte(uint8_t byte) {
  // The escape keeps a parameter from reading as a command start; for example 0xFE goes out as
  // 0xFF 0xDE and 0xFF as 0xFF 0xDF.
  if (!SendsRaw() && (byte == LCD_CMD || byte == LCD_DATA_ESCAPE)) {
    PutByte(LCD_DATA_ESCAPE);
    PutByte(static_cast<uint8_t>(byte ^ 0x20));
    return;
  }
  PutByte(byte);
}

bool CLCD::TakeBusy() {
  // Outside a thread (interrupt context) no kernel thread runs meanwhile:
  // the busy byte alone tells whether a write was cut into.
  const bool locked = m_bWriteLockCreated && tx_thread_identify();
  // A thread that cannot get the lock within 100 ticks gives up, and its caller drops the whole
  // write.
  if (locked && tx_mutex_get(&m_Write, kWriteWaitTicks) != TX_SUCCESS) return false;
  // ThreadX lets a mutex owner take it again, so a nested write from the thread already writing
  // passes the lock; the busy byte still refuses it, and the extra get is released here to keep
  // the ownership count balanced.
  if (m_byBusy) {
    if (locked) tx_mutex_put(&m_Write);
    return false;
  }
  m_byBusy = 1;
  return true;
}

// The busy byte is cleared before the lock is released, so the next thread that gets the lock sees
// it free.
void CLCD::GiveBusy() {
  m_byBusy = 0;
  if (m_bWriteLockCreated && tx_thread_identify()) tx_mutex_put(&m_Write);
}

uint32_t CLCD::WriteCommand(const uint8_t* bytes, uint32_t count) {
  // An empty command sends nothing and counts as dropped (0).
  if (!bytes || count == 0) return 0;
  if (!TakeBusy()) {
    monitor_printf_debug("CLCD::WriteCommand: Warning Write Failed\n");
    return 0;
  }
  // The first byte, normally LCD_CMD, goes unescaped so the panel sees a command start; escaping
  // it would turn it into data.
  PutByte(bytes[0]);
  for (uint32_t k = 1; k < count; ++k) PutDataByte(bytes[k]);
  GiveBusy();
  return 1;
}

// ---------------------------------------------------------------- text

void CLCD::SetPosition(uint32_t column, uint32_t line, uint8_t send) {
  // The values are kept even with send 0, because SendString's newline, return and backspace
  // handling work from the stored position; values above 255 wrap in the cast.
  m_byColumn = static_cast<uint8_t>(column);
  m_byLine = static_cast<uint8_t>(line);
  if (!send) return;
  const uint8_t command[] = {LCD_CMD, LCD_CMD_POSITION, m_byColumn, m_byLine};
  WriteCommand(command, sizeof command);
}

void CLCD::SendPositionRaw() {
  // Inside a text write: the busy byte is already ours.
  PutByte(LCD_CMD);
  PutDataByte(LCD_CMD_POSITION);
  PutDataByte(m_byColumn);
  PutDataByte(m_byLine);
}

void CLCD::SendString(const char* text) {
  if (!text) return;
  if (!TakeBusy()) {
    monitor_printf_debug("CLCD::SendString: Warning Write Failed\n");
    return;
  }
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; ++p) {
    const uint8_t c = *p;
    // Printable ASCII goes out unchanged; the stored column is not advanced by it.
    if (c >= 0x20 && c <= 0x7E) {
      PutByte(c);
    } else if (c == '\n') {
      m_byLine = m_byLine >= LCD_LINES ? 1 : static_cast<uint8_t>(m_byLine + 1);
      SendPositionRaw();
    } else if (c == '\r') {
      // Keeps the line and moves to column 1.
      m_byColumn = 1;
      SendPositionRaw();
    } else if (c == 8) {
      if (m_byColumn != 5) PutByte(' ');
      PutByte(' ');
      SendPositionRaw();
    } else if (c >= 0x80 && c <= 0xFD) {
      // Maps bytes 0x80 through 0xFD through g_lcd_charmap; for example 0xE9 uses entry 0x69.
      PutByte(g_lcd_charmap[c - 0x80]);
    }
    // 0xFE and 0xFF would start a command; other control bytes have no
    // panel character. Both are dropped.
  }
  GiveBusy();
}

// Goes through the same filtering, so a control byte other than newline, return or backspace sends
// nothing but still takes and gives the busy byte.
void CLCD::PutChar(char c) {
  const char text[2] = {c, 0};
  SendString(text);
}

// The position and the text are sent as two writes, each taking and giving the busy byte on its
// own.
void CLCD::WriteTextAt(uint32_t column, uint32_t line, const char* text) {
  SetPosition(column, line, 1);
  SendString(text);
}

// Consumes args; the caller must va_end it, as Printf does.
void CLCD::VPrintf(uint32_t line, uint8_t align, const char* format, va_list args) {
  char text[kFormatBuffer];
  const int n = std::vsnprintf(text, sizeof text, format, args);
  // A negative result or a text of 199 characters or more, which includes every truncated one,
  // sends nothing at all.
  if (n < 0 || n >= static_cast<int>(kFormatBuffer) - 1) return;
  const int32_t length = n;
  // An out-of-range line or an unknown alignment skips positioning, and the text goes out wherever
  // the panel's cursor is.
  if (line >= 1 && line <= LCD_LINES) {
    int32_t column = -1;
    switch (align) {
      case LCD_ALIGN_LEFT:
        column = 1;
        break;
      case LCD_ALIGN_CENTRE:
        // For a 10-character text, centre gives (42 - 10) / 2 = 16 and right gives 40 - 10 = 30; a
        // 45-character text would give -1 and -5, which the clamp below raises to 1.
        column = (42 - length) / 2;
        break;
      case LCD_ALIGN_RIGHT:
        column = 40 - length;
        break;
      default:
        break;
    }
    // A text longer than the line still starts on it.
    if (align == LCD_ALIGN_LEFT || align == LCD_ALIGN_CENTRE || align == LCD_ALIGN_RIGHT) {
      if (column < 1) column = 1;
      SetPosition(static_cast<uint32_t>(column), line, 1);
    }
  }
  SendString(text);
}

void CLCD::Printf(uint32_t line, uint8_t align, const char* format, ...) {
  va_list args;
  va_start(args, format);
  VPrintf(line, align, format, args);
  va_end(args);
}

// Line comes before column here, while WriteTextAt takes column first.
void CLCD::PrintfAt(uint32_t line, uint32_t column, const char* format, ...) {
  char text[kFormatBuffer];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // Same drop rule as VPrintf: 199 characters or more sends nothing.
  if (n < 0 || n >= static_cast<int>(kFormatBuffer) - 1) return;
  WriteTextAt(column, line, text);
}

void CLCD::PrintfLine(uint32_t line, uint8_t align, const char* format, ...) {
  // Writes all 40 cells of the line, so the rest of the line is blanked too.
  if (line < 1 || line > LCD_LINES) return;
  char text[kFormatBuffer];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf returns the full length even when it truncated, so the length is first cut to what
  // the buffer holds (199) and then to the 40 columns; anything past column 40 is lost.
  uint32_t length = static_cast<uint32_t>(n) < sizeof text ? static_cast<uint32_t>(n) : sizeof text - 1;
  if (length > LCD_COLUMNS) length = LCD_COLUMNS;
  char out[LCD_COLUMNS + 1];
  std::memset(out, ' ', LCD_COLUMNS);
  out[LCD_COLUMNS] = 0;
  // Only centre shifts the text: a 10-character text gets (40 - 10) / 2 = 15 leading blanks; left
  // and right both start at column 1.
  const uint32_t lead = align == LCD_ALIGN_CENTRE ? (LCD_COLUMNS - length) / 2 : 0;
  std::memcpy(out + lead, text, length);
  WriteTextAt(1, line, out);
}

// Fills a field from the given column onward, padding with blanks; an unknown alignment or a
// column of 40 or more sends nothing.
void CLCD::PrintfField(uint32_t line, uint32_t column, uint8_t align, const char* format, ...) {
  if (align != LCD_ALIGN_LEFT && align != LCD_ALIGN_CENTRE && align != LCD_ALIGN_RIGHT) return;
  if (column >= LCD_COLUMNS) return;
  // For column 30 the field is 10 cells wide.
  const uint32_t width = LCD_COLUMNS - column;
  char text[kFormatBuffer];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return;
  uint32_t length = static_cast<uint32_t>(n) < sizeof text ? static_cast<uint32_t>(n) : sizeof text - 1;
  if (length > width) length = width;
  char out[LCD_COLUMNS + 1];
  std::memset(out, ' ', width);
  out[width] = 0;
  uint32_t start = 0;
  if (align == LCD_ALIGN_CENTRE) {
    // Centring a 4-character text in a 10-cell field starts it at 5 - 2 = 3, while right alignment
    // starts it at 6; the last check keeps start + length within the width.
    const int32_t s = static_cast<int32_t>(width / 2) - static_cast<int32_t>(length / 2);
    start = s > 0 ? static_cast<uint32_t>(s) : 0;
    if (start + length > width) start = width - length;
  } else if (align == LCD_ALIGN_RIGHT) {
    start = width - length;
  }
  std::memcpy(out + start, text, length);
  WriteTextAt(column, line, out);
}

// Sends 40 blanks from column 1.
void CLCD::ClearLine(uint32_t line) {
  if (line < 1 || line > LCD_LINES) return;
  char blanks[LCD_COLUMNS + 1];
  std::memset(blanks, ' ', LCD_COLUMNS);
  blanks[LCD_COLUMNS] = 0;
  WriteTextAt(1, line, blanks);
  if (line == 1) m_byCleared = 1;
}

void CLCD::ClearLineFrom(uint32_t line, uint32_t column) {
  if (line < 1 || line > LCD_LINES || column < 1 || column > LCD_COLUMNS) return;
  char blanks[LCD_COLUMNS + 1];
  // Blanks run from the column to column 40 inclusive: column 1 gives 40, column 40 gives 1.
  const uint32_t n = LCD_COLUMNS + 1 - column;
  std::memset(blanks, ' ', n);
  blanks[n] = 0;
  WriteTextAt(column, line, blanks);
}

// The cleared flag is set even when the clear command was dropped.
void CLCD::Clear() {
  const uint8_t command[] = {LCD_CMD, LCD_CMD_CLEAR};
  WriteCommand(command, sizeof command);
  m_byCleared = 1;
  // The panel needs the time to clear its memory.
  if (m_dwClearPauseTicks) tx_thread_sleep(m_dwClearPauseTicks);
}

// ---------------------------------------------------------------- graphics

uint32_t CLCD::Bitmap(uint32_t x, uint32_t y, uint32_t width, uint32_t height, const uint8_t* bits) {
  // Returns 2 before sending anything for a null buffer or a zero size.
  if (!bits || width == 0 || height == 0) return 2;
  if (!TakeBusy()) {
    monitor_printf_debug("CLCD::Bitmap: Warning Write Failed\n");
    return 2;
  }
  PutByte(LCD_CMD);
  PutByte(LCD_CMD_BITMAP);
  PutDataByte(static_cast<uint8_t>(x));
  PutDataByte(static_cast<uint8_t>(y));
  // The end coordinates are inclusive: a bitmap at x 0 with width 240 ends at 239. Each coordinate
  // is cut to 8 bits.
  PutDataByte(static_cast<uint8_t>(x + width - 1));
  PutDataByte(static_cast<uint8_t>(y + height - 1));
  // Rows are padded to whole bytes: 240 by 64 pixels gives 30 * 64 = 1920 bytes, and 10 by 8 gives
  // 2 * 8 = 16.
  const uint32_t bytes = (width + 7) / 8 * height;
  for (uint32_t i = 0; i < bytes; ++i) {
    // A restarting panel is initialised again anyway.
    if (m_pOwner && m_pOwner->RestartCountdown()) {
      // Bytes already sent stay sent; the busy byte is freed before returning 2.
      GiveBusy();
      return 2;
    }
    PutDataByte(bits[i]);
  }
  GiveBusy();
  return 0;
}

void CLCD::FillRect(uint8_t colour, uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2) {
  // The colour and the four coordinates go as parameters, each cut to 8 bits; FillRect sends the
  // outline letter and DrawRect the box letter.
  const uint8_t command[] = {LCD_CMD,
                             LCD_CMD_OUTLINE,
                             colour,
                             static_cast<uint8_t>(x1),
                             static_cast<uint8_t>(y1),
                             static_cast<uint8_t>(x2),
                             static_cast<uint8_t>(y2)};
  WriteCommand(command, sizeof command);
}

void CLCD::DrawRect(uint8_t colour, uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2) {
  const uint8_t command[] = {LCD_CMD,
                             LCD_CMD_BOX,
                             colour,
                             static_cast<uint8_t>(x1),
                             static_cast<uint8_t>(y1),
                             static_cast<uint8_t>(x2),
                             static_cast<uint8_t>(y2)};
  WriteCommand(command, sizeof command);
}

// ---------------------------------------------------------------- single commands

namespace {
// Helpers for commands with zero or one parameter; WriteCommand's result is dropped, so callers
// cannot tell when a command was not sent.
void command0(CLCD* lcd, uint8_t letter) {
  const uint8_t command[] = {LCD_CMD, letter};
  lcd->WriteCommand(command, sizeof command);
}
void command1(CLCD* lcd, uint8_t letter, uint8_t value) {
  const uint8_t command[] = {LCD_CMD, letter, value};
  lcd->WriteCommand(command, sizeof command);
}
}  // namespace

void CLCD::SetContrast(uint8_t up) { command1(this, LCD_CMD_CONTRAST, up); }
void CLCD::BacklightOn(uint8_t level) { command1(this, LCD_CMD_BACKLIGHT_ON, level); }
void CLCD::BacklightOff() { command0(this, LCD_CMD_BACKLIGHT_OFF); }
void CLCD::LocalIndicatorOn() { command0(this, LCD_CMD_LOCAL_ON); }
void CLCD::LocalIndicatorOff() { command0(this, LCD_CMD_LOCAL_OFF); }
void CLCD::CommActivity() { command0(this, LCD_CMD_COMM_ACTIVITY); }
void CLCD::Probe() { command0(this, LCD_CMD_PROBE); }
void CLCD::Command7() { command0(this, LCD_CMD_FIRMWARE); }
void CLCD::Refresh() { command0(this, LCD_CMD_REFRESH); }
void CLCD::Flush() { command0(this, LCD_CMD_FLUSH); }
void CLCD::CommandC(uint8_t value) { command1(this, LCD_CMD_SETTING_C, value); }
// Both parameters are escaped like any other.
void CLCD::CommandP(uint8_t a, uint8_t b) {
  const uint8_t command[] = {LCD_CMD, LCD_CMD_SETTING_P, a, b};
  WriteCommand(command, sizeof command);
}

// ---------------------------------------------------------------- suspend

uint32_t CLCD::Suspend() {
  // Without the kernel objects it reports TX_MUTEX_ERROR; a Suspend or Resume already running in
  // another thread makes it return that mutex's error at once instead of waiting.
  if (!m_bLockCreated || !m_bSemaphoreCreated) return TX_MUTEX_ERROR;
  const os_status held = os_mutex_get(&m_Lock, OS_NO_WAIT);
  if (held != OS_SUCCESS) return held;
  // Each successful take sends the suspend command, so every suspender sends one; with all 200
  // slots taken no command is sent and OS_SUCCESS is still returned.
  if (os_semaphore_get(&m_Suspend, OS_NO_WAIT) == OS_SUCCESS) command0(this, LCD_CMD_SUSPEND);
  os_mutex_put(&m_Lock);
  return OS_SUCCESS;
}

uint32_t CLCD::Resume() {
  if (!m_bLockCreated || !m_bSemaphoreCreated) return TX_MUTEX_ERROR;
  const os_status held = os_mutex_get(&m_Lock, OS_NO_WAIT);
  if (held != OS_SUCCESS) return held;
  // A resume without a suspend would raise the count past the slots.
  if (SuspendCount() > 0) {
    os_semaphore_put(&m_Suspend);
    // The resume command goes out only when the last suspender leaves: after two Suspend calls the
    // count is 2, the first Resume brings it to 1 and sends nothing, the second brings it to 0 and
    // sends FE ';'.
    if (SuspendCount() == 0) command0(this, LCD_CMD_RESUME);
  }
  os_mutex_put(&m_Lock);
  return OS_SUCCESS;
}

uint32_t CLCD::SuspendCount() {
  if (!m_bSemaphoreCreated) return 0;
  uint32_t count = 0;
  if (os_semaphore_info(&m_Suspend, nullptr, &count) != OS_SUCCESS) return 0;
  // The semaphore starts with 200 free slots, so a count of 197 means 3 suspenders; a count at or
  // above 200, or a failed query, reads as 0.
  return count >= LCD_SUSPEND_SLOTS ? 0 : LCD_SUSPEND_SLOTS - count;
}
