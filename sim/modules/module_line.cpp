/*
 * Stands in for the display modules on nine EPLD CAN lines and for the distribution board on the
 * module link. Each line has a line_node attached to epld_wire(line + 1). Frames arriving on a
 * line reach on_line_frame, which logs the request under m_lock, builds each module's replies and
 * latches its response bit, then transmits the replies once the lock is released. Control packets
 * from can_fifo reach on_link_packet, which counts them and answers through frame() and
 * board_send. The set-up and observation methods share the same lock.
 */
#include "sim/modules/module_line.h"

#include <algorithm>

#include "board_host.h"
#include "sim/bounded_log.h"

namespace sim {

namespace {

constexpr uint32_t kLineReset = 16;
constexpr uint32_t kLineCommand = 0x21;
constexpr uint32_t kPixelTest = 0x22;
constexpr uint8_t kResultsRequest = 0x15;

// The low six bits of a kind byte are the kind, and the top two hold the sender. Example: 0x45 is
// kind 5 with sender bits 1.
uint8_t kind_of(uint8_t kind_byte) { return kind_byte & 0x3F; }

bool between(uint32_t v, uint32_t low, uint32_t high) { return v >= low && v <= high; }

// Module types whose replies have no reply code (measurements as eight
// bytes).
bool old_layout(uint32_t type, uint8_t revision) {
  // Types 50 to 54 use the old layout only below revision 3: type 52 at revision 2 is old, at
  // revision 3 it is not.
  if (type == 1 || between(type, 11, 17) || between(type, 19, 25) || between(type, 31, 35)) return true;
  return between(type, 50, 54) && revision < 3;
}

bool gen4(uint32_t type) { return type == 90 || type == 114 || type == 125; }

// The module information: the LED currents, and for one colour the output
// voltages (an old module has room for the current and the lowest voltage).
void info_reply(const module_line::module_setup& setup, bool old, uint8_t* d, uint8_t* n) {
  // On the old layout the reply is five bytes, with d[3] and d[4] left 0. Otherwise it is eight
  // bytes, with the voltages in d[6] and d[7] for one colour or the other two currents in d[2] and
  // d[3].
  d[0] = 9;
  d[1] = setup.currents[0];
  if (old) {
    d[2] = setup.output_low;
    *n = 5;
  } else if (setup.depth == 1) {
    d[2] = setup.output_low;
    d[6] = setup.output_high;
    d[7] = setup.output_average;
    *n = 8;
  } else {
    d[2] = setup.currents[1];
    d[3] = setup.currents[2];
    *n = 8;
  }
}

}  // namespace

module_line::module_line() {
  for (unsigned line = 0; line < LINES; ++line) {
    m_nodes.push_back(std::make_unique<line_node>(*this, line));
    board::epld_wire(line + 1).attach(m_nodes.back().get());
  }
  // Link packets reach this object only through this callback; the destructor clears it.
  board::can_fifo().on_link_packet = [this](const std::vector<uint8_t>& p) { on_link_packet(p); };
}

module_line::~module_line() {
  // When no board is present, nothing is cleared or detached.
  if (!board::present()) return;
  board::can_fifo().on_link_packet = nullptr;
  for (unsigned line = 0; line < LINES; ++line) board::epld_wire(line + 1).detach(m_nodes[line].get());
}

std::vector<uint8_t> module_line::frame(uint8_t kind_byte, const std::vector<uint8_t>& data, uint8_t length_byte) {
  // The layout is 0x55 0xAA kind length data checksum. The checksum makes all the bytes sum to 0
  // modulo 256. Example: kind 30, length 3, data 0 0 0 sum to 288, which is 32 modulo 256, so the
  // checksum is 0xE0.
  std::vector<uint8_t> p(4 + data.size() + 1);
  p[0] = 0x55;
  p[1] = 0xAA;
  p[2] = kind_byte;
  p[3] = length_byte;
  std::copy(data.begin(), data.end(), p.begin() + 4);
  uint8_t sum = 0;
  for (size_t i = 0; i + 1 < p.size(); ++i) sum = static_cast<uint8_t>(sum + p[i]);
  p.back() = static_cast<uint8_t>(0 - sum);
  return p;
}

// ------------------------------------------------------------------ set-up

void module_line::set_two_response_words(bool on) {
  std::lock_guard<std::mutex> lk(m_lock);
  m_two_words = on;
}

void module_line::add_module(unsigned line, unsigned position, const module_setup& setup) {
  if (line >= LINES) return;
  std::lock_guard<std::mutex> lk(m_lock);
  // operator[] creates the module if needed, or replaces its setup while keeping its reports.
  m_modules[line][position].setup = setup;
}

void module_line::add_modules(unsigned line, unsigned count, const module_setup& setup) {
  for (unsigned p = 0; p < count; ++p) add_module(line, p, setup);
}

void module_line::set_module_fault(unsigned line, unsigned position, fault f) {
  if (line >= LINES) return;
  std::lock_guard<std::mutex> lk(m_lock);
  auto it = m_modules[line].find(position);
  // Positions without a module are ignored.
  if (it != m_modules[line].end()) it->second.setup.behaviour = f;
}

void module_line::add_pixel_report(unsigned line, unsigned position, uint32_t id, const std::vector<uint8_t>& data) {
  if (line >= LINES) return;
  board::can_frame f;
  f.id = id;
  for (size_t i = 0; i < data.size() && i < 8; ++i) f.data[i] = data[i];
  // Data past eight bytes is dropped.
  f.dlc = static_cast<uint8_t>(data.size() > 8 ? 8 : data.size());
  std::lock_guard<std::mutex> lk(m_lock);
  m_modules[line][position].reports.push_back(f);
}

void module_line::module_send(unsigned line, uint32_t id, const std::vector<uint8_t>& data) {
  if (line >= LINES) return;
  board::can_frame f;
  f.id = id;
  for (size_t i = 0; i < data.size() && i < 8; ++i) f.data[i] = data[i];
  f.dlc = static_cast<uint8_t>(data.size() > 8 ? 8 : data.size());
  // Sent at rate 0 from the line's own node, as a module reply would be.
  board::epld_wire(line + 1).transmit(m_nodes[line].get(), f, 0);
}

void module_line::set_board(uint8_t code, uint8_t revision, uint8_t sender) {
  std::lock_guard<std::mutex> lk(m_lock);
  m_board_code = code;
  m_board_revision = revision;
  m_board_sender = sender;
}

void module_line::set_board_fault(fault f) {
  std::lock_guard<std::mutex> lk(m_lock);
  m_board_fault = f;
}

void module_line::set_test_done_reply(bool on) {
  std::lock_guard<std::mutex> lk(m_lock);
  m_test_done_reply = on;
}

void module_line::board_send(const std::vector<uint8_t>& bytes) { board::can_fifo().inject(bytes); }

// ------------------------------------------------------------------ observation

uint32_t module_line::configuration_requests() {
  std::lock_guard<std::mutex> lk(m_lock);
  return m_configuration_requests;
}

uint32_t module_line::result_requests() {
  std::lock_guard<std::mutex> lk(m_lock);
  return m_result_requests;
}

uint8_t module_line::link_divisor() {
  std::lock_guard<std::mutex> lk(m_lock);
  return m_link_divisor;
}

uint32_t module_line::other_packets() {
  std::lock_guard<std::mutex> lk(m_lock);
  return m_other_packets;
}

std::vector<module_line::request> module_line::requests() {
  std::lock_guard<std::mutex> lk(m_lock);
  return m_requests;
}

std::vector<module_line::request> module_line::take_requests() {
  std::lock_guard<std::mutex> lk(m_lock);
  std::vector<request> r;
  r.swap(m_requests);
  return r;
}

void module_line::set_log_limit(size_t limit) {
  std::lock_guard<std::mutex> lk(m_lock);
  m_log_limit = limit;
}

// ------------------------------------------------------------------ the lines

bool module_line::line_node::acknowledges(uint32_t) {
  std::lock_guard<std::mutex> lk(m_owner.m_lock);
  // A line acknowledges frames only while it holds at least one module.
  return !m_owner.m_modules[m_line].empty();
}

// The lock is not taken here, because on_line_frame takes it.
void module_line::line_node::on_frame(const board::can_frame& f, uint32_t) { m_owner.on_line_frame(m_line, f); }

void module_line::latch(unsigned line, unsigned position) {
  if (m_two_words) {
    if (position < 32)
      board::module_responses().latch(2 * line + 1, 1u << position);
    else if (position < 64)
      board::module_responses().latch(2 * line, 1u << (position - 32));
  } else if (position < 32) {
    board::module_responses().latch(line, 1u << position);
  }
}

bool module_line::poll_reply(unsigned position, const module_setup& setup, uint8_t code, board::can_frame& r) const {
  const bool old = old_layout(setup.type, setup.revision);
  uint8_t d[8] = {};
  uint8_t n = 0;
  switch (code) {
    case 2:
      if (old) {
        // Voltages are sent big-endian as 16 bits, so 120 becomes 0x00 0x78. The status goes out
        // as status - 1.
        const uint8_t m[8] = {static_cast<uint8_t>(setup.voltage1 >> 8), static_cast<uint8_t>(setup.voltage1),
                              static_cast<uint8_t>(setup.voltage2 >> 8), static_cast<uint8_t>(setup.voltage2),
                              0, 0, static_cast<uint8_t>(setup.temperature), static_cast<uint8_t>(setup.status - 1)};
        std::copy(m, m + 8, d);
        n = 8;
      } else if (setup.depth == 1) {
        const uint8_t m[6] = {2, static_cast<uint8_t>(setup.voltage1), static_cast<uint8_t>(setup.voltage2), 0,
                              static_cast<uint8_t>(setup.temperature), setup.status};
        std::copy(m, m + 6, d);
        n = 6;
      } else {
        const uint8_t m[8] = {2, static_cast<uint8_t>(setup.voltage1), static_cast<uint8_t>(setup.voltage2), 0, 0, 0,
                              static_cast<uint8_t>(setup.temperature), setup.status};
        std::copy(m, m + 8, d);
        n = 8;
      }
      break;
    case 9:
      info_reply(setup, old, d, &n);
      break;
    case 12:
      if (!gen4(setup.type)) return false;
      d[0] = 12;
      d[4] = static_cast<uint8_t>(setup.subtype >> 8);
      d[5] = static_cast<uint8_t>(setup.subtype);
      n = 6;
      break;
    case 18:
      // Without a reply code the controller could not tell this answer from
      // the information: an old module gives that.
      if (old) {
        info_reply(setup, old, d, &n);
        break;
      }
      d[0] = 18;
      d[4] = setup.single_input ? 1 : 0;
      n = 5;
      break;
    default:
      return false;
  }
  // A wrong module replaces the reply code, and that also changes the identifier chosen below.
  if (setup.behaviour == fault::wrong) d[0] = 0x07;
  // With one word, a reply whose first byte is 0 uses base + position and any other uses base + 8
  // * position. Example: code 9 from position 3 gets 0x518.
  r.id = m_two_words ? 0x700 + position : d[0] == 0 ? 0x500 + position : 0x500 + 8 * position;
  r.id &= 0x7FF;
  r.dlc = n;
  std::copy(d, d + 8, r.data);
  return true;
}

void module_line::on_line_frame(unsigned line, const board::can_frame& f) {
  // Extended frames are neither logged nor answered.
  if (f.extended) return;
  std::vector<board::can_frame> replies;
  {
    std::lock_guard<std::mutex> lk(m_lock);
    // Every standard frame is logged before any module is asked, even when no module answers it.
    log_keep(m_requests, {line, f.id, std::vector<uint8_t>(f.data, f.data + (f.dlc > 8 ? 8 : f.dlc))}, m_log_limit);
    const uint32_t base = m_two_words ? 0x700 : 0x500;
    // A pixel test whose second byte is not 0 is the quick form.
    const bool quick = f.id == kPixelTest && f.dlc >= 2 && f.data[1] != 0;
    const bool results = f.id == kLineCommand && f.dlc >= 1 && f.data[0] == kResultsRequest;
    // Any 0x21 command other than the results request counts as a poll. Its first byte is the
    // reply code.
    const bool poll = f.id == kLineCommand && f.dlc >= 1 && !results;
    // std::map visits positions in ascending order, so replies go out in that order.
    for (auto& [position, m] : m_modules[line]) {
      if (m.setup.behaviour == fault::silent) continue;
      if (f.id == kLineReset) {
        board::can_frame r;
        // The identity always uses base + position, whatever its first byte.
        r.id = (base + position) & 0x7FF;
        r.dlc = 5;
        const uint8_t identity[5] = {0, static_cast<uint8_t>(m.setup.type), m.setup.revision,
                                     static_cast<uint8_t>(m.setup.type >> 8),
                                     static_cast<uint8_t>(m.setup.quick_test ? 1 : 0)};
        for (int i = 0; i < 5; ++i) r.data[i] = identity[i];
        // A wrong module answers the reset with something that is no
        // identity.
        if (m.setup.behaviour == fault::wrong) r.data[0] = 0x07;
        replies.push_back(r);
        latch(line, position);
      } else if ((f.id == kPixelTest && !quick) || results) {
        latch(line, position);
        if (m.setup.behaviour == fault::none)
          replies.insert(replies.end(), m.reports.begin(), m.reports.end());
      } else if (f.id == kPixelTest) {
        latch(line, position);
      } else if (poll) {
        board::can_frame r;
        // The bit is latched only when the module has a reply for the code.
        if (poll_reply(position, m.setup, f.data[0], r)) {
          replies.push_back(r);
          latch(line, position);
        }
      }
    }
  }
  // Replies are transmitted after the lock is released, so delivery to other nodes does not run
  // under m_lock.
  board::can_wire& wire = board::epld_wire(line + 1);
  for (const board::can_frame& r : replies) wire.transmit(m_nodes[line].get(), r, 0);
}

// ------------------------------------------------------------------ the board

std::vector<uint8_t> module_line::finish(std::vector<uint8_t> bytes) {
  // Raising the last byte, the checksum, by one makes the frame's sum fail.
  if (m_board_fault == fault::bad_checksum && !bytes.empty()) bytes.back() = static_cast<uint8_t>(bytes.back() + 1);
  return bytes;
}

void module_line::on_link_packet(const std::vector<uint8_t>& p) {
  // Five bytes is the smallest frame, one with no data.
  if (p.size() < 5) return;
  std::vector<uint8_t> answer;
  {
    std::lock_guard<std::mutex> lk(m_lock);
    const uint8_t kind_byte = p[2];
    // Kind bytes '2' and '3' are dropped without being counted.
    if (kind_byte == '2' || kind_byte == '3') return;
    const uint8_t kind = kind_of(kind_byte);
    const bool silent = m_board_fault == fault::silent;
    if (kind == 5) {
      ++m_configuration_requests;
      if (!silent) {
        // A wrong board names sender 3, which no controller accepts.
        const uint8_t sender = m_board_fault == fault::wrong ? 3 : m_board_sender + 1;
        answer = finish(frame(static_cast<uint8_t>(sender << 6 | 5), {0, m_board_revision, m_board_code}, 3));
      }
    } else if (kind == 30) {
      ++m_result_requests;
      // The request is counted even when the board is silent or no reply has been asked for.
      if (!silent && m_test_done_reply) answer = finish(frame(30, {0, 0, 0}, 3));
    } else if (kind == 40 && p[3] == 1 && p.size() >= 6) {
      m_link_divisor = p[4];
    } else {
      ++m_other_packets;
    }
  }
  // The answer is injected after the lock is released.
  if (!answer.empty()) board_send(answer);
}

}  // namespace sim
