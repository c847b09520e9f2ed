#include "host/console.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "comm/network.h"
#include "host/host.h"
#include "monitor_host.h"
#include "net_host.h"
#include "rtos_host.h"

namespace {

// The controller's ports behind each interface (TCP unless said).
constexpr unsigned kSnmp = 161, kTelnet = 23, kWeb = 80, kRemotePanel = 15002;

std::string on_loopback(uint16_t host_port) { return "127.0.0.1:" + std::to_string(host_port); }

// The host port of a controller port the main network serves; 0 when it
// does not.
uint16_t served(net_proto proto, unsigned port) {
  if (!net_host_serving(&g_netx_ip, proto, port)) return 0;
  return net_host_port(&g_netx_ip, proto, port);
}

}  // namespace

bool host_folder_is_new(const std::string& state_folder) {
  struct stat st {};
  return stat((state_folder + "/" + monitor::FLASH_FILE).c_str(), &st) != 0;
}

std::string host_new_folder_line(const std::string& state_folder) {
  return "signctl: " + state_folder +
         " is a new state folder: its flash is blank, so the controller reports [FAIL] for the database and the "
         "configuration file it does not find, and makes them.\n";
}

std::string host_ready_line(const host_ends& ends) {
  std::string parts;
  auto add = [&parts](const std::string& part) { parts += (parts.empty() ? "" : ", ") + part; };
  if (ends.wire_snmp_port) {
    if (!net_host_serving(&g_netx_ip, net_proto::udp, kSnmp)) return "";
    add("SNMP on " + on_loopback(ends.wire_snmp_port) + " (UDP, TCP; on the wire)");
  } else {
    const uint16_t udp = served(net_proto::udp, kSnmp);
    if (!udp) return "";
    const uint16_t tcp = served(net_proto::tcp, kSnmp);
    add("SNMP on " + on_loopback(udp) + (tcp == udp ? " (UDP, TCP)" : " (UDP)"));
    if (tcp && tcp != udp) add("SNMP over TCP on " + on_loopback(tcp));
    if (uint16_t p = served(net_proto::tcp, kTelnet)) add("telnet on " + on_loopback(p));
    if (uint16_t p = served(net_proto::tcp, kRemotePanel)) add("remote panel on " + on_loopback(p));
    if (uint16_t p = served(net_proto::tcp, kWeb)) add("web on " + on_loopback(p));
  }
  for (const std::string& s : ends.serial) add(s);
  return "signctl: ready: " + parts + "\n";
}

void host_announce_ready(const host_ends& ends) {
  std::thread([ends] {
    pthread_setname_np(pthread_self(), "ready");
    using clock = std::chrono::steady_clock;
    const auto poll = std::chrono::milliseconds(100);
    while (host_ready_line(ends).empty()) std::this_thread::sleep_for(poll);
    // The other servers open at the same start of the network: a moment
    // for them, so that the line names them too.
    const auto until = clock::now() + std::chrono::seconds(2);
    auto complete = [&ends] {
      if (ends.wire_snmp_port) return true;
      return served(net_proto::tcp, kSnmp) && served(net_proto::tcp, kRemotePanel) &&
             (!ends.telnet || served(net_proto::tcp, kTelnet)) && (!ends.web || served(net_proto::tcp, kWeb));
    };
    while (!complete() && clock::now() < until) std::this_thread::sleep_for(poll);
    const std::string line = host_ready_line(ends);
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
  }).detach();
}

void host_stop_on_signals(const std::string& state_folder) {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  const std::string image = state_folder + "/" + monitor::FLASH_FILE;
  std::thread([stops, image] {
    pthread_setname_np(pthread_self(), "stop");
    int signal = 0;
    while (sigwait(&stops, &signal) != 0) {
    }
    // Every flash write goes to the image as it is made; once the processor
    // is ours no system code runs, so none is half made. A controller that
    // never lets go of it still ends, a little later.
    static std::mutex m;
    static std::condition_variable cv;
    static bool paused = false;
    std::thread([] {
      rtos::cpu_scope hold;
      {
        std::lock_guard<std::mutex> lk(m);
        paused = true;
      }
      cv.notify_all();
      for (;;) pause();
    }).detach();
    bool whole;
    {
      std::unique_lock<std::mutex> lk(m);
      whole = cv.wait_for(lk, std::chrono::seconds(3), [] { return paused; });
    }
    host_restore_terminal();
    if (whole)
      std::printf("\nsignctl: stopped; the flash is saved in %s\n", image.c_str());
    else
      std::printf("\nsignctl: stopped; the controller did not pause, so its last flash write may be cut\n");
    std::fflush(stdout);
    _exit(0);
  }).detach();
}
