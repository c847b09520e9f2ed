/*
 * Turns a bench settings text into a bench_config, seeds the controller's non-volatile database so
 * it starts with the sign and peripherals the text describes, and runs simulated devices on the
 * controller's serial lines and CAN wires. bench_parse fills a copy and writes it back only when
 * every line and every cross-check passes. bench_configure writes database records from that
 * config, and bench_devices builds the devices from it once. After start, watch runs a thread that
 * rereads the file when it changes and applies only switches, data key, power, partner level and
 * real-time text through set_switches and set_supplies; the same thread also reports output, boot
 * loader and partner changes. A second thread pumps the serial devices, and io_lock guards the
 * switch, output, power and real-time state that the watch thread and the setters share.
 */
#include "host/bench.h"

#include <arpa/inet.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "database/database.h"
#include "database/objects.h"
#include "display/driver/module_type.h"
#include "display/task/sign_size.h"
#include "net_host.h"
#include "peripherals/pl_iterator.h"
#include "sim/can/boot_loader_micro.h"
#include "sim/can/field_board.h"
#include "sim/can/partner_controller.h"
#include "sim/modem/cell_modem.h"
#include "sim/modem/hayes_modem.h"
#include "sim/serial/rtd_source.h"
#include "sim/serial/speed_radar.h"
#include "sim/modules/module_line.h"
#include "sim/panel/front_panel.h"
#include "sim/panel/panel_face.h"
#include "sim/ups/ups_unit.h"

