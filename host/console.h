// The program's own lines on the console, around the controller's: what a
// new state folder's start means, when the controller is ready and where
// it is reached, and its end on Ctrl-C.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Where the controller is reached besides its network ports.
struct host_ends {
  // The SNMP port's forward on a simulated wire (0: the ports are host
  // sockets).
  uint16_t wire_snmp_port = 0;
  // The telnet console is among the board's features.
  bool telnet = false;
  // The web pages are asked for.
  bool web = false;
  // "CCP on /dev/pts/5", "dial-up modem calls on 127.0.0.1:24010", ...
  std::vector<std::string> serial;
};

// True when the state folder holds no flash image yet: its first start
// reports the missing database and configuration file.
bool host_folder_is_new(const std::string& state_folder);
// The line said before such a start's boot text.
std::string host_new_folder_line(const std::string& state_folder);

// Watches the main network from a thread of its own and, once the agent
// serves its port, prints one line naming where each interface is reached.
void host_announce_ready(const host_ends& ends);
// The ready line for what serves now; empty while the agent does not.
std::string host_ready_line(const host_ends& ends);

// From now on Ctrl-C and SIGTERM end the program from a thread of their
// own, once no system code runs (so no flash write is cut), with one line
// saying the flash is saved. Call it before any other thread starts: they
// inherit the blocked signals.
void host_stop_on_signals(const std::string& state_folder);
