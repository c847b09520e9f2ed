/*
 * Serves the unit's face over a local stream socket on its own thread: the constructor binds and
 * listens, then serve() polls a wake pipe, the listening socket and at most one client. Each pass
 * hands the client's bytes to take(), a byte-at-a-time decoder whose state in m_in survives across
 * reads, and resends face_commands() whenever its text differs from what was last sent. The
 * destructor writes one byte to the wake pipe so the loop ends and the thread is joined before the
 * descriptors close and the socket file is removed.
 */
#include "sim/panel/panel_face.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "sim/panel/front_panel.h"

namespace sim {

namespace {

constexpr int kLookMs = 50;           // how often the face is looked at
constexpr size_t kMaxScanCodes = 32;  // one keyboard sequence

// Loops because send may take only part of the string; MSG_NOSIGNAL makes a client that has gone
// away a false return instead of SIGPIPE.
bool send_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

panel_face::panel_face(front_panel& unit, const std::string& socket_path) : m_unit(unit), m_path(socket_path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // sun_path must also hold the terminating NUL, so a path of exactly its size is refused;
  // m_listen stays -1 and listening() reports false.
  if (socket_path.size() >= sizeof a.sun_path) return;
  std::memcpy(a.sun_path, socket_path.c_str(), socket_path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  // A socket left by an earlier run of this folder's controller.
  ::unlink(socket_path.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 2) != 0 ||
      ::pipe2(m_wake, O_CLOEXEC) != 0) {
    ::close(fd);
    return;
  }
  m_listen = fd;
  // Started only after m_listen and m_wake are valid, since serve() polls both.
  m_thread = std::thread([this] { serve(); });
}

panel_face::~panel_face() {
  if (m_listen < 0) return;
  const char stop = 0;
  (void)!::write(m_wake[1], &stop, 1);
  if (m_thread.joinable()) m_thread.join();
  ::close(m_listen);
  ::close(m_wake[0]);
  ::close(m_wake[1]);
  ::unlink(m_path.c_str());
}

void panel_face::serve() {
  int client = -1;
  std::string shown;
  for (;;) {
    pollfd p[3] = {{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}, {client, POLLIN, 0}};
    // Without a client only the first two entries are polled; the 50 ms timeout makes the face get
    // re-read even when nothing arrives, and a poll error just starts a new pass.
    if (::poll(p, client >= 0 ? 3 : 2, kLookMs) < 0) continue;
    if (p[0].revents) break;
    if (p[1].revents & POLLIN) {
      const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        // A new program replaces the old one; clearing `shown` sends it the whole face, and
        // resetting m_in drops any half-received sequence.
        if (client >= 0) ::close(client);
        client = fd;
        shown.clear();
        m_in = in::plain;
      }
    }
    if (client >= 0 && (p[2].revents & (POLLIN | POLLHUP | POLLERR))) {
      uint8_t buf[256];
      const ssize_t n = ::recv(client, buf, sizeof buf, 0);
      if (n <= 0) {
        ::close(client);
        client = -1;
        continue;
      }
      take(buf, static_cast<size_t>(n));
    }
    if (client < 0) continue;
    const std::string face = m_unit.face_commands();
    // `shown` changes only on a complete send, so a failed send is retried with the next pass.
    if (face != shown && send_all(client, face)) shown = face;
  }
  if (client >= 0) ::close(client);
}

void panel_face::take(const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = bytes[i];
    switch (m_in) {
      case in::plain:
        // Bytes above 0x0F outside an escape are ignored.
        if (b == 0xFF)
          m_in = in::escape;
        else if (b <= 0x0F)
          m_unit.press(b);
        break;
      case in::escape:
        m_in = in::plain;
        // Any other byte after FF just returns to plain input.
        if (b == 0xB3)
          m_unit.key_switch_local();
        else if (b == 0xB4)
          m_unit.key_switch_remote();
        else if (b == 0xB9)
          m_unit.toggle_local();
        else if (b == 0xBD)
          m_in = in::keyboard_state;
        break;
      case in::keyboard_state:
        m_keyboard_state = b;
        m_scan_codes.clear();
        m_in = in::keyboard;
        break;
      case in::keyboard:
        if (b == 0xED) {
          m_unit.keyboard(m_keyboard_state, m_scan_codes);
          m_in = in::plain;
        } else if (m_scan_codes.size() < kMaxScanCodes) {
          m_scan_codes.push_back(b);
        }
        break;
    }
  }
}

}  // namespace sim