namespace {

// What the simulated devices were told is kept for tests; here nobody reads
// it, and it must not grow for as long as the program runs.
constexpr size_t kLogLimit = 1024;

// strtoul with base 0 takes decimal, 0x-prefixed hex or 0-prefixed octal, so "0x1F" gives 31. The
// word is refused when it is empty, when it has trailing text (for "12a", end stops at 'a') or
// when it is above max; *out is written only on success.
bool number(const std::string& word, unsigned long max, unsigned long* out) {
  if (word.empty()) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(word.c_str(), &end, 0);
  if (*end || v > max) return false;
  *out = v;
  return true;
}

// On an unknown word, *out is left untouched and false is returned. The comma operator stores the
// value, then yields true.
bool on_off(const std::string& word, bool* out) {
  if (word == "on" || word == "yes") return *out = true, true;
  if (word == "off" || word == "no") return *out = false, true;
  return false;
}

// The result indexes bench_config::serial; -1 for any other name, which the caller reports as a
// usage error.
int channel_port(const std::string& name) {
  if (name == "ccp") return BENCH_CCP;
  if (name == "aux") return BENCH_AUX;
  if (name == "modem") return BENCH_MODEM;
  if (name == "panel") return BENCH_PANEL;
  if (name == "laptop") return BENCH_LAPTOP;
  return -1;
}

// Reading bytes 1..7 of a sensor board: one signed byte, or a word (a
// distribution board's second word: its fuses, all good).
std::vector<uint8_t> sensor_reading(const bench_can_board& b) {
  // The reading is truncated to one signed byte, so -5 is sent as 0xFB.
  if (b.kind == "temperature") return {0x01, 0x01, static_cast<uint8_t>(static_cast<int8_t>(b.reading))};
  // Other kinds use the low 16 bits, sent high byte first: 300 (0x012C) becomes 0x01, 0x2C.
  const uint16_t v = static_cast<uint16_t>(b.reading);
  if (b.kind == "lvdb") return {0x01, 0x01, static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v), 0, 0};
  // The word is repeated, so 300 gives 01 01 01 2C 01 2C.
  return {0x01, 0x01, static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}

// The peripheral types a technician gives a CAN board of each kind (the
// first one no record uses yet), the settings after its address, and which
// of them (counting from 1) names the bus.
struct can_kind_record {
  // Must equal a kind that bench_parse accepts on a "can" line; a board of a kind missing from
  // kCanRecords gets no record.
  const char* kind;
  // Candidate types in order of preference; unused entries are zero, and zeros are skipped when a
  // type is picked.
  uint16_t types[20];
  // Appended after the board's hex address to form the record's parameters.
  const char* settings;
  // Counted in commas: field 1 follows the first comma.
  unsigned bus_field;
};
const can_kind_record kCanRecords[] = {
    {"temperature", {13, 14, 15, 12, 11}, ",0,0", 1},
    {"humidity", {631, 633, 634, 630, 632}, ",0,0", 1},
    {"light", {1, 2, 3}, ",0,0", 1},
    {"fan", {730, 731, 732, 733, 734}, ",0", 1},
    {"io", {52, 53, 54, 51}, ",F0,FF,F0,FF,0,0", 5},
    {"isolation", {794, 795, 796, 797, 798}, ",0,0", 1},
    {"acio", {490}, ",F0,FF,F0,F0,0,0", 5},
    {"lvdb", {680, 681, 682, 683, 684, 685, 686, 687, 688, 689, 690, 691, 692, 693, 694, 695, 696, 697, 698, 699},
     ",0", 1},
};

// The settings of a board's record; one on the panel's CAN port names
// sensor bus C.
std::string record_settings(const can_kind_record& k, bool panel) {
  // Walks bus_field commas to the bus field and replaces its text with "4". For io
  // (",F0,FF,F0,FF,0,0", field 5) the fifth comma is at index 12, the field is the "0" at 13, and
  // the result is ",F0,FF,F0,FF,4,0"; for temperature, ",0,0" becomes ",4,0".
  std::string s = k.settings;
  if (!panel) return s;
  size_t at = std::string::npos;
  for (unsigned n = 0; n < k.bus_field; ++n) {
    // The first search starts at index 0, so the leading comma counts as the first one.
    at = s.find(',', at == std::string::npos ? 0 : at + 1);
    // Settings with fewer fields than bus_field are returned unchanged.
    if (at == std::string::npos) return s;
  }
  const size_t end = s.find(',', at + 1);
  // When the bus field is the last one, it runs to the end of the string: ",0" for a fan becomes
  // ",4".
  s.replace(at + 1, (end == std::string::npos ? s.size() : end) - at - 1, "4");
  return s;
}

// The input points of the boards' records: ports 3 and 5 of an io board,
// 3, 5 and 6 of an acio board (F0 above). Nothing is wired to them at
// first, so they read open.
std::vector<uint32_t> input_points(const std::string& kind) {
  // Each port gives 8 points numbered port*8+bit: io gets 24..31 and 40..47, and acio also gets
  // 48..55.
  std::vector<uint32_t> points;
  for (uint32_t port : {3u, 5u, 6u})
    if (port != 6 || kind == "acio")
      for (uint32_t bit = 0; bit < 8; ++bit) points.push_back(port * 8 + bit);
  return points;
}

// The two kinds that take switches, have outputs that are tracked, and get input points instead of
// a reading.
bool is_io(const std::string& kind) { return kind == "io" || kind == "acio"; }

// A record for each CAN board that has none (none whose parameters start
// with the board's address), in a free slot, so the boards are loaded as
// peripherals at start as a technician's records would have them.
void write_can_records(CDataBase& db, const std::vector<bench_can_board>& boards) {
  // First pass: snapshot each slot's type and, for slots that are in use and have parameters, the
  // address at the front of the parameters. Then, for each board: skip it if an occupied slot
  // already holds its address; otherwise pick the first type of its kind that no slot uses, and
  // write it into the first slot whose type is 0. For example, a temperature board at 0x10 with
  // type 13 already taken gets type 14 and text "10,0,0".
  uint8_t* nv = db.mib_nv;
  std::vector<uint16_t> types(PL_SLOTS);
  std::vector<uint32_t> addresses(PL_SLOTS);
  for (uint32_t slot = 0; slot < PL_SLOTS; ++slot) {
    const db_object id = nv::quorPeripheralID(slot), parameters = nv::quorPeripheralParameters(slot);
    types[slot] = static_cast<uint16_t>(db.GetValue(id.offset, id.width, nv, 0));
    uint32_t length = 0;
    const uint8_t* text = db.GetString(parameters.offset, parameters.width, nv, &length);
    if (types[slot] && text)
      addresses[slot] = static_cast<uint32_t>(
          std::strtoul(std::string(reinterpret_cast<const char*>(text), length).c_str(), nullptr, 16));
  }
  for (const bench_can_board& b : boards) {
    bool recorded = false;
    for (uint32_t slot = 0; slot < PL_SLOTS; ++slot)
      recorded = recorded || (types[slot] && addresses[slot] == b.address);
    if (recorded) continue;
    const can_kind_record* kind = nullptr;
    for (const can_kind_record& k : kCanRecords)
      if (b.kind == k.kind) kind = &k;
    if (!kind) continue;
    uint16_t type = 0;
    for (uint16_t t : kind->types)
      if (t && !type && std::find(types.begin(), types.end(), t) == types.end()) type = t;
    const auto free_slot = std::find(types.begin(), types.end(), 0);
    // Either shortage is logged and only this board is skipped; later boards are still tried.
    if (!type || free_slot == types.end()) {
      std::fprintf(stderr, "bench: no peripheral record left for the %s board at 0x%X\n", b.kind.c_str(), b.address);
      continue;
    }
    const uint32_t slot = static_cast<uint32_t>(free_slot - types.begin());
    // bench_parse limits an address to 0x1FFFFFFF, which is eight hex digits; with the longest
    // settings (17 characters) that fits well within 40.
    char text[40];
    std::snprintf(text, sizeof text, "%X%s", b.address, record_settings(*kind, b.panel).c_str());
    const db_object id = nv::quorPeripheralID(slot), parameters = nv::quorPeripheralParameters(slot);
    db.SetValue(id.offset, id.width, type, nv, DB_NO_VALIDATE);
    db.SetString(parameters.offset, parameters.width, text, static_cast<uint32_t>(std::strlen(text)), nv,
                 DB_NO_VALIDATE);
    // The snapshot is updated so that a later board sees this slot taken and this type used; a
    // second board at the same address then finds this record and is skipped.
    types[slot] = type;
    addresses[slot] = b.address;
  }
}

// As a technician sets a new sign up: a full matrix of these modules, in
// its colours.
void set_up_sign(CDataBase& db, const bench_config& config) {
  // Writes the sign type, the module ID, the pixel size, zero character size, a colour scheme with
  // default colours chosen by the module row's colour_type, and zero line lengths.
  uint8_t* nv = db.mib_nv;
  auto set = [&](const db_object& o, uint32_t v) { db.SetValue(o.offset, o.width, v, nv, DB_NO_VALIDATE); };
  const module_type_row* row = find_module_type(g_builtin_module_types, BUILTIN_MODULE_TYPE_COUNT, config.module_type);
  set(nv::dmsSignType, 6);
  set(nv::quorModuleID, config.module_type);
  set(nv::vmsSignHeightPixels, config.height);
  set(nv::vmsSignWidthPixels, config.width);
  set(nv::vmsCharacterHeightPixels, 0);
  set(nv::vmsCharacterWidthPixels, 0);
  // colour_type 3 takes three-byte RGB defaults; every other colour type takes one-byte values.
  // Either way, only part of the four-byte field is written.
  if (row->colour_type == 3) {
    static const uint8_t kBackground[3] = {0, 0, 0}, kForeground[3] = {255, 180, 0};
    set(nv::dmsColorScheme, 4);
    db.SetString(nv::defaultBackgroundRGB.offset, 4, reinterpret_cast<const char*>(kBackground), 3, nv,
                 DB_NO_VALIDATE);
    db.SetString(nv::defaultForegroundRGB.offset, 4, reinterpret_cast<const char*>(kForeground), 3, nv,
                 DB_NO_VALIDATE);
  } else {
    static const uint8_t kBackground = 0, kForeground = 9;
    set(nv::dmsColorScheme, 3);
    db.SetString(nv::defaultBackgroundRGB.offset, 4, reinterpret_cast<const char*>(&kBackground), 1, nv,
                 DB_NO_VALIDATE);
    db.SetString(nv::defaultForegroundRGB.offset, 4, reinterpret_cast<const char*>(&kForeground), 1, nv,
                 DB_NO_VALIDATE);
  }
  // Every row as long as the sign.
  for (unsigned i = 0; i < 9; ++i) set(nv::quorLineLength(i), 0);
}

// A record of this type unless one is there (with these parameters, in a
// free slot), and none of the type `drop` (0: none), as a technician
// configures a peripheral the bench has.
void write_record(CDataBase& db, uint16_t type, const char* text, uint16_t drop = 0) {
  // One pass over the slots does three things: it clears every slot that holds drop, notes whether
  // type is already present, and remembers the first slot that is empty or held drop. A cleared
  // drop slot can therefore be reused, because t was read before it was cleared.
  uint8_t* nv = db.mib_nv;
  int free_slot = -1;
  bool there = false;
  for (uint32_t slot = 0; slot < PL_SLOTS; ++slot) {
    const db_object id = nv::quorPeripheralID(slot);
    const uint32_t t = db.GetValue(id.offset, id.width, nv, 0);
    if (drop && t == drop) {
      db.SetValue(id.offset, id.width, 0, nv, DB_NO_VALIDATE);
      db.SetString(nv::quorPeripheralParameters(slot).offset, nv::quorPeripheralParameters(slot).width, "", 0, nv,
                   DB_NO_VALIDATE);
    }
    there = there || t == type;
    if ((t == 0 || t == drop) && free_slot < 0) free_slot = static_cast<int>(slot);
  }
  // The drop records are already cleared at this point, even when nothing new is written.
  if (there) return;
  if (free_slot < 0) {
    std::fprintf(stderr, "bench: no peripheral record left for type %u\n", static_cast<unsigned>(type));
    return;
  }
  const uint32_t slot = static_cast<uint32_t>(free_slot);
  db.SetValue(nv::quorPeripheralID(slot).offset, nv::quorPeripheralID(slot).width, type, nv, DB_NO_VALIDATE);
  db.SetString(nv::quorPeripheralParameters(slot).offset, nv::quorPeripheralParameters(slot).width, text,
               static_cast<uint32_t>(std::strlen(text)), nv, DB_NO_VALIDATE);
}

}  // namespace

