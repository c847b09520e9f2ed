// The controller's front panel in a terminal: the 40 x 8 text screen (and
// the 240 x 64 bitmap in braille dots while a page draws one), the keypad,
// the PS/2 keyboard's letters and function keys, and the key switch.
//
//   signctl-panel [--plain] [state folder]            (default var)
//   signctl-panel --remote [--plain] [host:]port      (default 127.0.0.1:25002)
//
// By default it is the panel unit on the controller's panel line, as a
// technician standing at the sign touches it (through the socket the
// program keeps in its state folder). --remote is a remote screen on the
// controller's remote-panel port instead: keys and keyboard only, no key
// switch. --plain prints each new screen as text instead of drawing with
// curses (for scripts and terminals without cursor control).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <curses.h>

#include "sim/panel/front_panel.h"

namespace {

// Keypad codes the unit sends.
enum : uint8_t { PAD_CANCEL = 0, PAD_ENTER = 8, PAD_RIGHT = 12, PAD_LEFT = 13, PAD_DOWN = 14, PAD_UP = 15 };
// from_char indexes this by c - '0' to get the unit's keypad code for a digit.
const uint8_t kDigitPad[10] = {4, 3, 7, 11, 2, 6, 10, 1, 5, 9};  // '0'..'9'

// PS/2 set-2 make codes.
const uint8_t kLetterScan[26] = {0x1C, 0x32, 0x21, 0x23, 0x24, 0x2B, 0x34, 0x33, 0x43, 0x3B, 0x42, 0x4B, 0x3A,
                                 0x31, 0x44, 0x4D, 0x15, 0x2D, 0x1B, 0x2C, 0x3C, 0x2A, 0x1D, 0x22, 0x35, 0x1A};
// run_curses indexes this by c - KEY_F(1), so F1 is entry 0 and F12 is entry 11.
const uint8_t kFunctionScan[12] = {0x05, 0x06, 0x04, 0x0C, 0x03, 0x0B, 0x83, 0x0A, 0x01, 0x09, 0x78, 0x07};
// A PS/2 set-2 release is kBreak followed by the key's make code. send_key sends a press and then
// its release.
constexpr uint8_t kShift = 0x12, kSpace = 0x29, kBreak = 0xF0;

const char kHelp[] =
    "0-9 keypad  Enter ENTER  Esc/Backspace CANCEL  arrows  a-z A-Z space: keyboard  F1-F12  "
    "Tab local/remote  Ctrl-R remote mode  Ctrl-L local mode  Ctrl-Q quit";
const char kRemoteHelp[] =
    "0-9 keypad  Enter ENTER  Esc/Backspace CANCEL  arrows  a-z A-Z space: keyboard  F1-F12  Ctrl-Q quit  "
    "(a remote screen: the key switch is at the panel unit)";
// The key switch is the unit's: a remote screen has none.
bool g_remote = false;
// g_remote is set by main before any help text is shown.
const char* help() { return g_remote ? kRemoteHelp : kHelp; }

struct key_input {
  // kind decides what send_key does. code matters only for pad and scan, and shift only for scan.
  enum kind_t { none, pad, scan, toggle, remote, local, quit } kind = none;
  uint8_t code = 0;
  bool shift = false;
};

key_input from_char(int c) {
  key_input k;
  // Digits, Enter, Esc/Delete/Backspace map to keypad codes; letters and space map to scan codes,
  // with capitals setting shift. Tab, Ctrl-R (18), Ctrl-L (12) and Ctrl-Q (17)/Ctrl-C (3) map to
  // control kinds. Any other character stays none, which send_key ignores.
  if (c >= '0' && c <= '9') return {key_input::pad, kDigitPad[c - '0']};
  if (c == '\r' || c == '\n') return {key_input::pad, PAD_ENTER};
  if (c == 27 || c == 127 || c == 8) return {key_input::pad, PAD_CANCEL};
  if (c >= 'a' && c <= 'z') return {key_input::scan, kLetterScan[c - 'a']};
  if (c >= 'A' && c <= 'Z') return {key_input::scan, kLetterScan[c - 'A'], true};
  if (c == ' ') return {key_input::scan, kSpace};
  if (c == '\t') k.kind = key_input::toggle;
  if (c == 18) k.kind = key_input::remote;  // Ctrl-R
  if (c == 12) k.kind = key_input::local;   // Ctrl-L
  if (c == 17 || c == 3) k.kind = key_input::quit;  // Ctrl-Q, Ctrl-C
  return k;
}

void send_key(sim::front_panel& unit, const key_input& k) {
  switch (k.kind) {
    case key_input::pad:
      unit.press(k.code);
      break;
    case key_input::scan:
      // A capital sends shift press, key press, key release, shift release. For 'A' that is 0x12,
      // 0x1C, 0xF0, 0x1C, 0xF0, 0x12.
      if (k.shift)
        unit.keyboard(0, {kShift, k.code, kBreak, k.code, kBreak, kShift});
      else
        unit.keyboard(0, {k.code, kBreak, k.code});
      break;
    case key_input::toggle:
      // These three kinds act only on the local panel unit; a remote screen drops them.
      if (!g_remote) unit.toggle_local();
      break;
    case key_input::remote:
      if (!g_remote) unit.key_switch_remote();
      break;
    case key_input::local:
      if (!g_remote) unit.key_switch_local();
      break;
    default:
      break;
  }
}

bool any_pixel(const sim::front_panel& unit) {
  // Stops at the first lit pixel. The braille bitmap is shown only while at least one pixel is on.
  for (unsigned y = 0; y < sim::front_panel::HEIGHT; ++y)
    for (unsigned x = 0; x < sim::front_panel::WIDTH; ++x)
      if (unit.pixel(x, y)) return true;
  return false;
}

// The bitmap as braille cells of 2 x 4 dots: 120 x 16 cells, UTF-8.
std::vector<std::string> braille(const sim::front_panel& unit) {
  // Each cell covers 2 columns by 4 rows. kDot gives the Unicode braille bit for each dot, so the
  // code point stays in U+2800 to U+28FF.
  static const int kDot[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
  std::vector<std::string> rows;
  for (unsigned cy = 0; cy < sim::front_panel::HEIGHT / 4; ++cy) {
    std::string row;
    for (unsigned cx = 0; cx < sim::front_panel::WIDTH / 2; ++cx) {
      int bits = 0;
      for (int dy = 0; dy < 4; ++dy)
        for (int dx = 0; dx < 2; ++dx)
          if (unit.pixel(cx * 2 + dx, cy * 4 + dy)) bits |= kDot[dy][dx];
      // These code points take three UTF-8 bytes. A cell with only its top-left pixel lit gives
      // bits 0x01, U+2801, and the bytes E2 A0 81.
      const int cp = 0x2800 + bits;
      row += static_cast<char>(0xE0 | (cp >> 12));
      row += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      row += static_cast<char>(0x80 | (cp & 0x3F));
    }
    rows.push_back(row);
  }
  return rows;
}

std::string picture(const sim::front_panel& unit) {
  // run_plain compares this whole string between rounds, so any change to text, bitmap or lamp
  // counts as a new screen.
  std::string s = unit.screen();
  if (any_pixel(unit))
    for (const std::string& r : braille(unit)) s += r + "\n";
  s += unit.local_lamp() ? "[LOCAL]\n" : "[remote]\n";
  return s;
}

// A stream socket connected to the address; -1 when that fails.
template <class Address>
int connect_stream(int domain, const Address& a) {
  // A template so that sizeof a matches the real sockaddr_un or sockaddr_in. On failure the socket
  // is closed before -1 is returned.
  int fd = socket(domain, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The panel unit's socket in a state folder.
int connect_unit(const std::string& folder) {
  const std::string path = folder + "/panel.sock";
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // The path and its terminating null must fit sun_path. A longer path fails instead of being cut
  // short.
  if (path.size() >= sizeof a.sun_path) return -1;
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  return connect_stream(AF_UNIX, a);
}

int connect_to(const std::string& target) {
  // With no colon the whole target is the port on 127.0.0.1. The host must be dotted IPv4, and
  // atoi gives 0 for a non-numeric port.
  std::string host = "127.0.0.1", port = target;
  const size_t colon = target.rfind(':');
  if (colon != std::string::npos) {
    host = target.substr(0, colon);
    port = target.substr(colon + 1);
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(std::atoi(port.c_str())));
  if (inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) return -1;
  return connect_stream(AF_INET, a);
}

bool send_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // Loops over partial sends. MSG_NOSIGNAL makes a closed peer return an error instead of
    // raising SIGPIPE.
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Moves the controller's bytes into the unit; false when the link ended.
bool take_from(int fd, sim::front_panel& unit) {
  uint8_t buf[4096];
  ssize_t n = recv(fd, buf, sizeof buf, 0);
  // recv returns 0 when the controller closes the link, and a negative value on error; both end
  // the session.
  if (n <= 0) return false;
  unit.receive(buf, static_cast<size_t>(n));
  return true;
}

void draw(const sim::front_panel& unit, const std::string& target, const std::string& note) {
  erase();
  // Row 0 is the title, rows 1 and 10 the borders, and rows 2 to 9 hold the screen lines. The
  // braille rows start at 11, with the help one row below them.
  mvprintw(0, 0, "%s %s  %s", g_remote ? "remote screen at" : "front panel unit of", target.c_str(),
           unit.local_lamp() ? "[LOCAL]" : "[remote]");
  mvaddstr(1, 0, "+----------------------------------------+");
  for (unsigned l = 1; l <= sim::front_panel::LINES; ++l) mvprintw(1 + l, 0, "|%s|", unit.line(l).c_str());
  mvaddstr(10, 0, "+----------------------------------------+");
  int row = 11;
  if (any_pixel(unit))
    for (const std::string& r : braille(unit)) mvaddstr(row++, 0, r.c_str());
  mvaddstr(row + 1, 0, help());
  if (!note.empty()) mvaddstr(row + 3, 0, note.c_str());
  refresh();
}

int run_plain(int fd, sim::front_panel& unit) {
  struct termios saved;
  // Raw mode hands over each key at once without Enter, and Ctrl-C arrives as a byte. Turning
  // OPOST and ONLCR back on makes printed "\n" still start a new line. The saved settings are
  // restored on the way out.
  const bool tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (tty) {
    struct termios raw = saved;
    cfmakeraw(&raw);
    raw.c_oflag |= OPOST | ONLCR;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  std::printf("%s\n", help());
  std::fflush(stdout);
  std::string shown;
  int status = 0;
  for (;;) {
    pollfd p[2] = {{fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    // The 100 ms timeout keeps the loop turning, so the unit's output is flushed even when neither
    // side sends.
    if (poll(p, 2, 100) < 0) break;
    if (p[0].revents && !take_from(fd, unit)) {
      std::printf("the controller closed the panel link\n");
      status = 1;
      break;
    }
    if (p[1].revents) {
      char c;
      if (read(STDIN_FILENO, &c, 1) != 1) break;
      const key_input k = from_char(static_cast<unsigned char>(c));
      if (k.kind == key_input::quit) break;
      send_key(unit, k);
    }
    // Sends whatever the unit queued, in reply to controller bytes or key presses, after both
    // inputs are handled.
    if (!send_all(fd, unit.take_output())) {
      status = 1;
      break;
    }
    const std::string now = picture(unit);
    // If controller bytes came this round and more arrive within 20 ms, printing waits. This reuse
    // of p polls only the controller socket.
    if (now != shown && !(p[0].revents && poll(p, 1, 20) > 0)) {
      // A whole screen at a time, once the controller paused.
      shown = now;
      std::printf("=== panel ===\n%s=== end ===\n", now.c_str());
      std::fflush(stdout);
    }
  }
  if (tty) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return status;
}

int run_curses(int fd, sim::front_panel& unit, const std::string& target) {
  // The locale is set before initscr so that curses can print the UTF-8 braille cells. raw()
  // passes Ctrl-C and Ctrl-Q through as characters.
  std::setlocale(LC_ALL, "");
  initscr();
  raw();
  noecho();
  keypad(stdscr, TRUE);
  // With nodelay, getch returns ERR when no key is waiting, so the inner loop drains all pending
  // keys and then moves on.
  nodelay(stdscr, TRUE);
  curs_set(0);
  std::string note;
  int status = 0;
  draw(unit, target, note);
  for (;;) {
    pollfd p[2] = {{fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (poll(p, 2, 100) < 0) break;
    bool changed = false;
    if (p[0].revents) {
      if (!take_from(fd, unit)) {
        status = 1;
        break;
      }
      changed = true;
    }
    // Curses reports arrows, Enter, Backspace and F-keys as KEY_ codes through keypad mode. Other
    // codes at or above 256 leave k as none.
    for (int c; (c = getch()) != ERR;) {
      key_input k;
      switch (c) {
        case KEY_UP: k = {key_input::pad, PAD_UP}; break;
        case KEY_DOWN: k = {key_input::pad, PAD_DOWN}; break;
        case KEY_LEFT: k = {key_input::pad, PAD_LEFT}; break;
        case KEY_RIGHT: k = {key_input::pad, PAD_RIGHT}; break;
        case KEY_ENTER: k = {key_input::pad, PAD_ENTER}; break;
        case KEY_BACKSPACE: k = {key_input::pad, PAD_CANCEL}; break;
        default:
          if (c >= KEY_F(1) && c <= KEY_F(12))
            k = {key_input::scan, kFunctionScan[c - KEY_F(1)]};
          else if (c < 256)
            k = from_char(c);
      }
      if (k.kind == key_input::quit) {
        endwin();
        return 0;
      }
      send_key(unit, k);
    }
    if (!send_all(fd, unit.take_output())) {
      status = 1;
      break;
    }
    // The screen is redrawn only after controller bytes arrive.
    if (changed) draw(unit, target, note);
  }
  endwin();
  // Printed after endwin, so the message lands on the normal terminal screen.
  if (status) std::printf("the controller closed the panel link\n");
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  bool plain = false;
  std::string target;
  for (int i = 1; i < argc; ++i) {
    // The last argument that is not a flag becomes the target; earlier ones are dropped.
    if (std::strcmp(argv[i], "--plain") == 0)
      plain = true;
    else if (std::strcmp(argv[i], "--remote") == 0)
      g_remote = true;
    else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf("signctl-panel [--plain] [state folder]         the panel unit (default var)\n"
                  "signctl-panel --remote [--plain] [host:]port   a remote screen (default 127.0.0.1:25002)\n"
                  "%s\n",
                  kHelp);
      return 0;
    } else
      target = argv[i];
  }
  if (target.empty()) target = g_remote ? "127.0.0.1:25002" : "var";
  // --remote connects over TCP to host:port; otherwise it connects to the Unix socket in the state
  // folder.
  const int fd = g_remote ? connect_to(target) : connect_unit(target);
  if (fd < 0) {
    if (g_remote)
      std::fprintf(stderr,
                   "panel: cannot reach the remote panel at %s: is the controller running, and is that its "
                   "port 15002 on the host (net.conf)?\n",
                   target.c_str());
    else
      std::fprintf(stderr,
                   "panel: cannot reach the panel unit at %s/panel.sock: is the controller running on that "
                   "state folder, with \"panel on\" in its bench.conf?\n",
                   target.c_str());
    // Exit status 2 means no connection could be made; run_plain and run_curses return 1 when the
    // link fails later.
    return 2;
  }
  // The unit as this program shows it: it draws what comes and never
  // answers the controller's revision queries.
  sim::front_panel::config c;
  c.answers_probe = false;
  sim::front_panel unit(c);
  const char* term = std::getenv("TERM");
  // Falls back to plain output when stdout is not a terminal, TERM is unset or TERM is "dumb".
  if (!plain && (!isatty(STDOUT_FILENO) || !term || std::strcmp(term, "dumb") == 0)) plain = true;
  const int status = plain ? run_plain(fd, unit) : run_curses(fd, unit, target);
  close(fd);
  return status;
}
