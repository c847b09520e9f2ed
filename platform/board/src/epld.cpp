// EPLD register window and its passive-serial configuration port.
#include <zlib.h>

#include <cstring>

#include "board_models.h"

namespace board {

// ------------------------------------------------------------------ EPLD

epld_model::epld_model() {
  // Each channel's interrupt output is gated by OUT2; its change is passed straight on as a change
  // of the combined line.
  for (unsigned k = 0; k < 4; ++k) {
    m_channels.push_back(std::make_unique<uart16550>(true));
    m_channels.back()->on_irq_changed = [this] { changed(); };
  }
}

// Runs without the EPLD's lock; the listener learns the new level by calling line().
void epld_model::changed() {
  if (on_line_changed) on_line_changed();
}

// Bits 0-3 are the channels' interrupts, bit 4 the FIFO source gated by bit 7 of FIFO_ENABLE, bits
// 5-7 the extra sources. Channel 2 pending plus an enabled FIFO gives 0x04 | 0x10 = 0x14. Channel
// locks are taken under the EPLD's, in the documented order.
uint8_t epld_model::status_locked() {
  uint8_t s = m_extra & 0xE0;
  for (unsigned k = 0; k < 4; ++k)
    if (m_channels[k]->irq()) s |= 1u << k;
  if (m_fifo_pending && (m_regs[FIFO_ENABLE] & 0x80)) s |= 0x10;
  return s;
}

uint8_t epld_model::status() {
  std::lock_guard<std::mutex> lk(m_lock);
  return status_locked();
}

// An unconfigured EPLD drives no interrupt whatever its sources hold.
bool epld_model::line() {
  if (!m_configured.load()) return false;
  return status() != 0;
}

uint8_t epld_model::read_byte(uint32_t offset) {
  if (!m_configured.load()) return 0xFF;
  // Channel registers are served without the EPLD's lock: a read may change
  // the channel's interrupt, whose notification comes back through here.
  if (offset < 0x20) return static_cast<uint8_t>(m_channels[offset >> 3]->read(offset & 7, 1));
  // Attached ranges come before the EPLD's own registers, first attached first; the wrapping
  // subtraction tests both ends.
  for (const part& p : m_parts)
    if (offset - p.offset < p.size) return static_cast<uint8_t>(p.device->read(offset - p.offset, 1));
  std::lock_guard<std::mutex> lk(m_lock);
  if (offset == STATUS) return status_locked();
  // Bits 0-1 come from the wired power inputs, the rest from the register: stored 0xF0 with
  // battery low reads 0xF2.
  if (offset == POWER) return static_cast<uint8_t>((m_regs[offset] & ~(POWER_ABSENT | BATTERY_LOW)) | m_power);
  return m_regs[offset];
}

void epld_model::write_byte(uint32_t offset, uint8_t value) {
  if (!m_configured.load()) return;
  if (offset < 0x20) {
    m_channels[offset >> 3]->write(offset & 7, 1, value);
    return;
  }
  // STATUS is computed from the sources, so writes to it are dropped.
  if (offset == STATUS) return;
  for (const part& p : m_parts) {
    if (offset - p.offset < p.size) {
      p.device->write(offset - p.offset, 1, value);
      return;
    }
  }
  {
    std::lock_guard<std::mutex> lk(m_lock);
    m_regs[offset] = value;
  }
  // The enable gates source 4, so the line may have changed; notified after the lock is released.
  if (offset == FIFO_ENABLE) changed();
}

uint32_t epld_model::read(uint32_t offset, unsigned width) {
  uint32_t v = 0;
  // Bytes are assembled most significant first and the offset wraps inside the window: a half-word
  // read at 0xFF takes 0xFF then 0x00.
  for (unsigned i = 0; i < width; ++i) v = (v << 8) | read_byte((offset + i) % SIZE);
  return v;
}

void epld_model::write(uint32_t offset, unsigned width, uint32_t value) {
  // A half-word 0x1234 at 0x28 stores 0x12 at 0x28 and 0x34 at 0x29.
  for (unsigned i = 0; i < width; ++i)
    write_byte((offset + i) % SIZE, (value >> (8 * (width - 1 - i))) & 0xFF);
}

void epld_model::attach(uint32_t offset, uint32_t size, bus_device* device) { m_parts.push_back({offset, size, device}); }

void epld_model::set_configured(bool on) {
  if (on) {
    // A fresh configuration starts the EPLD's own registers from the image's
    // power-up state (the display driver sets its enables again). The quad
    // UART's channels keep their set-up: nothing opens the serial ports
    // again after the sign's module type is programmed anew.
    std::lock_guard<std::mutex> lk(m_lock);
    std::memset(m_regs, 0, sizeof m_regs);
  }
  // Unconfiguring keeps the registers; they are cleared only when a configuration arrives.
  m_configured.store(on);
  changed();
}

void epld_model::set_fifo_pending(bool on) {
  {
    std::lock_guard<std::mutex> lk(m_lock);
    m_fifo_pending = on;
  }
  changed();
}

void epld_model::set_extra_sources(uint8_t bits) {
  {
    std::lock_guard<std::mutex> lk(m_lock);
    m_extra = bits & 0xE0;
  }
  changed();
}

// No notification: the power inputs are not among the status sources.
void epld_model::set_power_inputs(uint8_t bits) {
  std::lock_guard<std::mutex> lk(m_lock);
  m_power = bits & (POWER_ABSENT | BATTERY_LOW);
}

uint8_t epld_model::reg(uint32_t offset) {
  std::lock_guard<std::mutex> lk(m_lock);
  // Offsets outside the window read as 0.
  return offset < SIZE ? m_regs[offset] : 0;
}

// ------------------------------------------------------------------ configuration port

namespace {
// Compared with header bytes 16-19 of an incoming image.
const uint8_t k_sync[4] = {0x6A, 0x0F, 0xA5, 0x3C};
}

void epld_config_port::power_up(bool configured) {
  {
    std::lock_guard<std::mutex> lk(m_lock);
    m_state = configured ? state::done : state::blank;
    m_nconfig = true;
    m_dclk = false;
    // The part number is emptied even when powering up configured, since no image was shifted in.
    m_part.clear();
  }
  // Called outside the port's lock, as the lock order requires.
  m_epld.set_configured(configured);
}

void epld_config_port::pins(bool nconfig, bool data0, bool dclk) {
  // -1: no change to report, 0: configuration lost, 1: configuration completed; acted on after the
  // lock is released.
  int notify = -1;
  {
    std::lock_guard<std::mutex> lk(m_lock);
    if (!nconfig) {
      // Held in reset: the device loses its configuration.
      if (m_state == state::done) notify = 0;
      m_state = state::blank;
      m_nconfig = false;
      m_dclk = dclk;
      m_count = 0;
    } else {
      if (!m_nconfig) {
        // End of the configuration pulse: a new attempt.
        ++m_attempts;
        m_count = 0;
        m_bits = 0;
        m_shift = 0;
        m_crc = crc32(0L, Z_NULL, 0);
        m_release_reads = 0;
        // An attempts count of -1 is never decremented, so it arms every attempt; with 2, the next
        // two attempts are armed and the third is not.
        m_error_armed = m_error_at >= 0 && m_error_attempts != 0;
        if (m_error_attempts > 0) --m_error_attempts;
        // With neither fault set, bits are taken at once; otherwise nstatus reads decide when
        // receiving starts.
        m_state = (m_stuck || m_release_delay) ? state::waiting_release : state::receiving;
      }
      m_nconfig = true;
      bool rising = dclk && !m_dclk;
      m_dclk = dclk;
      if (rising && m_state == state::receiving) {
        // Least significant bit first: the first bit of a byte lands in bit 0. Bits clocked while
        // waiting, in error or done are dropped.
        m_shift |= static_cast<uint8_t>(data0) << m_bits;
        if (++m_bits == 8) {
          uint8_t b = m_shift;
          m_bits = 0;
          m_shift = 0;
          byte_in(b);
          // Only the byte that completes the image reports the configuration.
          if (m_state == state::done) notify = 1;
        }
      }
    }
  }
  if (notify >= 0) m_epld.set_configured(notify == 1);
}

void epld_config_port::byte_in(uint8_t b) {
  // The header keeps the first 40 bytes, the CRC covers bytes 16 through IMAGE_SIZE - 5, and the
  // last four bytes hold the expected CRC, most significant first.
  uint32_t index = m_count++;
  if (index < sizeof m_header) m_header[index] = b;
  if (index >= 16 && index < IMAGE_SIZE - 4) m_crc = crc32(m_crc, &b, 1);
  if (index >= IMAGE_SIZE - 4) m_tail[index - (IMAGE_SIZE - 4)] = b;

  // Checked before the image checks, so an injected error also wins at bytes 19 and 39; once in
  // error or done, pins passes no further bytes here.
  if (m_error_armed && index == static_cast<uint64_t>(m_error_at)) {
    m_state = state::error;
    return;
  }
  if (index == 19 && std::memcmp(m_header + 16, k_sync, 4) != 0) {
    m_state = state::error;
    return;
  }
  if (index == 39) {
    // Big-endian length in header bytes 36-39; it must equal IMAGE_SIZE exactly.
    uint32_t length = static_cast<uint32_t>(m_header[36]) << 24 | m_header[37] << 16 | m_header[38] << 8 | m_header[39];
    if (length != IMAGE_SIZE) {
      m_state = state::error;
      return;
    }
  }
  if (index == IMAGE_SIZE - 1) {
    uint32_t crc = static_cast<uint32_t>(m_tail[0]) << 24 | m_tail[1] << 16 | m_tail[2] << 8 | m_tail[3];
    if (crc != m_crc) {
      m_state = state::error;
      return;
    }
    // The part number is up to 16 bytes from header offset 20, ending early at a NUL.
    m_part.assign(reinterpret_cast<const char*>(m_header + 20), strnlen(reinterpret_cast<const char*>(m_header + 20), 16));
    m_state = state::done;
  }
}

bool epld_config_port::nstatus() {
  std::lock_guard<std::mutex> lk(m_lock);
  switch (m_state) {
    case state::waiting_release:
      // Reading has a side effect: with a delay of 3, the third read returns high and starts
      // receiving. While stuck, it stays low.
      if (!m_stuck && ++m_release_reads >= m_release_delay) {
        m_state = state::receiving;
        return true;
      }
      return false;
    case state::receiving:
    case state::done:
      return true;
    case state::blank:
    case state::error:
      return false;
  }
  return false;
}

bool epld_config_port::conf_done() {
  std::lock_guard<std::mutex> lk(m_lock);
  return m_state == state::done;
}

void epld_config_port::set_stuck_status(bool on) {
  std::lock_guard<std::mutex> lk(m_lock);
  m_stuck = on;
}

void epld_config_port::set_release_delay(uint32_t reads) {
  std::lock_guard<std::mutex> lk(m_lock);
  m_release_delay = reads;
}

void epld_config_port::set_error_at_byte(int64_t index, int attempts) {
  std::lock_guard<std::mutex> lk(m_lock);
  m_error_at = index;
  m_error_attempts = attempts;
}

uint32_t epld_config_port::attempts() {
  std::lock_guard<std::mutex> lk(m_lock);
  return m_attempts;
}

uint32_t epld_config_port::bytes_received() {
  std::lock_guard<std::mutex> lk(m_lock);
  return m_count;
}

std::string epld_config_port::part_number() {
  std::lock_guard<std::mutex> lk(m_lock);
  return m_part;
}

bool epld_config_port::configured() { return conf_done(); }

// ------------------------------------------------------------------ GPIO

uint32_t gpio_model::read_word(uint32_t offset) {
  switch (offset) {
    case 0x00: return m_or.load();
    case 0x04: return m_tcr.load();
    case 0x18: return m_odr.load();
    // Each input read calls nstatus, so polling counts towards the release delay.
    case 0x1C: return (m_config.nstatus() ? NSTATUS : 0) | (m_config.conf_done() ? CONF_DONE : 0);
    default: return 0;
  }
}

void gpio_model::write_word(uint32_t offset, uint32_t value) {
  switch (offset) {
    case 0x00:
      m_or.store(value);
      // Every output write passes all three pins on, changed or not; the port acts only on nCONFIG
      // and DCLK edges.
      m_config.pins(value & NCONFIG, value & DATA0, value & DCLK);
      break;
    case 0x04:
      m_tcr.store(value);
      if (on_tcr_change) on_tcr_change();
      break;
    case 0x18: m_odr.store(value); break;
    default: break;
  }
}

// ------------------------------------------------------------------ CPLD

uint32_t cpld_model::read(uint32_t offset, unsigned width) {
  // One status read per access, whatever its width: a read advances a
  // transfer in progress.
  uint16_t status = 0xFFFF;
  // Status is read once if the access covers offset 4 or 5: a byte at 5, a half-word at 4, or a
  // word at offsets 1 to 4. A word at offset 2 reads control then status.
  if ((offset & ~1u) == 4 || (width > 2 && offset <= 4 && offset + width > 4)) status = spi_status_read();
  auto reg16 = [&](uint32_t even) -> uint16_t {
    switch (even) {
      case 0: return 0xFFFF;  // write-only: nothing drives the bus
      case 2: return spi_control();
      case 4: return status;
      default: return 0xFFFF;
    }
  };
  uint32_t v = 0;
  for (unsigned i = 0; i < width; ++i) {
    uint32_t a = offset + i;
    uint16_t r = reg16(a & ~1u);
    // Even addresses carry a register's high byte, odd ones its low byte.
    v = (v << 8) | ((a & 1) ? (r & 0xFF) : (r >> 8));
  }
  return v;
}

void cpld_model::write(uint32_t offset, unsigned width, uint32_t value) {
  // Only half-word writes at offsets 0 and 2 take effect; other widths and offsets are ignored.
  if (width == 2 && offset == 0) {
    m_control.store(static_cast<uint16_t>(value));
    m_control_writes.fetch_add(1);
  } else if (width == 2 && offset == 2) {
    spi_control_write(static_cast<uint16_t>(value));
  }
}

}  // namespace board