// Works on a copy of *out, so the caller's values are the defaults and a failing text leaves *out
// untouched. Each line has its '#' comment stripped and is split on whitespace, and blank lines
// are skipped. A later line overrides an earlier one for single settings, while can and switch
// lines accumulate. Cross-checks between settings run after all lines, so line order does not
// matter for them. error may be null.
bool bench_parse(const std::string& text, bench_config* out, std::string* error) {
  bench_config c = *out;
  std::istringstream lines(text);
  std::string line;
  // n also counts blank and comment lines, so a message names the line as an editor shows it.
  for (int n = 1; std::getline(lines, line); ++n) {
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    if (w.empty()) continue;
    // Used as `return fail(...)`: it writes the message, prefixed with the line number, and yields
    // false.
    auto fail = [&](const std::string& why) {
      if (error) *error = "line " + std::to_string(n) + ": " + why;
      return false;
    };
    unsigned long a = 0, b = 0, d = 0;
    if (w[0] == "sign") {
      if (w.size() == 2 && w[1] == "factory") {
        c.factory_sign = true;
      } else if (w.size() == 4 && number(w[1], 0xFFFF, &a) && number(w[2], 9 * 16, &b) && number(w[3], 2000, &d) &&
                 b && d) {
        const module_type_row* row = find_module_type(g_builtin_module_types, BUILTIN_MODULE_TYPE_COUNT, a);
        // find_module_type returns the default row for an unknown type, which is how a missing
        // type is detected here.
        if (row == &g_default_module_type) return fail("module type " + w[1] + " is not in the table");
        // With modules 7 high and 5 wide, a sign of 21 x 125 passes and one 20 high is refused.
        if (b % row->height || d % row->width)
          return fail("a sign of " + std::string(row->name) + " modules is a whole number of " +
                      std::to_string(row->height) + " x " + std::to_string(row->width) + " modules");
        c.factory_sign = false;
        c.module_type = static_cast<uint16_t>(a);
        c.height = static_cast<uint16_t>(b);
        c.width = static_cast<uint16_t>(d);
      } else {
        return fail("sign <module type> <height> <width>, or sign factory");
      }
    } else if (w[0] == "modules" || w[0] == "panel" || w[0] == "telnet" || w[0] == "web") {
      bool on = false;
      if (w.size() != 2 || !on_off(w[1], &on)) return fail(w[0] + " on|off");
      (w[0] == "modules" ? c.modules : w[0] == "panel" ? c.panel : w[0] == "telnet" ? c.telnet : c.web) = on;
    } else if (w[0] == "ups") {
      using k = bench_config::ups_kind;
      if (w.size() != 2) return fail("ups off|status|colon|q1");
      if (w[1] == "off") c.ups = k::none;
      else if (w[1] == "status") c.ups = k::status_byte;
      else if (w[1] == "colon") c.ups = k::colon;
      else if (w[1] == "q1") c.ups = k::q1;
      else return fail("ups off|status|colon|q1");
    } else if (w[0] == "modem") {
      using k = bench_config::modem_kind;
      const char* usage = "modem off|dialup [tcp:<port>]|cellular";
      if (w.size() < 2 || w.size() > 3) return fail(usage);
      // Reset on every modem line, so only the last modem line's TCP choice survives.
      c.modem_tcp_port = 0;
      if (w[1] == "off" && w.size() == 2) c.modem = k::none;
      else if (w[1] == "cellular" && w.size() == 2) c.modem = k::cellular;
      else if (w[1] == "dialup") c.modem = k::dialup;
      else return fail(usage);
      if (w.size() == 3) {
        // The third word is allowed only for dialup, as "tcp:" followed by a port from 1024 to
        // 65535; "tcp:2323" gives 2323.
        if (c.modem != k::dialup || w[2].rfind("tcp:", 0) != 0 || !number(w[2].substr(4), 65535, &a) || a < 1024)
          return fail(usage);
        c.modem_tcp_port = static_cast<uint16_t>(a);
      }
    } else if (w[0] == "can") {
      static const char* const kinds[] = {"temperature", "humidity", "light", "fan", "io", "isolation", "acio", "lvdb"};
      bool known = false;
      // Computed before the trailing "panel" is dropped. Dropping it needs at least four words, so
      // w[2] is the same either way.
      for (const char* k : kinds) known = known || (w.size() >= 3 && w[2] == k);
      // Dropping the trailing "panel" leaves the optional reading at w[3]: "can 0x10 temperature
      // -5 panel" gives address 16, reading -5, on the panel's port.
      const bool panel = w.size() >= 4 && w.back() == "panel";
      if (panel) w.pop_back();
      long reading = 0;
      if (w.size() == 4) {
        char* end = nullptr;
        reading = std::strtol(w[3].c_str(), &end, 0);
        // The reading's range is checked before the general usage check, so a bad reading gets its
        // own message.
        if (*end || reading < -128 || reading > 65535) return fail("reading " + w[3] + " out of range");
      }
      if (w.size() < 3 || w.size() > 4 || !number(w[1], 0x1FFFFFFF, &a) || !known)
        return fail("can <address> temperature|humidity|light|fan|io|isolation|acio|lvdb [reading] [panel]");
      c.can_boards.push_back({static_cast<uint32_t>(a), w[2], static_cast<int>(reading), panel});
    } else if (w[0] == "switch") {
      bool on = false;
      // Points 24..63 are ports 3..7 of an io board, 8 points each.
      if (w.size() != 4 || !number(w[1], 0x1FFFFFFF, &a) || !number(w[2], 63, &b) || b < 24 || !on_off(w[3], &on))
        return fail("switch <address> <point 24..63> on|off");
      c.switches.push_back({static_cast<uint32_t>(a), static_cast<uint32_t>(b), on});
    } else if (w[0] == "radar") {
      // A speed radar on AUX reporting one speed every second.
      if (w.size() != 2) return fail("radar off|<speed>");
      if (w[1] == "off") {
        c.radar = false;
      } else {
        if (!number(w[1], 999, &a)) return fail("radar off|<speed 0..999>");
        c.radar = true;
        c.radar_speed = static_cast<uint16_t>(a);
      }
    } else if (w[0] == "traps") {
      // A colon is looked for only when there are exactly two words; anything else falls through
      // to the failure.
      const size_t colon = w.size() == 2 ? w[1].find(':') : std::string::npos;
      in_addr a4{};
      if (colon == std::string::npos || inet_pton(AF_INET, w[1].substr(0, colon).c_str(), &a4) != 1 ||
          !number(w[1].substr(colon + 1), 65535, &a) || !a)
        return fail("traps <address>:<port>");
      // Stored in host order, so the first dotted octet lands in the top byte.
      c.trap_address = ntohl(a4.s_addr);
      c.trap_port = static_cast<uint16_t>(a);
    } else if (w[0] == "datakey") {
      if (w.size() != 2 || (w[1] != "in" && w[1] != "out")) return fail("datakey in|out");
      c.datakey = w[1] == "in";
    } else if (w[0] == "ethernet") {
      if (w.size() != 2 || (w[1] != "wire" && w[1] != "sockets")) return fail("ethernet wire|sockets");
      c.ethernet_wire = w[1] == "wire";
    } else if (w[0] == "bootloader") {
      const char* usage = "bootloader modules|product|distribution <device type>";
      bench_loader l;
      if (w.size() != 3 || !number(w[2], 0xFFFF, &a) || !a) return fail(usage);
      if (w[1] == "modules") l.target = bench_loader::target_kind::modules;
      else if (w[1] == "product") l.target = bench_loader::target_kind::product;
      else if (w[1] == "distribution") l.target = bench_loader::target_kind::distribution;
      else return fail(usage);
      l.type = static_cast<uint16_t>(a);
      // One micro a channel: a later line replaces it.
      std::erase_if(c.loaders, [&](const bench_loader& o) { return o.target == l.target; });
      c.loaders.push_back(l);
    } else if (w[0] == "partner") {
      using k = bench_config::partner_kind;
      if (w.size() == 3 && w[1] == "primary" && number(w[2], 0xFFFF, &a)) {
        c.partner = k::primary;
        c.partner_level = static_cast<uint16_t>(a);
      } else if (w.size() == 2 && (w[1] == "secondary" || w[1] == "off")) {
        c.partner = w[1] == "off" ? k::none : k::secondary;
      } else {
        return fail("partner primary <light level 0..65535>|secondary|off");
      }
    } else if (w[0] == "rtd") {
      if (w.size() < 2) return fail("rtd <text>|off");
      // Only a lone "off" silences the source. Any other words are joined with single spaces as
      // the text, so "rtd off now" gives the text "off now".
      c.rtd = !(w.size() == 2 && w[1] == "off");
      c.rtd_text.clear();
      for (size_t k = 1; c.rtd && k < w.size(); ++k) c.rtd_text += (k > 1 ? " " : "") + w[k];
    } else if (w[0] == "power") {
      bool on = false;
      if (w.size() != 2 || !on_off(w[1], &on)) return fail("power on|off");
      // Any power line, on or off, marks a battery; bench_configure then writes the internal UPS
      // record.
      c.battery = true;
      c.power = on;
    } else if (w[0] == "serial") {
      const int port = w.size() == 3 ? channel_port(w[1]) : -1;
      board::serial_end end;
      if (port < 0) return fail("serial ccp|aux|modem|panel|laptop <end>");
      // "memory" is this file's word for the in-memory pipe end. A bare "stdio" and an empty
      // "pipe:" are refused before parse_serial_end sees the word. w[2] exists here because port
      // is only valid with exactly three words.
      std::string kind = w[2] == "memory" ? "pipe" : w[2];
      if (kind == "stdio" || kind == "pipe:" || !board::parse_serial_end(kind, &end))
        return fail("host end " + w[2] + ": memory, pty, pty:<link>, tcp, tcp:<port> or none");
      // A zero TCP port passes this check.
      if (end.kind == board::serial_kind::tcp && end.tcp_port && end.tcp_port < 1024)
        return fail("tcp port " + std::to_string(end.tcp_port) + " needs privileges: take one from 1024 up");
      c.serial[port] = end;
    } else {
      return fail("unknown setting \"" + w[0] + "\"");
    }
  }
  for (const bench_can_board& b : c.can_boards)
    if (b.panel && !c.panel) {
      if (error) *error = "a board on the panel's CAN port needs the panel unit: \"panel on\"";
      return false;
    }
  // Each switch needs an io or acio board at the same address somewhere in the text.
  for (const bench_switch& sw : c.switches) {
    bool io = false;
    for (const bench_can_board& b : c.can_boards) io = io || (b.address == sw.address && is_io(b.kind));
    if (!io) {
      char text[80];
      std::snprintf(text, sizeof text, "switch at 0x%X: no io or acio board there", sw.address);
      if (error) *error = text;
      return false;
    }
  }
  // The simulated units talk through the in-memory end of their line.
  if (c.panel && c.serial[BENCH_PANEL].kind != board::serial_kind::pipe) {
    if (error) *error = "the panel unit sits on the panel line: give the line another end with \"panel off\"";
    return false;
  }
  // AUX carries at most one of the UPS, the radar and the real-time source, and each of them needs
  // AUX's in-memory end.
  if (c.radar && c.ups != bench_config::ups_kind::none) {
    if (error) *error = "the UPS and the radar both sit on AUX: keep one";
    return false;
  }
  if (c.rtd && (c.radar || c.ups != bench_config::ups_kind::none)) {
    if (error) *error = "the real-time data source sits on AUX with the UPS or the radar: keep one";
    return false;
  }
  if (c.rtd && c.serial[BENCH_AUX].kind != board::serial_kind::pipe) {
    if (error) *error = "the real-time data source sits on AUX: give AUX another end with \"rtd off\"";
    return false;
  }
  if (c.radar && c.serial[BENCH_AUX].kind != board::serial_kind::pipe) {
    if (error) *error = "the radar sits on AUX: give AUX another end with \"radar off\"";
    return false;
  }
  if (c.ups != bench_config::ups_kind::none && c.serial[BENCH_AUX].kind != board::serial_kind::pipe) {
    if (error) *error = "the UPS sits on AUX: give AUX another end with \"ups off\"";
    return false;
  }
  if (c.modem == bench_config::modem_kind::dialup && c.serial[BENCH_MODEM].kind != board::serial_kind::pipe) {
    if (error) *error = "the dial-up modem sits on the MODEM line: give the line another end with \"modem off\"";
    return false;
  }
  *out = c;
  return true;
}

