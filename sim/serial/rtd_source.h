// A real-time data source at the far end of a serial line: it sends its
// text as a record (CR, a seven-character header, the text, CR) at an
// interval of pump() calls' wall time, as a roadside data feed repeats its
// latest reading. The header counts the records sent. It ignores what the
// controller sends.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "sim/serial/serial_device.h"

namespace sim {

class rtd_source : public serial_device {
 public:
  rtd_source(std::string text, std::chrono::milliseconds every) : m_text(std::move(text)), m_every(every) {}

  void receive(const uint8_t*, size_t) override {}
  std::string take_output() override;

  // The text of the records from the next one on; a silent source sends
  // none.
  void set_text(const std::string& text);
  void set_silent(bool on);
  static std::string record(uint32_t number, const std::string& text);

 private:
  std::mutex m_lock;
  std::string m_text;
  bool m_silent = false;
  uint32_t m_records = 0;
  std::chrono::milliseconds m_every;
  std::chrono::steady_clock::time_point m_next{};
};

}  // namespace sim
