/*
 * Builds each record and hands out one per take_output call once the interval has passed; the
 * mutex guards the text, silence flag and schedule against setters on other threads.
 */
#include "sim/serial/rtd_source.h"

#include <cstdio>

namespace sim {

std::string rtd_source::record(uint32_t number, const std::string& text) {
  char header[16];
  // The modulo keeps the header at seven characters: record 123456 becomes "RD23456".
  std::snprintf(header, sizeof header, "RD%05u", static_cast<unsigned>(number % 100000));
  return "\r" + std::string(header) + text + "\r";
}

void rtd_source::set_text(const std::string& text) {
  std::lock_guard<std::mutex> lk(m_lock);
  m_text = text;
}

void rtd_source::set_silent(bool on) {
  std::lock_guard<std::mutex> lk(m_lock);
  m_silent = on;
}

std::string rtd_source::take_output() {
  std::lock_guard<std::mutex> lk(m_lock);
  const auto now = std::chrono::steady_clock::now();
  // m_next starts at the clock's epoch, so the first call sends at once; a silent source neither
  // sends nor advances the count.
  if (m_silent || now < m_next) return {};
  m_next = now + m_every;
  return record(++m_records, m_text);
}

}  // namespace sim