// ------------------------------------------------------------------ devices

struct bench_devices::impl {
  std::unique_ptr<sim::module_line> modules;
  std::unique_ptr<sim::front_panel> panel;
  std::unique_ptr<sim::panel_face> face;  // after the panel: it goes first
  std::unique_ptr<sim::ups_unit> ups;
  std::unique_ptr<sim::hayes_modem> dialup;
  std::unique_ptr<sim::cell_modem> cellular;
  std::unique_ptr<sim::speed_radar> radar;
  std::vector<std::unique_ptr<sim::field_board>> boards;
  // The I/O of the controller's own product board.
  std::unique_ptr<sim::field_board> product_io;
  // name goes into serve_devices' message; starts is compared with the node's count to notice each
  // new start.
  struct loader {
    const char* name;
    std::unique_ptr<sim::boot_loader_node> node;
    int starts = 0;  // of its application, as last reported
  };
  std::vector<loader> loaders;
  std::unique_ptr<sim::partner_controller> partner;
  bool partner_primary = false;
  // Atomic because set_supplies writes it under io_lock while serve_devices reads it without the
  // lock.
  std::atomic<uint16_t> partner_level{0};
  // Starts at the clock's epoch, so the first serve_devices call sends at once.
  std::chrono::steady_clock::time_point partner_next{};
  // Levels are 16-bit and never -1, so the first level taken is always reported.
  int partner_took = -1;  // the level it took last, as reported
  std::unique_ptr<sim::rtd_source> rtd;
  // Set by the destructor and polled by both the serial thread and the watch thread.
  std::atomic<bool> stop{false};
  std::thread serial_thread;
  // The I/O boards' switches as last set, and their outputs as last seen.
  std::mutex io_lock;
  std::vector<bench_switch> switches;
  bool datakey = true;
  // One entry per element of boards, at the same index, holding the last output byte seen for each
  // of 8 ports; entries for sensor boards are unused. They start at zero, so outputs that are
  // already on at the first look are reported.
  std::vector<std::array<uint8_t, 8>> outputs;
  // Mains power and the data source's text as last set (also under io_lock).
  bool power = true;
  bool rtd_on = false;
  std::string rtd_text;
  std::thread watch_thread;
  int watch_stop = -1;  // eventfd: ends the watch thread's wait

