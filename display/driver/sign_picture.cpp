/*
 * Turns a face of pixel values into an RGB image of dots, encoded as PNG, and runs one writer
 * thread that saves the newest face taken. Offer works on the caller's side, checking its own copy
 * of the last face and a tick interval, then hands a copy to the thread under m_mutex. The thread
 * encodes and saves outside the lock and passes failures back through m_failed for the next Offer
 * to print. SetFile starts the thread and raises a generation so failures for an older path are
 * dropped.
 */
#include "display/driver/sign_picture.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "display/driver/png_writer.h"
#include "frame/trace/trace.h"

namespace {

constexpr sign_rgb_s kAmber = {255, 180, 0};
constexpr sign_rgb_s kRed = {255, 40, 0};
constexpr sign_rgb_s kGreen = {0, 220, 60};

// Widens 5 bits to 8 by repeating the top bits: 31 gives 248 | 7 = 255, and 16 gives 128 | 4 =
// 132.
uint8_t expand5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }

}  // namespace

sign_rgb_s sign_pixel_colour(uint16_t value, bool wide, uint8_t colours) {
  if (!value) return SIGN_DARK;
  switch (colours) {
    case 2: {
      // A wide value counts a channel lit when any of its 5 bits is set; a byte value uses bit 0
      // for red and bit 1 for green.
      const bool red = wide ? (value & 0x1F) != 0 : (value & 1) != 0;
      const bool green = wide ? ((value >> 5) & 0x1F) != 0 : (value & 2) != 0;
      if (red && green) return kAmber;
      if (red) return kRed;
      if (green) return kGreen;
      return SIGN_DARK;  // what these modules cannot show stays dark
    }
    case 3:
      if (!wide) return {static_cast<uint8_t>(value), static_cast<uint8_t>(value), static_cast<uint8_t>(value)};
      return {expand5(value & 0x1F), expand5((value >> 5) & 0x1F), expand5((value >> 10) & 0x1F)};
    // Any other colours value, 1 included, draws every lit pixel amber.
    default: return kAmber;
  }
}

sign_rgb_s sign_lit_colour(sign_rgb_s full, uint8_t brightness) {
  if (brightness == 255) return full;
  // The modules' light is linear in the level; the picture's values are
  // sRGB-encoded.
  const double linear = brightness / 255.0;
  // The sRGB curve: brightness 128 gives linear 0.502 and shown about 0.74, so a lit channel lands
  // about three quarters of the way from the dark dot to full.
  const double shown = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  auto mix = [shown](uint8_t dark, uint8_t lit) {
    // Channels below the dark value, such as green's red 0, move down from 40 toward 0.
    return static_cast<uint8_t>(std::lround(dark + (lit - dark) * shown));
  };
  return {mix(SIGN_DARK.r, full.r), mix(SIGN_DARK.g, full.g), mix(SIGN_DARK.b, full.b)};
}

uint32_t CSignPicture::Dot(uint32_t width) {
  // Rounds up so width * dot reaches MIN_WIDTH: width 64 gives (600 + 63) / 64 = 10; a width of
  // 100 or more keeps DOT.
  return width ? std::max(DOT, (MIN_WIDTH + width - 1) / width) : DOT;
}

std::vector<uint8_t> CSignPicture::Picture(const sign_face_s& face) {
  std::vector<uint8_t> png;
  if (!face.pixels || !face.width || !face.height) return png;
  const uint32_t dot = Dot(face.width);
  const uint64_t w = static_cast<uint64_t>(face.width) * dot, h = static_cast<uint64_t>(face.height) * dot;
  if (w > 0xFFFF || h > 0xFFFF) return png;
  // Zero-filled, so the last row and column of each dot, never written below, stay black.
  std::vector<uint8_t> rgb(w * h * 3, 0);
  for (uint32_t y = 0; y < face.height; ++y)
    for (uint32_t x = 0; x < face.width; ++x) {
      const uint16_t value = face.pixels[static_cast<size_t>(y) * face.width + x];
      sign_rgb_s c = sign_pixel_colour(value, face.wide, face.colours);
      if (value) c = sign_lit_colour(c, face.brightness);
      for (uint32_t dy = 0; dy + 1 < dot; ++dy)
        for (uint32_t dx = 0; dx + 1 < dot; ++dx) {
          uint8_t* p = &rgb[((static_cast<size_t>(y) * dot + dy) * w + static_cast<size_t>(x) * dot + dx) * 3];
          p[0] = c.r;
          p[1] = c.g;
          p[2] = c.b;
        }
    }
  png_encode_rgb(rgb.data(), static_cast<uint32_t>(w), static_cast<uint32_t>(h), png);
  return png;
}

