// The front-panel unit's face for a person at the bench: a program on a
// local socket sees what the unit shows (its screen and its local lamp) and
// does what a technician at the unit does: presses its keys, turns its key
// switch and types on its keyboard. Nothing else reaches the unit this
// way. One program at a time; a new one takes the face over.
//
// The program receives the unit's face as the unit's own commands (a
// clear, the lines, the pixels, the lamp) whenever it changes, and sends
// the bytes the unit sends for those actions: keypad codes 0..15, FF B3,
// FF B4, FF B9, and FF BD with the keyboard's state byte, scan codes and ED.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace sim {

class front_panel;

class panel_face {
 public:
  panel_face(front_panel& unit, const std::string& socket_path);
  ~panel_face();
  panel_face(const panel_face&) = delete;
  panel_face& operator=(const panel_face&) = delete;

  // Whether the socket could be made (a path too long, or a folder that
  // cannot take it, leaves the face closed).
  bool listening() const { return m_listen >= 0; }
  const std::string& path() const { return m_path; }

 private:
  void serve();
  void take(const uint8_t* bytes, size_t n);

  front_panel& m_unit;
  std::string m_path;
  int m_listen = -1;
  int m_wake[2] = {-1, -1};
  // What the program sends, as the unit's actions.
  enum class in { plain, escape, keyboard_state, keyboard } m_in = in::plain;
  uint8_t m_keyboard_state = 0;
  std::vector<uint8_t> m_scan_codes;
  std::thread m_thread;
};

}  // namespace sim