  // Mains power at the board's input, and at the UPS on AUX.
  void supply_power() {
    // The constructor calls this before any thread starts; set_supplies calls it with io_lock
    // held.
    board::epld().set_power_inputs(power ? 0 : board::epld_model::POWER_ABSENT);
    if (ups) ups->set_mode(power ? sim::ups_unit::mode::mains : sim::ups_unit::mode::battery);
  }

  // Returns the first io or acio board at the address; a sensor board there is skipped, and
  // nullptr is returned when there is none.
  sim::field_board* io_board(uint32_t address) {
    for (auto& b : boards)
      if (b->address() == address && b->is_io()) return b.get();
    return nullptr;
  }

  // A saved file whose running lines need a device the start did not
  // bring is refused as a whole.
  bool refuses(const bench_config& c, std::string* error) {
    // Stops at the first reason found and returns true only when there is one. Switches are
    // checked against the boards built at start, and rtd against whether a source was built then.
    char why[96] = "";
    for (const bench_switch& sw : c.switches)
      if (!*why && !io_board(sw.address))
        std::snprintf(why, sizeof why, "switch at 0x%X: the board came after the start; restart for it", sw.address);
    if (!*why && c.rtd && !rtd)
      std::snprintf(why, sizeof why, "the real-time data source came after the start; restart for it");
    if (*why && error) *error = why;
    return *why != 0;
  }
};

// Modules down is height divided by the row's module height, and across is width divided by its
// module width, capped at module_line::LINES rows; a zero module size gives 0. For example, 21 x
// 125 pixels with 7 x 5 modules gives 3 rows of 25.
bench_devices::layout bench_devices::sign_layout(uint16_t module_type, uint16_t height, uint16_t width) {
  const module_type_row* row = find_module_type(g_builtin_module_types, BUILTIN_MODULE_TYPE_COUNT, module_type);
  layout l;
  l.rows = row->height ? height / row->height : 0;
  l.across = row->width ? width / row->width : 0;
  if (l.rows > sim::module_line::LINES) l.rows = sim::module_line::LINES;
  return l;
}

