// Fuzz target: the boot monitor's files as it finds them in its state
// folder at start: the state file, the environment and the flash image with
// its file system (the start-up script and a stored boot-loader file
// included). The first byte is the length of the state file's text, the
// second that of the environment's (0xFF: no such file); the flash image is
// the rest. Whatever the files hold, the monitor boots, every file it lists
// lies within the flash and reads as it stands there, a defragment keeps
// every file, and a file added afterwards is there after the next boot.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "mon_api.h"
#include "monitor_host.h"

namespace {

// The state folder, kept in memory: each boot reads these files as the
// monitor reads them from the host's folder, with no file system work.
std::map<std::string, std::string> g_folder;
monitor::monitor_config g_config;

// Sets a file of the folder; 0xFF as its length byte: no such file.
size_t set_file(const char* name, uint8_t length, const uint8_t* data, size_t size) {
  if (length == 0xFF) {
    g_folder.erase(name);
    return 0;
  }
  const size_t n = std::min<size_t>(length, size);
  g_folder[name].assign(reinterpret_cast<const char*>(data), n);
  return n;
}

// Every listed file, checked against the flash's bounds and read back.
std::map<std::string, std::string> files() {
  std::map<std::string, std::string> out;
  const uint8_t* begin = monitor::flash_bytes();
  const uint8_t* end = begin + monitor::flash_size();
  for (tfs_header* h = mon_tfsnext(nullptr); h; h = mon_tfsnext(h)) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(h);
    if (p < begin || p + sizeof *h > end || h->hdr_size != sizeof *h || h->data_size > size_t(end - p) - sizeof *h)
      std::abort();
    if (!std::memchr(h->name, 0, sizeof h->name) || out.count(h->name)) std::abort();
    const std::string data(reinterpret_cast<const char*>(p + h->hdr_size), h->data_size);
    std::string read(data.size(), '\0');
    const int fd = mon_tfsopen(h->name, TFS_OPEN_READ, nullptr, 0);
    if (fd < 0) std::abort();
    if (!data.empty() && mon_tfsread(fd, read.data(), static_cast<uint32_t>(read.size())) != int(read.size()))
      std::abort();
    mon_tfsclose(fd, nullptr);
    if (read != data) std::abort();
    out[h->name] = data;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_config.memory_folder = &g_folder;
  g_config.flash_size = 4096;  // a new image; an existing one keeps its size
  g_config.host_time = [] { return int64_t(1700000000); };
  std::atexit([] { monitor::shutdown(); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t at = 2;
  at += set_file(monitor::STATE_FILE, data[0], data + at, size - at);
  at += set_file(monitor::ENV_FILE, data[1], data + at, size - at);
  g_folder[monitor::FLASH_FILE].assign(reinterpret_cast<const char*>(data + at), size - at);

  monitor::reset(g_config);
  std::map<std::string, std::string> before = files();
  mon_getenv("IPADD");
  if (mon_tfsctrl(TFS_CTRL_DEFRAG, 0, 0) == TFS_OKAY && files() != before) std::abort();

  // A file added now survives the next boot (the script, which could
  // remove it, goes first; a stored boot-loader file is installed then).
  mon_tfsunlink("monrc");
  before.erase("monrc");
  static const char kAdded[] = "a file added after a damaged boot";
  if (mon_tfsadd("added.txt", nullptr, "", kAdded, sizeof kAdded) == TFS_OKAY) {
    before["added.txt"] = std::string(kAdded, sizeof kAdded);
    monitor::reset(g_config);
    std::map<std::string, std::string> after = files();
    before.erase(monitor::BOOTLOADER_FILE);
    after.erase(monitor::BOOTLOADER_FILE);
    if (after != before) std::abort();
  }
  monitor::console_output();
  return 0;
}
