// The boot monitor: its boot, its call table's connection and lock, its
// identity, the restart of the board, the watchdog service, the board clock
// and the numbered services; the file-system and environment calls.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <iterator>
#include <thread>

#include "board_host.h"
#include "board_io.h"
#include "internal.h"
#include "rtos_host.h"
#include "tx_api.h"

namespace monitor_impl {

namespace {

// Created on first use by M() and destroyed by shutdown(), so each reset() starts from fresh
// defaults for everything it holds.
std::unique_ptr<monitor_state> g_state;

// The UART0 scratch register: restart() reads the board's value into m.scratch before saving, and
// reset() writes the saved value back.
constexpr uint32_t kUart0Scratch = 0xEF600307;

// The top of the boot flash: the word at 0xFFFFFFF4 holds the call table's
// address.
class table_pointer : public board::word_device {
 protected:
  // reset() maps this device over the 16 bytes at MON_TABLE_POINTER & ~0xF, so offset 4 in that
  // window answers with the call table's address and every other word reads as 0xFFFFFFFF.
  uint32_t read_word(uint32_t offset) override { return offset == 4 ? MON_TABLE_ADDRESS : 0xFFFFFFFF; }
  // Writes are dropped, so the pointer reads the same however the program writes to it.
  void write_word(uint32_t, uint32_t) override {}
};
table_pointer g_table_pointer;

// ---- hardware watchdog
struct watchdog_model {
  // before_off keeps the armed state from the last mode-0 call so that mode 0xFF can restore it.
  // last_tick and last_ns record the last kick on the kernel clock and on the host clock, for the
  // two ways watchdog_poll measures.
  std::atomic<bool> enabled{false};
  std::atomic<bool> before_off{false};
  std::atomic<uint32_t> last_tick{0};
  std::atomic<int64_t> last_ns{0};
  std::atomic<uint64_t> kicks{0};
  std::thread watcher;
  std::mutex m;
  std::condition_variable cv;
  // Guarded by m, unlike the atomics above, so the watcher cannot miss it between its check and
  // its wait.
  bool stop = false;
};
watchdog_model g_wdt;

// These live outside g_state, so shutdown() keeps them. reset() zeroes only the count, and the
// last kind still reaches the state file written after a restart.
std::atomic<uint32_t> g_restarts{0};
std::atomic<int> g_last_restart{0};

int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Both clocks are stamped on every kick, so watchdog_poll can measure from it whichever clock the
// configuration picks.
void watchdog_service() {
  g_wdt.last_tick = static_cast<uint32_t>(tx_time_get());
  g_wdt.last_ns = steady_ns();
}

void watcher_main(uint32_t timeout_ms) {
  std::unique_lock<std::mutex> lk(g_wdt.m);
  while (!g_wdt.stop) {
    // Armed, it wakes when the period since the last kick would end (a kick
    // meanwhile only moves that on); off, it looks now and then.
    const int64_t timeout_ns = int64_t(timeout_ms) * 1000000;
    // The wake-up falls 1 ms past the deadline because watchdog_poll needs the elapsed time
    // strictly greater than the timeout. With 500 ms, a kick at t wakes the thread at t+501 ms,
    // which expires. A kick or a spurious wake before then finds nothing expired, and the loop
    // recomputes the deadline.
    if (g_wdt.enabled)
      g_wdt.cv.wait_until(lk, std::chrono::steady_clock::time_point(
                                  std::chrono::nanoseconds(g_wdt.last_ns.load() + timeout_ns + 1000000)));
    else
      g_wdt.cv.wait_for(lk, std::chrono::milliseconds(100));
    if (g_wdt.stop) break;
    // The mutex is dropped around the poll because an expiry runs restart(), and stop_watcher,
    // which takes this mutex, may be reached on this very thread.
    lk.unlock();
    monitor::watchdog_poll();
    lk.lock();
  }
}

// Called on the watcher thread itself it detaches instead, since a thread cannot join itself.
void stop_watcher() {
  if (!g_wdt.watcher.joinable()) return;
  {
    std::lock_guard<std::mutex> lk(g_wdt.m);
    g_wdt.stop = true;
  }
  g_wdt.cv.notify_all();
  if (g_wdt.watcher.get_id() == std::this_thread::get_id())
    g_wdt.watcher.detach();
  else
    g_wdt.watcher.join();
}

// ---- the state file
void state_load() {
  // A missing file leaves the defaults. Unknown keys, last_restart among them, are ignored. A
  // version outside 11 to 199 characters is refused, and scratch is parsed with base 0, so "1" and
  // "0x01" both work.
  monitor_state& m = M();
  std::vector<std::pair<std::string, std::string>> settings;
  if (!folder_read_settings(monitor::STATE_FILE, &settings)) return;
  for (const auto& [key, value] : settings) {
    if (key == "version" && value.size() >= 11 && value.size() < 200)
      m.version = value;
    else if (key == "scratch")
      m.scratch = static_cast<uint8_t>(std::strtoul(value.c_str(), nullptr, 0));
    else if (key == "install_pending")
      m.install_pending = value == "1";
  }
}

// For example, the bytes 00 00 01 00 give 256.
uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// A boot-loader file stored before a restart of kind 1 becomes the monitor.
// Layout: "BOOTIMG1", u32 length, 48 bytes of identification text, the
// body, and a CRC-32 of everything before it (big-endian numbers).
void install_bootloader() {
  // The 64-byte minimum is the 8-byte tag, the 4-byte length, the 48-byte text and the 4-byte CRC.
  // The length word must equal the whole file size, and the text must end within its 48 bytes and
  // hold at least 11 characters, the same minimum state_load demands. The file is removed whether
  // accepted or refused, so a bad image is not tried again at every start.
  monitor_state& m = M();
  tfs_header* h = m.fs.stat(monitor::BOOTLOADER_FILE);
  if (!h) return;
  const uint8_t* d = reinterpret_cast<const uint8_t*>(h) + h->hdr_size;
  const uint32_t n = h->data_size;
  bool ok = n >= 64 && std::memcmp(d, "BOOTIMG1", 8) == 0 && be32(d + 8) == n &&
            be32(d + n - 4) == static_cast<uint32_t>(crc32(0, d, n - 4)) && std::memchr(d + 12, 0, 48) &&
            std::strlen(reinterpret_cast<const char*>(d + 12)) >= 11;
  if (ok) {
    m.version = reinterpret_cast<const char*>(d + 12);
    console_printf("boot monitor updated: %s\n", m.version.c_str());
  } else {
    console_printf("%s refused: not a boot-loader image\n", monitor::BOOTLOADER_FILE);
  }
  m.fs.unlink(monitor::BOOTLOADER_FILE);
}

// Lets the console's last lines out before the board goes.
void drain_console() {
  // The console can take at most 20 ticks, then up to 50 × 10 ms for UART 1's transmit level to
  // reach zero, then a final 20 ms.
  if (rtos::in_thread()) tx_thread_sleep(20);
  if (!board::present()) return;
  for (int i = 0; i < 50 && board::uart(1).tx_level() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// "." and ".." parse to 0 and fall under the fd <= 2 test, as do the standard streams. The
// directory's own descriptor is skipped because it closes here anyway. Listed descriptors lose
// close-on-exec so that they survive execv, and all others gain it.
void mark_descriptors_cloexec(const std::vector<int>& keep) {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return;
  int self = dirfd(dir);
  while (dirent* e = readdir(dir)) {
    int fd = std::atoi(e->d_name);
    if (fd <= 2 || fd == self) continue;
    const int flags = fcntl(fd, F_GETFD);
    const bool kept = std::find(keep.begin(), keep.end(), fd) != keep.end();
    fcntl(fd, F_SETFD, kept ? flags & ~FD_CLOEXEC : flags | FD_CLOEXEC);
  }
  closedir(dir);
}

}  // namespace

// Before reset() (a program or test that never powered the monitor up) the
// monitor answers as a fresh board without flash.
monitor_state& M() {
  // A monitor_state created here has no flash opened, so its bytes read as null until reset()
  // opens it.
  if (!g_state) {
    g_state = std::make_unique<monitor_state>();
    g_state->version = monitor::CURRENT_VERSION;
  }
  return *g_state;
}

// ---- the lock pair

call_guard::call_guard() {
  // Locking happens only when monConnect was given both functions; otherwise every public call
  // runs unlocked.
  if (mon_lock_fn lock = M().lock) {
    lock();
    m_held = true;
  }
}

call_guard::~call_guard() {
  // A thread ended by the kernel unwinds through here: the kernel gives its
  // mutexes back itself.
  if (m_held && std::uncaught_exceptions() == 0 && M().unlock) M().unlock();
}

// Clearing m_held keeps the destructor from unlocking a second time after a release.
void call_guard::release() {
  if (m_held && M().unlock) M().unlock();
  m_held = false;
}

// Retakes only a guard that was released, so calling it twice locks once.
void call_guard::retake() {
  if (!m_held && M().lock) {
    M().lock();
    m_held = true;
  }
}

// A memory folder counts even with an empty path, and it wins over a host folder in both read and
// write.
bool folder_kept() { return M().config.memory_folder || !M().config.state_folder.empty(); }

// With a memory folder set, the host folder is never looked at, even when the name is absent.
bool folder_read(const char* name, std::string* text) {
  const monitor::monitor_config& c = M().config;
  if (c.memory_folder) {
    auto it = c.memory_folder->find(name);
    if (it == c.memory_folder->end()) return false;
    *text = it->second;
    return true;
  }
  if (c.state_folder.empty()) return false;
  std::ifstream in(c.state_folder + "/" + name, std::ios::binary);
  if (!in.is_open()) return false;
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// "a=1\nb\nc=x=y" gives (a,1) and (c,x=y): the first "=" splits, and one found past the line's end
// belongs to a later line, so that line is skipped. A "\r" before the newline stays in the value.
bool folder_read_settings(const char* name, std::vector<std::pair<std::string, std::string>>* settings) {
  std::string text;
  if (!folder_read(name, &text)) return false;
  settings->clear();
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const size_t eq = text.find('=', at);
    if (eq < end) settings->emplace_back(text.substr(at, eq - at), text.substr(eq + 1, end - eq - 1));
    at = end + 1;
  }
  return true;
}

// The text goes to a ".new" file that is renamed over the old one only after it is fully written
// and flushed, so a failure leaves the old file whole. A failed write leaves the ".new" file
// behind.
void folder_write(const char* name, const std::string& text) {
  const monitor::monitor_config& c = M().config;
  if (c.memory_folder) {
    (*c.memory_folder)[name] = text;
    return;
  }
  if (c.state_folder.empty()) return;
  const std::string path = c.state_folder + "/" + name;
  const std::string tmp = path + ".new";
  FILE* f = std::fopen(tmp.c_str(), "w");
  if (!f) return;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0;
  std::fclose(f);
  if (ok) std::rename(tmp.c_str(), path.c_str());
}

// The version is written through c_str(), so it is cut at any embedded NUL.
void state_save() {
  monitor_state& m = M();
  if (!folder_kept()) return;
  folder_write(monitor::STATE_FILE, "version=" + std::string(m.version.c_str()) +
                                        "\nscratch=" + std::to_string(m.scratch) +
                                        "\ninstall_pending=" + (m.install_pending ? "1" : "0") +
                                        "\nlast_restart=" + monitor::restart_kind_name(monitor::last_restart()) + "\n");
}

int64_t host_now() {
  const auto& f = M().config.host_time;
  return f ? f() : static_cast<int64_t>(std::time(nullptr));
}

uint32_t stamp_time() {
  tfs_time_hook hook = M().time_hook;
  return hook ? hook() : 0;
}

// The order matters: the scratch register is captured and the counters move before state_save, so
// the saved file carries them. A bootloader restart sets install_pending, which the next reset()
// acts on.
void restart(monitor::restart_kind kind) {
  monitor_state& m = M();
  // The UART0 scratch register keeps its value through the restart.
  if (board::present()) m.scratch = reg_read8(kUart0Scratch);
  if (kind == monitor::restart_kind::bootloader) m.install_pending = true;
  g_last_restart = static_cast<int>(kind);
  ++g_restarts;
  state_save();
  switch (m.config.on_restart) {
    // Record mode returns to the caller, so the program goes on running after its own restart.
    case monitor::restart_action::record:
      if (m.config.restart_hook) m.config.restart_hook(kind);
      return;
    case monitor::restart_action::exit:
      drain_console();
      if (m.config.before_restart) m.config.before_restart();
      std::fprintf(stderr, "monitor: restart (%s)\n", monitor::restart_kind_name(kind));
      std::fflush(nullptr);
      // The exit status encodes the kind: RESTART_EXIT_STATUS plus 0, 1 or 2.
      _exit(monitor::RESTART_EXIT_STATUS + static_cast<int>(kind));
    case monitor::restart_action::exec: {
      drain_console();
      if (m.config.before_restart) m.config.before_restart();
      std::fflush(nullptr);
      std::vector<std::string> args = m.config.argv;
      // With no configured arguments, the new image still gets an argv[0].
      if (args.empty()) args.push_back("signctl");
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      // Nothing of this run may reach the next one: its listening sockets
      // and open files close on the way.
      mark_descriptors_cloexec(m.config.keep_descriptors);
      // Re-executes the running binary with the same arguments; it returns only on failure.
      execv("/proc/self/exe", argv.data());
      std::fprintf(stderr, "monitor: restart failed: %s\n", std::strerror(errno));
      _exit(1);
    }
  }
}

}  // namespace monitor_impl

using namespace monitor_impl;

// ------------------------------------------------------------ connection

int monConnect(uintptr_t table, mon_lock_fn lock, mon_lock_fn unlock) {
  // The table and the lock pair are stored even for a wrong table, for which the call still
  // returns -1. A lock without an unlock, or the reverse, turns locking off altogether.
  monitor_state& m = M();
  m.table = table;
  if (lock && unlock) {
    m.lock = lock;
    m.unlock = unlock;
  } else {
    m.lock = nullptr;
    m.unlock = nullptr;
  }
  return table == MON_TABLE_ADDRESS ? 0 : -1;
}

// ------------------------------------------------------------ identity, restart, watchdog

const char* mon_version() {
  call_guard g;
  return M().version.c_str();
}

void mon_restart(int kind) {
  call_guard g;
  // Only 1 means the boot loader; any other value restarts the application.
  restart(kind == 1 ? monitor::restart_kind::bootloader : monitor::restart_kind::application);
}

int mon_watchdog() {
  call_guard g;
  // Kicks are counted and stamped even while the watchdog is off.
  ++g_wdt.kicks;
  watchdog_service();
  return 0;
}

// Mode 0 turns it off and remembers the prior state, 0xFF restores that state, and any other value
// turns it on. The previous state is returned. Armed, enable(0) returns 1, and a later
// enable(0xFF) re-arms with a fresh period and returns 0.
int mon_watchdog_enable(int mode) {
  call_guard g;
  bool was = g_wdt.enabled;
  bool on;
  if (mode == 0) {
    g_wdt.before_off = was;
    on = false;
  } else if (mode == 0xFF) {
    on = g_wdt.before_off;
  } else {
    on = true;
  }
  // Switching on starts a fresh period.
  if (on && !was) watchdog_service();
  g_wdt.enabled = on;
  return was ? 1 : 0;
}

// ------------------------------------------------------------ clock

int mon_clock_get(uint32_t* date) {
  call_guard g;
  if (!date) return -1;
  // The offset from mon_clock_set is added to host time. Months count from 0 and years from 1900,
  // as in struct tm, and the last two words are always 0.
  time_t t = static_cast<time_t>(host_now() + M().clock_offset);
  struct tm tm {};
  gmtime_r(&t, &tm);
  uint32_t words[10] = {uint32_t(tm.tm_sec),  uint32_t(tm.tm_min),  uint32_t(tm.tm_hour), uint32_t(tm.tm_mday),
                        uint32_t(tm.tm_mon),  uint32_t(tm.tm_year), uint32_t(tm.tm_wday), uint32_t(tm.tm_yday),
                        0,                    0};
  std::memcpy(date, words, sizeof words);
  return 0;
}

int mon_clock_set(const uint32_t* date) {
  call_guard g;
  if (!date) return -1;
  struct tm tm {};
  tm.tm_sec = static_cast<int>(date[0]);
  tm.tm_min = static_cast<int>(date[1]);
  tm.tm_hour = static_cast<int>(date[2]);
  tm.tm_mday = static_cast<int>(date[3]);
  tm.tm_mon = static_cast<int>(date[4]);
  tm.tm_year = static_cast<int>(date[5]);
  // The checks are on the unsigned words, so negative inputs fail too. 60 seconds allows a leap
  // second. Day 31 passes in any month, and timegm carries it on, so 31 February lands in March.
  if (date[0] > 60 || date[1] > 59 || date[2] > 23 || date[3] < 1 || date[3] > 31 || date[4] > 11 ||
      date[5] > 1000)
    return -1;
  // Only the difference from host time is kept, and reset() clears it to 0.
  M().clock_offset = static_cast<int64_t>(timegm(&tm)) - host_now();
  return 0;
}

// ------------------------------------------------------------ services

int mon_service31(uint32_t, uint32_t) { return 0; }

int mon_service53(uint32_t port, uint32_t baud, uint32_t data_bits, uint32_t options) {
  call_guard g;
  if (port > 1 || baud == 0) return -1;
  uint32_t base = port == 0 ? 0xEF600300 : 0xEF600400;
  // Rounds to the nearest divisor: with a clock of 1843200 and 9600 baud, (1843200 + 76800) /
  // 153600 gives 12.
  uint32_t divisor = (board::UART_CLOCK + 8 * baud) / (16 * baud);
  if (divisor == 0) divisor = 1;
  // 5 to 8 data bits map to codes 0 to 3, and any other value to 3, the same as 8.
  uint8_t word = data_bits >= 5 && data_bits <= 8 ? static_cast<uint8_t>(data_bits - 5) : 3;
  // Keep this order: base+3 is written before the two divisor bytes at base+0 and base+1, and
  // rewritten with the word code after them.
  reg_write8(base + 3, 0x80);
  reg_write8(base + 0, divisor & 0xFF);
  reg_write8(base + 1, (divisor >> 8) & 0xFF);
  reg_write8(base + 3, word);
  reg_write8(base + 2, 0x07);
  // A read-modify-write, so only bit 0 of base+1 is set and its other bits stay.
  reg_write8(base + 1, reg_read8(base + 1) | 0x01);
  (void)options;
  return 0;
}

int8_t mon_service57() {
  call_guard g;
  return M().config.board_temperature;
}

// ------------------------------------------------------------ environment

const char* mon_getenv(const char* name) {
  call_guard g;
  return env_get(name);
}

int mon_setenv(const char* name, const char* value) {
  call_guard g;
  return env_set(name, value);
}

// ------------------------------------------------------------ TFS

int mon_tfsadd(const char* name, const char* info, const char* flags, const void* data, uint32_t size) {
  call_guard g;
  return M().fs.add(name, info, flags, data, size);
}

int mon_tfsunlink(const char* name) {
  call_guard g;
  return M().fs.unlink(name);
}

tfs_header* mon_tfsstat(const char* name) {
  call_guard g;
  return M().fs.stat(name);
}

tfs_header* mon_tfsnext(const tfs_header* prev) {
  call_guard g;
  return M().fs.next(prev);
}

int mon_tfsipmod(const char* name, const void* data, uint32_t offset, uint32_t size) {
  call_guard g;
  return M().fs.ipmod(name, data, offset, size);
}

int mon_tfsopen(const char* name, uint32_t mode, void* buffer, uint32_t buffer_size) {
  call_guard g;
  return M().fs.open(name, mode, buffer, buffer_size);
}

int mon_tfsread(int fd, void* buffer, uint32_t size) {
  call_guard g;
  return M().fs.read(fd, buffer, size);
}

int mon_tfswrite(int fd, const void* data, uint32_t size) {
  call_guard g;
  return M().fs.write(fd, data, size);
}

int mon_tfsseek(int fd, int32_t offset, int whence) {
  call_guard g;
  return M().fs.seek(fd, offset, whence);
}

int mon_tfsclose(int fd, const char* info) {
  call_guard g;
  return M().fs.close(fd, info);
}

int32_t mon_tfsctrl(int request, intptr_t arg1, intptr_t arg2) {
  call_guard g;
  monitor_state& m = M();
  // Results are reported as int32_t, so anything larger reads as INT32_MAX instead of turning
  // negative.
  auto clamp = [](uint64_t v) { return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v); };
  switch (request) {
    case TFS_CTRL_DEAD:
      return clamp(m.fs.dead_bytes());
    case TFS_CTRL_DEFRAG:
      return m.fs.defragment();
    case TFS_CTRL_FREE:
      return clamp(m.fs.free_bytes());
    case TFS_CTRL_HOOKS:
      m.time_hook = reinterpret_cast<tfs_time_hook>(arg1);
      m.date_hook = reinterpret_cast<tfs_date_hook>(arg2);
      return TFS_OKAY;
    case TFS_CTRL_FRAGMENT: {
      const char* device = reinterpret_cast<const char*>(arg1);
      if (!device || std::strncmp(device, "//SF/", 5) != 0) return TFS_ERR_BADARG;
      uint32_t size = m.flash.size();
      // Dead bytes per 10000 of the flash: 4096 dead in 1048576 gives 39. An empty flash gives 0,
      // not a division by zero.
      return size ? clamp(uint64_t(m.fs.dead_bytes()) * 10000 / size) : 0;
    }
    default:
      return TFS_ERR_BADARG;
  }
}

// ------------------------------------------------------------ host control

namespace monitor {

const char* restart_kind_name(restart_kind kind) {
  switch (kind) {
    case restart_kind::application: return "application";
    case restart_kind::bootloader: return "bootloader";
    case restart_kind::watchdog: return "watchdog";
  }
  return "unknown";
}

// The watcher stops first so that it cannot poll a state being torn down; then open files close
// before their flash does.
void shutdown() {
  stop_watcher();
  if (!g_state) return;
  g_state->fs.close_all();
  g_state->flash.close();
  g_state.reset();
  g_wdt.enabled = false;
  g_wdt.before_off = false;
}

// state_load runs before the flash opens because scratch and install_pending decide the defragment
// and the install after mount. The state is then saved again so the cleared flags persist.
void reset(const monitor_config& config) {
  shutdown();
  monitor_state& m = M();
  m.config = config;
  m.version = config.version.empty() ? CURRENT_VERSION : config.version;
  g_wdt.kicks = 0;
  g_restarts = 0;
  m.clock_offset = 0;
  // The result is ignored; a folder that already exists is the usual case.
  if (!config.memory_folder && !config.state_folder.empty()) mkdir(config.state_folder.c_str(), 0755);
  state_load();
  bool open;
  if (config.memory_folder)
    open = m.flash.open(&(*config.memory_folder)[FLASH_FILE], config.flash_size);
  else
    open = m.flash.open(config.state_folder.empty() ? std::string() : config.state_folder + "/" + FLASH_FILE,
                        config.flash_size);
  // If the image cannot be opened or read, the monitor runs on an erased in-memory flash instead
  // of failing.
  if (!open) m.flash.open(std::string(), config.flash_size);
  m.fs.mount();

  // The application asked for a defragment before the restart.
  if (m.scratch & 0x01) {
    console_printf("defragmenting the flash file system...\n");
    int r = m.fs.defragment();
    if (r != TFS_OKAY) console_printf("defragmenting failed (%d)\n", r);
    // The request bit is cleared even when the defragment fails, so a failing one is not retried
    // at every start.
    m.scratch &= static_cast<uint8_t>(~0x01);
  }
  if (m.install_pending) {
    install_bootloader();
    m.install_pending = false;
  }
  state_save();

  if (board::present()) {
    reg_write8(kUart0Scratch, m.scratch);
    board::map_device(MON_TABLE_POINTER & ~0xFu, 0x10, &g_table_pointer);
  }
  env_load();
  run_script("monrc");

  // Without a host clock or a timeout no watcher runs, and expiry is found only when the program
  // calls watchdog_poll.
  if (config.watchdog_host_clock && config.watchdog_timeout_ms) {
    g_wdt.stop = false;
    g_wdt.watcher = std::thread(watcher_main, config.watchdog_timeout_ms);
  }
}

const monitor_config& config() { return M().config; }

uint32_t restart_count() { return g_restarts; }
restart_kind last_restart() { return static_cast<restart_kind>(g_last_restart.load()); }

// With a board present the register is authoritative; m.scratch only catches up at the next
// restart.
uint8_t scratch() { return board::present() ? reg_read8(kUart0Scratch) : M().scratch; }

void set_scratch(uint8_t value) {
  if (board::present())
    reg_write8(kUart0Scratch, value);
  else
    M().scratch = value;
}

bool watchdog_enabled() { return g_wdt.enabled; }
uint64_t watchdog_kicks() { return g_wdt.kicks; }

bool watchdog_poll() {
  if (!g_state) return false;
  const monitor_config& c = M().config;
  if (!g_wdt.enabled || c.watchdog_timeout_ms == 0) return false;
  bool expired;
  if (c.watchdog_host_clock)
    expired = steady_ns() - g_wdt.last_ns > int64_t(c.watchdog_timeout_ms) * 1000000;
  else
    expired = static_cast<uint32_t>(tx_time_get()) - g_wdt.last_tick > (c.watchdog_timeout_ms + 9) / 10;
  if (!expired) return false;
  // The board resets: the watchdog is off again until the program arms it.
  g_wdt.enabled = false;
  restart(restart_kind::watchdog);
  return true;
}

uint32_t flash_size() { return M().flash.size(); }
const uint8_t* flash_bytes() { return M().flash.bytes(); }
uint64_t flash_bytes_programmed() { return M().flash.programmed(); }

// A negative budget means no power cut. Otherwise programming stops after that many bytes and the
// flash reads as unpowered.
void fault_power_cut_after(int64_t bytes) { M().flash.set_power_budget(bytes); }
bool powered() { return M().flash.powered(); }
void fault_ipmod_failures(int count) { M().fs.m_ipmod_failures = count; }
void fault_flash_full(bool on) { M().fs.m_full = on; }

}  // namespace monitor