// Each device is built only if the config asks for it. The order matters: outputs is sized after
// all boards exist, supply_power runs after the UPS exists, and the serial thread starts last,
// once every device it pumps is in place.
bench_devices::bench_devices(const bench_config& config) : m(std::make_unique<impl>()) {
  // The product board's own DC I/O answers on sensor bus A (behind the
  // EPLD), where the controller looks for it at start: ports 3 and 4 are
  // inputs, read open.
  constexpr uint32_t kProductBoardIo = 0x42201;
  m->product_io = std::make_unique<sim::field_board>(board::epld_wire(0), kProductBoardIo, 0x0005, true);
  // set_input takes the open level, so true reads open and a closed switch is passed as false.
  for (uint32_t point = 24; point < 40; ++point) m->product_io->set_input(point, true);
  if (config.modules) {
    m->modules = std::make_unique<sim::module_line>();
    m->modules->set_log_limit(kLogLimit);
    // The factory sign: 7 x 25 of 7 x 5 modules.
    if (config.factory_sign)
      answer_for_sign(21, 7, 25);
    else
      answer_for_sign(config.module_type, config.height, config.width);
  }
  if (config.panel) {
    sim::front_panel::config unit;
    unit.log_limit = kLogLimit;
    m->panel = std::make_unique<sim::front_panel>(unit);
    m->panel->attach(&board::serial(BENCH_PANEL));
    // Boards cabled to its CAN port are on sensor bus C.
    m->panel->plug_can(&board::panel_can_wire());
  }
  using k = bench_config::ups_kind;
  if (config.ups != k::none) {
    // Each config kind maps to the UPS dialect of the same kind; q1 is the remaining case.
    const sim::ups_unit::dialect d = config.ups == k::status_byte ? sim::ups_unit::dialect::status_byte
                                     : config.ups == k::colon     ? sim::ups_unit::dialect::colon_command
                                                                  : sim::ups_unit::dialect::q1_line;
    m->ups = std::make_unique<sim::ups_unit>(d);
    m->ups->attach(&board::serial(BENCH_AUX));
  }
  if (config.modem == bench_config::modem_kind::dialup) {
    m->dialup = std::make_unique<sim::hayes_modem>();
    m->dialup->connect_line(&board::serial(BENCH_MODEM));
    // The configured port is 0 when the dialup line gave none; listen_tcp's result is what
    // modem_port later reports.
    m_modem_port = m->dialup->listen_tcp(config.modem_tcp_port);
  } else if (config.modem == bench_config::modem_kind::cellular) {
    // The modem's address on the controller's network leads to its port here.
    constexpr uint32_t kModemAddress = IP_ADDRESS(192, 168, 13, 31);
    constexpr uint16_t kCommandPort = 2332;
    m->cellular = std::make_unique<sim::cell_modem>();
    m_modem_port = m->cellular->port();
    // The current host network setup is extended by one peer and set again, so earlier peers are
    // kept.
    net_host_config net = net_host_current_config();
    net_peer_map peer;
    peer.address = kModemAddress;
    peer.port = kCommandPort;
    peer.host_port = m_modem_port;
    net.peers.push_back(peer);
    net_host_configure(net);
  }
  for (const bench_can_board& b : config.can_boards) {
    const bool io = is_io(b.kind);
    // Boards marked for the panel go on the panel's CAN wire, and all others on the q5_wire.
    auto fb = std::make_unique<sim::field_board>(b.panel ? board::panel_can_wire() : board::q5_wire(), b.address,
                                                 0x0005, io);
    fb->set_ac(b.kind == "acio");
    fb->set_log_limit(kLogLimit);
    if (!io) fb->set_reading(sensor_reading(b));
    if (io)
      for (uint32_t point : input_points(b.kind)) fb->set_input(point, true);
    m->boards.push_back(std::move(fb));
  }
  // Sized once here, so output_changes can index it by board for the bench's whole life.
  m->outputs.resize(m->boards.size());
  for (const bench_switch& sw : config.switches)
    if (sim::field_board* fb = m->io_board(sw.address)) fb->set_input(sw.point, !sw.on);
  m->switches = config.switches;
  m->datakey = config.datakey;
  if (config.radar) {
    m->radar = std::make_unique<sim::speed_radar>(config.radar_speed, std::chrono::seconds(1));
    m->radar->attach(&board::serial(BENCH_AUX));
  }
  // The boot loaders' channels and nodes: the modules' micros take the
  // programmer's broadcasts, a board's micros answer to their number.
  for (const bench_loader& l : config.loaders) {
    using t = bench_loader::target_kind;
    const unsigned channel = l.target == t::modules ? 15 : l.target == t::product ? 14 : 13;
    const uint8_t node = l.target == t::distribution ? 2 : 1;
    const char* name = l.target == t::modules     ? "display module's"
                       : l.target == t::product ? "CAN product board's"
                                                : "distribution board's second";
    m->loaders.push_back({name, std::make_unique<sim::boot_loader_node>(board::epld_wire(channel), node, l.type)});
  }
  if (config.partner != bench_config::partner_kind::none) {
    // The controller bus runs on the EPLD's CAN channel 0.
    m->partner = std::make_unique<sim::partner_controller>(board::epld_wire(0));
    m->partner_primary = config.partner == bench_config::partner_kind::primary;
    m->partner_level = config.partner_level;
  }
  if (config.rtd) {
    m->rtd = std::make_unique<sim::rtd_source>(config.rtd_text, std::chrono::seconds(1));
    m->rtd->attach(&board::serial(BENCH_AUX));
    m->rtd_on = true;
    m->rtd_text = config.rtd_text;
  }
  // Applied after the UPS is built, so the UPS mode matches the configured power from the start.
  m->power = config.power;
  m->supply_power();
  if (m->panel || m->ups || m->dialup || m->radar || m->rtd) {
    // As a pty or TCP end does: the line is served in a host thread. The
    // lines keep up with the controller's writes on their own, so the
    // devices are served as a slow device answers: every 20 ms while they
    // talk, and less often, down to every 200 ms, while they only listen
    // (the panel takes a refresh each tick and says nothing). An idle bench
    // then costs next to nothing.
    if (m->panel) board::serial(BENCH_PANEL).keep_up();
    if (m->ups || m->radar || m->rtd) board::serial(BENCH_AUX).keep_up();
    if (m->dialup) board::serial(BENCH_MODEM).keep_up();
    // Each pass pumps every device that exists and counts the bytes they sent. Any output keeps
    // the 20 ms period, while silence doubles it up to 200 ms: 20, 40, 80, 160, 200. Wake times
    // advance from the previous target so they do not drift, and after a late pass they restart
    // from now instead of catching up in a burst.
    m->serial_thread = std::thread([this] {
      using std::chrono::milliseconds;
      constexpr milliseconds kTalking(20), kListening(200);
      milliseconds period = kTalking;
      auto next = std::chrono::steady_clock::now();
      while (!m->stop.load()) {
        uint64_t said = 0;
        // Absent devices appear here as null pointers and are skipped.
        for (sim::serial_device* d : {static_cast<sim::serial_device*>(m->panel.get()),
                                      static_cast<sim::serial_device*>(m->ups.get()),
                                      static_cast<sim::serial_device*>(m->dialup.get()),
                                      static_cast<sim::serial_device*>(m->radar.get()),
                                      static_cast<sim::serial_device*>(m->rtd.get())})
          if (d) {
            const uint64_t before = d->sent_total();
            d->pump();
            said += d->sent_total() - before;
          }
        // What serve_tcp returns counts as talk too, so TCP traffic keeps the short period.
        if (m->dialup) said += m->dialup->serve_tcp();
        period = said ? kTalking : std::min(period * 2, kListening);
        next += period;
        const auto now = std::chrono::steady_clock::now();
        if (next < now) next = now;
        std::this_thread::sleep_until(next);
      }
    });
  }
}

uint16_t bench_devices::modem_port() const { return m_modem_port; }

bool bench_devices::open_panel_face(const std::string& path) {
  // A face needs the simulated panel. It is kept only when it is listening on the path; otherwise
  // it is dropped and false is returned. A later call replaces the earlier face.
  if (!m->panel) return false;
  m->face = std::make_unique<sim::panel_face>(*m->panel, path);
  if (m->face->listening()) return true;
  m->face.reset();
  return false;
}

bench_devices::~bench_devices() {
  // The stop flag is set first so both loops end. The eventfd write then wakes a watch thread
  // blocked in poll without a timeout, and both threads are joined before the eventfd is closed,
  // so poll never sees a closed descriptor. The devices in impl are destroyed after this body,
  // once no thread is using them.
  m->stop.store(true);
  if (m->watch_stop >= 0) {
    const uint64_t one = 1;
    (void)!::write(m->watch_stop, &one, sizeof one);
  }
  if (m->serial_thread.joinable()) m->serial_thread.join();
  if (m->watch_thread.joinable()) m->watch_thread.join();
  if (m->watch_stop >= 0) ::close(m->watch_stop);
}

