/*
 * Splits outgoing mails into frames with identifier MAIL_ID and puts incoming frames back together
 * into mails. On the receive side, on_frame fills m_building frame by frame, using m_next and
 * m_total to track progress, and moves each complete mail into m_mails. The readers mails,
 * light_levels and take_light_levels all take m_lock, the same lock on_frame holds, so they can
 * run on another thread than the wire.
 */
#include "sim/can/partner_controller.h"

namespace sim {

namespace {
// The first three bytes of every continuation frame carry b0, the frame number and the total,
// which leaves five for payload.
constexpr uint32_t kChunk = 5;
constexpr size_t kHead = 6;  // header, b1, type, length
}  // namespace

// Example: level 0x0123 for destination 2 gives {0x21, 1, 0, 0, 0, 2, 0x01, 0x23}. Only the
// destination's low nibble is kept.
std::vector<uint8_t> light_mail(uint16_t level, uint8_t destination) {
  return {static_cast<uint8_t>((destination & 0x0F) << 4 | 1), 1, 0, 0, 0, 2, static_cast<uint8_t>(level >> 8),
          static_cast<uint8_t>(level)};
}

partner_controller::partner_controller(board::can_wire& wire, uint32_t rate) : m_wire(wire), m_rate(rate) {
  m_wire.attach(this);
}

partner_controller::~partner_controller() { m_wire.detach(this); }

// A rate of 0 on either side matches any rate; otherwise the two rates must be equal.
bool partner_controller::acknowledges(uint32_t rate) { return m_rate == 0 || rate == 0 || rate == m_rate; }

bool partner_controller::send_frame(const board::can_frame& frame) { return m_wire.transmit(this, frame, m_rate); }

bool partner_controller::send_mail(const std::vector<uint8_t>& mail) {
  // A mail shorter than its six header bytes sends nothing at all.
  if (mail.size() < kHead) return false;
  const size_t payload = mail.size() - kHead;
  // Example: a two-byte payload gives 1 + (2 + 4) / 5 = 2 frames, and an empty payload gives only
  // the first frame.
  const uint8_t total = static_cast<uint8_t>(1 + (payload + kChunk - 1) / kChunk);
  const uint8_t b0 = static_cast<uint8_t>(0x80 | (mail[1] & 0x0F));
  board::can_frame f;
  f.id = MAIL_ID;
  f.extended = true;
  f.dlc = 8;
  // b1 travels in b0's low nibble, so the first frame holds mail[0] and then mail[2..5].
  const uint8_t first[8] = {b0, 1, total, mail[0], mail[2], mail[3], mail[4], mail[5]};
  for (int i = 0; i < 8; ++i) f.data[i] = first[i];
  bool ok = send_frame(f);
  for (uint8_t k = 2; k <= total; ++k) {
    board::can_frame p;
    p.id = MAIL_ID;
    p.extended = true;
    p.dlc = 8;
    p.data[0] = b0;
    p.data[1] = k;
    p.data[2] = total;
    for (size_t i = 0; i < kChunk; ++i) {
      // Frame k holds the payload starting at index 6 + 5 * (k - 2): frame 2 starts at 6 and frame
      // 3 at 11. Bytes past the end of the mail keep the frame's default data.
      const size_t at = kHead + (k - 2) * kChunk + i;
      if (at < mail.size()) p.data[3 + i] = mail[at];
    }
    // send_frame comes first in the expression, so later frames are still sent after one fails.
    ok = send_frame(p) && ok;
  }
  return ok;
}

bool partner_controller::send_light(uint16_t level, uint8_t destination) {
  return send_mail(light_mail(level, destination));
}

void partner_controller::on_frame(const board::can_frame& f, uint32_t rate) {
  // Frames this node would not acknowledge, frames with other identifiers, remote frames and
  // frames under three bytes leave the assembly state untouched.
  if (!acknowledges(rate) || f.id != MAIL_ID || f.remote || f.dlc < 3) return;
  std::lock_guard<std::mutex> lk(m_lock);
  ++m_frames;
  const uint8_t k = f.data[1], total = f.data[2];
  if (k == 1) {
    // A short first frame drops whatever mail was being assembled.
    if (f.dlc < 8) {
      m_next = 0;
      return;
    }
    // Rebuilds the six-byte head. b1 comes back only as b0's low nibble.
    m_building = {f.data[3], static_cast<uint8_t>(f.data[0] & 0x0F), f.data[4], f.data[5], f.data[6], f.data[7]};
    m_total = total;
    m_next = 2;
  } else {
    // A frame that is out of order or repeated, that arrives with no mail under way, or whose
    // total differs from the first frame's, drops the mail.
    if (!m_next || k != m_next || total != m_total) {
      m_next = 0;
      return;
    }
    const size_t length = static_cast<size_t>(m_building[4]) << 8 | m_building[5];
    // Bytes are appended only up to the declared length, so padding in the last frame is dropped.
    // Example: with length 2, frame 2 appends two bytes and stops at size 8.
    for (uint8_t i = 3; i < f.dlc && m_building.size() < kHead + length; ++i) m_building.push_back(f.data[i]);
    ++m_next;
  }
  const size_t length = static_cast<size_t>(m_building[4]) << 8 | m_building[5];
  // m_next passes m_total after the last frame, or right away when the total is 1. The mail is
  // kept only if it reached its declared length.
  if (m_next > m_total) {
    if (m_building.size() >= kHead + length) m_mails.push_back(m_building);
    m_next = 0;
  }
}

std::vector<std::vector<uint8_t>> partner_controller::mails() {
  std::lock_guard<std::mutex> lk(m_lock);
  return m_mails;
}

namespace {

// Light mails are those with type bytes 0 0 and at least two payload bytes. The level is read
// big-endian from bytes 6 and 7.
std::vector<uint16_t> levels_of(const std::vector<std::vector<uint8_t>>& mails) {
  std::vector<uint16_t> levels;
  for (const auto& m : mails)
    if (m.size() >= kHead + 2 && m[2] == 0 && m[3] == 0) levels.push_back(static_cast<uint16_t>(m[6] << 8 | m[7]));
  return levels;
}

}  // namespace

std::vector<uint16_t> partner_controller::light_levels() {
  std::lock_guard<std::mutex> lk(m_lock);
  return levels_of(m_mails);
}

// The mails are swapped out under the lock and decoded after it is released.
std::vector<uint16_t> partner_controller::take_light_levels() {
  std::vector<std::vector<uint8_t>> mails;
  {
    std::lock_guard<std::mutex> lk(m_lock);
    mails.swap(m_mails);
  }
  return levels_of(mails);
}

uint32_t partner_controller::frames_received() {
  std::lock_guard<std::mutex> lk(m_lock);
  return m_frames;
}

}  // namespace sim
