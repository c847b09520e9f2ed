/*
 * Simulates a boot loader micro taking requests and a CAN node that carries it. receive decodes
 * each request by command, sub-code and length, updates the loader state and the rebuilt images,
 * and replies through answer, which hands an 8-byte frame to the callback. boot_loader_node feeds
 * wire frames to the micro under its lock, gathers the replies in a buffer and transmits them
 * after releasing the lock. Requests must come in order: a contact resets the block count and sum,
 * entering the loader allows 0x71 blocks, and each block's address frame must come before its data
 * frames.
 */
#include "sim/can/boot_loader_micro.h"

#include <cstring>

namespace sim {

// Reply layout: status high and low bytes, node, 0 for accepted or 1 for refused, three zero
// bytes, then the error code. A refusal is counted even when the micro is silent.
void boot_loader_micro::answer(uint16_t status, bool ok, uint8_t error) {
  if (!ok) ++m_refusals;
  if (m_silent) return;
  uint8_t f[8] = {static_cast<uint8_t>(status >> 8), static_cast<uint8_t>(status), m_node, ok ? uint8_t(0) : uint8_t(1),
                  0, 0, 0, error};
  m_reply(f);
}

void boot_loader_micro::receive(const uint8_t* d, uint8_t length) {
  if (length < 3) return;
  uint8_t node = d[2];
  if (node != 0 && node != 128 && node != m_node) return;
  uint8_t cmd = d[0], sub = d[1];
  // Contact (sub 0) and enter-loader (sub 1) compare bytes 3..4, big-endian, with the type: type
  // 0x1234 needs d[3] = 0x12 and d[4] = 0x34.
  if (cmd == 0x70 && (sub == 0x00 || sub == 0x01) && length == 7) {
    bool ok = static_cast<uint16_t>(d[3] << 8 | d[4]) == m_type;
    // A refused contact gets no reply at all, so a count of 2 leaves the first two contacts
    // unanswered.
    if (sub == 0x00 && m_refuse_contacts > 0) {
      --m_refuse_contacts;
      return;
    }
    if (sub == 0x00) {
      m_blocks = 0;
      m_sum = 0;
    } else {
      m_in_loader = ok;
    }
    answer(sub == 0x00 ? 0x7000 : 0x7001, ok);
    return;
  }
  if ((cmd == 0x70 || cmd == 0x72) && sub == 0x02 && length == 8) {
    if (cmd == 0x70) m_loader_running = true;
    if (cmd == 0x72) {
      m_app_running = true;
      ++m_app_starts;
    }
    answer(cmd == 0x70 ? 0x7002 : 0x7202, true);
    return;
  }
  if (cmd == 0x72 && sub == 0x04 && length == 8) {
    // The resident loader erases too (raw images come without a transfer loader).
    bool ok = (m_loader_running || m_in_loader) && !m_refuse_erase;
    if (ok) {
      ++m_erases;
      m_app.clear();
      m_blocks = 0;
      m_sum = 0;
    }
    answer(0x7204, ok, ok ? 0 : 0x04);
    return;
  }
  if (cmd != 0x71 && cmd != 0x73) return;
  // Blocks only after entering the loader.
  bool allowed = cmd == 0x71 ? m_in_loader : (m_loader_running || m_in_loader);
  // The address frame is valid when bytes 2..7 sum to 0 modulo 256. The address is d[6] << 16 |
  // d[3] << 8 | d[4]. The block is refilled with 0xFF for its data frames.
  if (sub == 0x80 && length == 8) {
    uint8_t s = 0;
    for (int i = 2; i <= 7; ++i) s = static_cast<uint8_t>(s + d[i]);
    m_have_address = s == 0 && allowed;
    m_phase = cmd;
    m_block_address = static_cast<uint32_t>(d[6]) << 16 | static_cast<uint32_t>(d[3] << 8 | d[4]);
    m_frames = 0;
    std::memset(m_block, 0xFF, sizeof(m_block));
    return;
  }
  if (sub <= 0x0C && length == 8) {
    if (!m_have_address || cmd != m_phase) return;
    // Frame n fills block bytes 5n..5n+4. Frame 12 fills only bytes 60..63, and its d[7] is the
    // block's checksum. Bit n of m_frames marks frame n, so 0x1FFF means all thirteen arrived.
    std::memcpy(m_block + 5 * sub, d + 3, sub < 12 ? 5 : 4);
    m_frames |= static_cast<uint16_t>(1u << sub);
    if (sub != 0x0C) return;
    uint8_t s = d[7];
    for (uint8_t b : m_block) s = static_cast<uint8_t>(s + b);
    // The block is good when d[7] plus all 64 block bytes is 0 modulo 256.
    bool ok = s == 0 && m_frames == 0x1FFF;
    if (ok) {
      auto& image = cmd == 0x71 ? m_loader : m_app;
      for (uint32_t i = 0; i < 64; ++i)
        if (m_block[i] != 0xFF) image[m_block_address + i] = m_block[i];
      ++m_blocks;
      for (uint8_t b : m_block) m_sum = static_cast<uint8_t>(m_sum + b);
    }
    // The address is used up either way, so each block needs its own address frame.
    m_have_address = false;
    answer(cmd == 0x71 ? 0x710C : 0x730C, ok, ok ? 0 : 0x02);
    return;
  }
  if (sub == 0x81 && length == 6) {
    // Validate compares bytes 3..4 with the blocks taken since the last contact or erase, and d[5]
    // with the 8-bit sum of their bytes.
    bool ok = allowed && static_cast<uint16_t>(d[3] << 8 | d[4]) == m_blocks && d[5] == m_sum;
    answer(cmd == 0x71 ? 0x7181 : 0x7381, ok, ok ? 0 : 0x80);
  }
}

boot_loader_node::boot_loader_node(board::can_wire& wire, uint8_t node, uint16_t type)
    : m_wire(wire), m_micro(node, type, [this](const uint8_t d[8]) {
        board::can_frame f;
        f.id = 0x32;
        f.dlc = 8;
        std::memcpy(f.data, d, 8);
        m_replies.push_back(f);
      }) {
  m_wire.attach(this);
}

boot_loader_node::~boot_loader_node() { m_wire.detach(this); }

void boot_loader_node::on_frame(const board::can_frame& f, uint32_t) {
  if (f.id != 0x31 || f.extended || f.remote) return;
  std::vector<board::can_frame> replies;
  {
    std::lock_guard<std::mutex> lk(m_lock);
    m_micro.receive(f.data, f.dlc < 8 ? f.dlc : 8);
    // The swap takes this request's replies and leaves the buffer empty for the next request.
    replies.swap(m_replies);
  }
  // The wire is called without the lock: its delivery may come back here.
  for (const board::can_frame& r : replies) m_wire.transmit(this, r, 0);
}

int boot_loader_node::application_starts(size_t* bytes) {
  std::lock_guard<std::mutex> lk(m_lock);
  if (bytes) *bytes = m_micro.application().size();
  return m_micro.application_starts();
}

}  // namespace sim