bool bench_devices::set_switches(const std::string& text, std::string* error) {
  // The text is parsed onto a fresh bench_config, not onto the running one, so a setting missing
  // from the file takes bench_config's default.
  bench_config c;
  if (!bench_parse(text, &c, error) || m->refuses(c, error)) return false;
  std::lock_guard<std::mutex> lk(m->io_lock);
  auto same_point = [](const bench_switch& a, const bench_switch& b) {
    return a.address == b.address && a.point == b.point;
  };
  // A point no line names any more is open again.
  std::vector<bench_switch> next = c.switches;
  // A point that was on and that no line names any more is added as off, so its input opens again;
  // a point that was off and is no longer named is already open.
  for (const bench_switch& old : m->switches) {
    bool named = false;
    for (const bench_switch& sw : next) named = named || same_point(sw, old);
    if (!named && old.on) next.push_back({old.address, old.point, false});
  }
  for (const bench_switch& sw : next) {
    // Not null: refuses has already checked every switch of the file against the boards built at
    // start.
    sim::field_board* fb = m->io_board(sw.address);
    // A clear input bit means on. For point 42 this reads bit 2 of port 5.
    const bool was_on = !((fb->input_port(sw.point / 8) >> (sw.point % 8)) & 1);
    fb->set_input(sw.point, !sw.on);
    if (was_on != sw.on)
      std::printf("bench: switch 0x%X %u %s\n", sw.address, sw.point, sw.on ? "on" : "off");
  }
  // Only the file's own switches are kept; the synthesized offs have already been applied.
  m->switches = c.switches;
  if (c.datakey != m->datakey) {
    if (c.datakey)
      board::datakey().insert(&board::datakey_key());
    else
      board::datakey().remove();
    std::printf("bench: data key %s\n", c.datakey ? "in" : "out");
    m->datakey = c.datakey;
  }
  std::fflush(stdout);
  return true;
}

bool bench_devices::set_supplies(const std::string& text, std::string* error) {
  bench_config c;
  // The same parse and checks as set_switches, so text that passes there passes here.
  if (!bench_parse(text, &c, error) || m->refuses(c, error)) return false;
  std::lock_guard<std::mutex> lk(m->io_lock);
  if (c.power != m->power) {
    m->power = c.power;
    m->supply_power();
    std::printf("bench: power %s\n", c.power ? "on" : "off");
  }
  // The level changes only for a partner built as primary whose file still says primary.
  if (m->partner_primary && c.partner == bench_config::partner_kind::primary && c.partner_level != m->partner_level) {
    m->partner_level = c.partner_level;
    std::printf("bench: the partner controller sends light level %u\n", static_cast<unsigned>(c.partner_level));
  }
  // Applies only when a source was built at start; "rtd off" keeps the source but silences it.
  if (m->rtd && (c.rtd != m->rtd_on || c.rtd_text != m->rtd_text)) {
    m->rtd_on = c.rtd;
    m->rtd_text = c.rtd_text;
    m->rtd->set_text(c.rtd_text);
    m->rtd->set_silent(!c.rtd);
    if (c.rtd)
      std::printf("bench: real-time data \"%s\"\n", c.rtd_text.c_str());
    else
      std::printf("bench: the real-time data source is silent\n");
  }
  std::fflush(stdout);
  return true;
}

std::string bench_devices::serve_devices() {
  // Sends from a primary partner at most once a second, reports each change in a boot loader's
  // application start count, and reports the last level a secondary partner took. The text is
  // returned, not printed, so the watch thread prints it together with output_changes.
  if (m->partner && m->partner_primary && std::chrono::steady_clock::now() >= m->partner_next) {
    m->partner->send_light(m->partner_level);
    // Timed from after the send, so sends are at least a second apart.
    m->partner_next = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  }
  std::string out;
  char line[128];
  for (impl::loader& l : m->loaders) {
    size_t bytes = 0;
    const int starts = l.node->application_starts(&bytes);
    if (starts == l.starts) continue;
    l.starts = starts;
    std::snprintf(line, sizeof line, "bench: the %s boot loader started a new application of %zu bytes\n", l.name,
                  bytes);
    out += line;
  }
  if (m->partner && !m->partner_primary) {
    const std::vector<uint16_t> levels = m->partner->take_light_levels();
    // Only the newest level of each batch is compared and reported.
    if (!levels.empty() && levels.back() != m->partner_took) {
      m->partner_took = levels.back();
      std::snprintf(line, sizeof line, "bench: the partner controller took light level %u\n",
                    static_cast<unsigned>(levels.back()));
      out += line;
    }
  }
  return out;
}

std::string bench_devices::output_changes() {
  // For each io board, compares ports 3..7 with the bytes last seen and emits one line per flipped
  // bit, naming point port*8+bit; it then stores the new byte. For example, port 4 going from 0x00
  // to 0x05 reports 32 on and 34 on.
  std::lock_guard<std::mutex> lk(m->io_lock);
  std::string out;
  for (size_t i = 0; i < m->boards.size(); ++i) {
    const sim::field_board& fb = *m->boards[i];
    if (!fb.is_io()) continue;
    for (uint32_t port = 3; port < 8; ++port) {
      const uint8_t now = fb.output_port(port), before = m->outputs[i][port];
      for (uint32_t bit = 0; bit < 8; ++bit) {
        if (((now ^ before) >> bit & 1) == 0) continue;
        char line[64];
        std::snprintf(line, sizeof line, "bench: 0x%X output %u %s\n", fb.address(), port * 8 + bit,
                      (now >> bit & 1) ? "on" : "off");
        out += line;
      }
      m->outputs[i][port] = now;
    }
  }
  return out;
}

void bench_devices::watch(const std::string& path) {
  // Only the first call starts a thread; later calls do nothing.
  if (m->watch_thread.joinable()) return;
  m->watch_stop = eventfd(0, EFD_CLOEXEC);
  m->watch_thread = std::thread([this, path] {
    // The folder is watched for the file's writes and replacements; the I/O
    // boards' outputs, the boot loaders and the partner are looked at every
    // 200 ms when there are any. With none, the thread sleeps until the
    // file changes.
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const int notes = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The folder is watched instead of the file, so that a file renamed or created in place of the
    // old one is still seen.
    if (notes >= 0) inotify_add_watch(notes, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE);
    bool io = !m->loaders.empty() || m->partner;
    for (const auto& b : m->boards) io = io || b->is_io();
    // A 200 ms timeout is used when there is periodic work, or when inotify or the eventfd could
    // not be made; otherwise the wait is unbounded.
    const int wait_ms = io || notes < 0 || m->watch_stop < 0 ? 200 : -1;
    struct stat last {};
    // Takes the state of the file at start as already applied. If stat fails, last stays zeroed,
    // and the first file that appears is applied.
    stat(path.c_str(), &last);
    while (!m->stop.load()) {
      pollfd fds[2] = {{m->watch_stop, POLLIN, 0}, {notes, POLLIN, 0}};
      // Any poll error other than an interrupt ends the thread.
      if (poll(fds, notes >= 0 ? 2 : 1, wait_ms) < 0 && errno != EINTR) break;
      if (m->stop.load()) break;
      // Other files of the folder change too (the clock's every second):
      // only the bench file's own events are worth a look.
      bool named = wait_ms > 0;
      if (notes >= 0 && (fds[1].revents & POLLIN)) {
        alignas(inotify_event) char events[4096];
        ssize_t got;
        // The descriptor is non-blocking, so the loop drains every queued event and ends when read
        // finds none.
        while ((got = read(notes, events, sizeof events)) > 0)
          for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            const auto* e = reinterpret_cast<const inotify_event*>(events + at);
            // A queue overflow may have lost the bench file's own event, so it counts as one.
            if ((e->mask & IN_Q_OVERFLOW) || (e->len && name == e->name)) named = true;
            // Each event is its header followed by len bytes of name.
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
          }
      }
      if (!named) continue;
      struct stat now {};
      const bool there = stat(path.c_str(), &now) == 0;
      // A change is the modification time (seconds and nanoseconds) or the size differing from
      // what was last applied.
      if (there && (now.st_mtim.tv_sec != last.st_mtim.tv_sec || now.st_mtim.tv_nsec != last.st_mtim.tv_nsec ||
                    now.st_size != last.st_size)) {
        last = now;
        std::ifstream in(path);
        std::ostringstream text;
        text << in.rdbuf();
        std::string error;
        // set_supplies runs only when set_switches accepted the text.
        if (!set_switches(text.str(), &error) || !set_supplies(text.str(), &error))
          std::fprintf(stderr, "bench: %s: %s; the switches, power and data stay as they were\n", path.c_str(),
                       error.c_str());
      }
      // output_changes takes io_lock itself; serve_devices runs without it.
      const std::string changes = output_changes() + serve_devices();
      if (!changes.empty()) {
        std::fputs(changes.c_str(), stdout);
        std::fflush(stdout);
      }
    }
    if (notes >= 0) ::close(notes);
  });
}