CSignPicture::CSignPicture() = default;

CSignPicture::~CSignPicture() {
  {
    std::lock_guard<std::mutex> lk(m_mutex);
    m_bStop = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void CSignPicture::SetFile(const std::string& path) {
  std::lock_guard<std::mutex> lk(m_mutex);
  m_path = path;
  ++m_qwGeneration;
  m_bPending = false;
  m_failed.clear();
  m_bTaken = false;
  // With nothing taken, the next Offer takes its face at once, neither compared nor held back by
  // the interval.
  m_last = face_copy();
  // Started here, not in the first display step that offers a face.
  if (!path.empty() && !m_thread.joinable()) m_thread = std::thread([this] { Work(); });
  m_idle.notify_all();
}

std::string CSignPicture::File() const {
  std::lock_guard<std::mutex> lk(m_mutex);
  return m_path;
}

bool CSignPicture::Offer(const sign_face_s& face, uint32_t tick) {
  if (!face.pixels) return false;
  std::string failed;
  {
    std::lock_guard<std::mutex> lk(m_mutex);
    if (m_path.empty()) return false;
    // Moved out under the lock so each failure is printed once, outside it.
    failed.swap(m_failed);
  }
  if (!failed.empty()) {
    // Taken again once the interval has passed, and said at most as often.
    monitor_printf("CSignPicture::Save: cannot write %s\n", failed.c_str());
    m_last = face_copy();
  }
  const size_t n = static_cast<size_t>(face.width) * face.height;
  const sign_face_s& last = m_last.face;
  const bool same = m_bTaken && face.width == last.width && face.height == last.height && face.wide == last.wide &&
                    face.colours == last.colours && face.brightness == last.brightness && m_last.pixels.size() == n &&
                    std::equal(m_last.pixels.begin(), m_last.pixels.end(), face.pixels);
  if (same) return false;
  // Unsigned subtraction holds across wraparound: last 0xFFFFFFF0 and now 0x10 give 0x20 = 32
  // ticks.
  if (m_bTaken && tick - m_dwLastTick < m_dwMinTicks) return false;
  m_bTaken = true;
  m_dwLastTick = tick;
  m_last.face = face;
  // The copy must not point at the caller's pixels; the thread points it at its own vector before
  // encoding.
  m_last.face.pixels = nullptr;
  m_last.pixels.assign(face.pixels, face.pixels + n);
  {
    std::lock_guard<std::mutex> lk(m_mutex);
    // Replaces any face still waiting, so only the newest is written.
    m_pending = m_last;
    m_bPending = true;
  }
  m_wake.notify_one();
  return true;
}

void CSignPicture::Flush() {
  std::unique_lock<std::mutex> lk(m_mutex);
  // Returns at once while held or stopping, as held faces would never be written.
  m_idle.wait(lk, [this] { return m_bHeld || m_bStop || (!m_bPending && !m_bBusy); });
}

void CSignPicture::Hold(bool held) {
  {
    std::lock_guard<std::mutex> lk(m_mutex);
    m_bHeld = held;
  }
  m_wake.notify_all();
  m_idle.notify_all();
}

// The writing thread: the newest face taken, encoded and written; its
// failures go back to the offering side, which may print.
void CSignPicture::Work() {
  // Below the controller's own threads: the host runs them first.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
  std::unique_lock<std::mutex> lk(m_mutex);
  for (;;) {
    // m_bStop wins over a pending face, so faces not yet written are dropped on destruction.
    m_wake.wait(lk, [this] { return m_bStop || (m_bPending && !m_bHeld); });
    if (m_bStop) return;
    face_copy face = std::move(m_pending);
    m_bPending = false;
    m_bBusy = true;
    const std::string path = m_path;
    const uint64_t generation = m_qwGeneration;
    // Encoding and saving run unlocked, so Offer never waits for the file.
    lk.unlock();

    face.face.pixels = face.pixels.data();
    const std::vector<uint8_t> png = Picture(face.face);
    // Stays the path when the picture is empty and png_save is not called.
    std::string error = path;
    const bool saved = !png.empty() && png_save(path, png, &error);
    if (saved) ++m_dwPictures;

    lk.lock();
    // A failure is kept only if SetFile has not changed the file meanwhile.
    if (!saved && generation == m_qwGeneration) m_failed = error;
    m_bBusy = false;
    // Flush waiters are woken only when no newer face waits; otherwise the loop writes that one
    // first.
    if (!m_bPending) m_idle.notify_all();
  }
}