void bench_devices::answer_for_sign(uint16_t module_type, uint16_t height, uint16_t width) {
  // Does nothing without a module line. Adds l.across modules of this type and colour depth to
  // each of l.rows lines; rows beyond module_line::LINES were already dropped by sign_layout.
  if (!m->modules) return;
  const module_type_row* row = find_module_type(g_builtin_module_types, BUILTIN_MODULE_TYPE_COUNT, module_type);
  const layout l = sign_layout(module_type, height, width);
  sim::module_line::module_setup setup;
  setup.type = module_type;
  setup.depth = row->colour_type;
  // Modules of this generation take the quick pixel test.
  setup.quick_test = true;
  for (unsigned line = 0; line < l.rows; ++line) m->modules->add_modules(line, l.across, setup);
}

void bench_configure(const bench_config& config) {
  // Writes into the global database. The telnet and cell modem feature bits are set or cleared to
  // match the config; then come the dial-up modem record, the trap settings, the CAN board
  // records, the partner link, and the real-time and internal UPS records. A factory sign stops
  // before any sign geometry is written.
  CDataBase& db = *g_pDataBase;
  uint8_t* nv = db.mib_nv;
  auto get = [&](const db_object& o) { return db.GetValue(o.offset, o.width, nv, 0); };
  auto set = [&](const db_object& o, uint32_t v) { db.SetValue(o.offset, o.width, v, nv, DB_NO_VALIDATE); };
  constexpr uint32_t kFeatureTelnet = 0x8;
  const uint32_t features = get(nv::quorFeatureSet);
  constexpr uint32_t kFeatureCellModem = 0x20;
  // Only the two named bits change; every other feature bit keeps its stored value.
  uint32_t f = config.telnet ? features | kFeatureTelnet : features & ~kFeatureTelnet;
  f = config.modem == bench_config::modem_kind::cellular ? f | kFeatureCellModem : f & ~kFeatureCellModem;
  set(nv::quorFeatureSet, f);
  if (config.modem == bench_config::modem_kind::dialup) {
    // An external modem record for the MODEM port, which speaks PPP.
    constexpr uint16_t kExternalModem = 620;
    constexpr uint32_t kModemIndex = 2, kSlots = 255, kPpp = 4;
    int slot = -1;
    // An existing external modem record is reused first, then the first empty slot. When neither
    // is found, no record is written, but the protocol is still set.
    for (uint32_t s = 0; s < kSlots && slot < 0; ++s)
      if (get(nv::quorPeripheralID(s)) == kExternalModem) slot = static_cast<int>(s);
    for (uint32_t s = 0; s < kSlots && slot < 0; ++s)
      if (get(nv::quorPeripheralID(s)) == 0) slot = static_cast<int>(s);
    if (slot >= 0) {
      set(nv::quorPeripheralID(static_cast<uint32_t>(slot)), kExternalModem);
      db.SetString(nv::quorPeripheralParameters(static_cast<uint32_t>(slot)).offset, 4, "3", 1, nv, DB_NO_VALIDATE);
    }
    set(nv::quorCommConfigProtocol(kModemIndex), kPpp);
  }
  if (config.trap_port) {
    // The Ethernet link (comm port 4) sends its traps over UDP, the start
    // traps among them.
    constexpr uint32_t kEthernet = 4, kTrapsUdp = 3, kProtocolUdp = 11, kStartTraps = 0x43;
    set(nv::quorRemoteIPAddress, config.trap_address);
    set(nv::quorRemoteIPPort, config.trap_port);
    set(nv::quorCommConfigTraps(kEthernet), kTrapsUdp);
    set(nv::quorCommConfigProtocol(kEthernet), kProtocolUdp);
    set(nv::quorTrapsGeneric, get(nv::quorTrapsGeneric) | kStartTraps);
  }
  write_can_records(db, config.can_boards);
  // The controller link's end facing the partner: a secondary (node 1)
  // beside a primary partner, the primary beside a secondary one.
  constexpr uint16_t kLinkPrimary = 792, kLinkSecondary = 793;
  // Each call also drops any record of the opposite link end, whose slot can then take the new
  // record.
  if (config.partner == bench_config::partner_kind::primary) write_record(db, kLinkSecondary, "1", kLinkPrimary);
  if (config.partner == bench_config::partner_kind::secondary) write_record(db, kLinkPrimary, "", kLinkSecondary);
  constexpr uint16_t kRealTimeData = 760, kInternalUps = 95;
  if (config.rtd) write_record(db, kRealTimeData, "");
  if (config.battery) write_record(db, kInternalUps, "");
  if (config.factory_sign) return;
  // The sign is rewritten only when the stored type or size differs, so other stored sign settings
  // are kept when they match.
  if (get(nv::quorModuleID) != config.module_type || get(nv::vmsSignHeightPixels) != config.height ||
      get(nv::vmsSignWidthPixels) != config.width)
    set_up_sign(db, config);
  // Its size in millimetres, borders included, as the front panel's sign
  // pages give it (also for a state folder set up before they were kept).
  const sign_size_mm mm = sign_size_of(stored_sign_geometry());
  set(nv::dmsSignHeight, mm.height);
  set(nv::dmsSignWidth, mm.width);
  set(nv::dmsHorizontalBorder, mm.h_border);
  set(nv::dmsVerticalBorder, mm.v_border);
}

