// The bench file: what it sets over the default bench, and the lines it
// refuses with their line number.
#include <gtest/gtest.h>

#include <string>

#include "host/bench.h"

namespace {

// Only lower bounds are put on height and width, but the layout pins the sign: 2 rows of 7 modules
// across, where the whole-bench file's 48 x 160 sign is noted as three rows of ten.
TEST(BenchFile, TheDefaultBenchIsAFullMatrixColourSignWithItsPanel) {
  bench_config c;
  // A file of only a comment and a blank line yields the default bench, and a null error pointer
  // is accepted when nothing fails.
  ASSERT_TRUE(bench_parse("# nothing but a comment\n\n", &c, nullptr));
  EXPECT_FALSE(c.factory_sign);
  EXPECT_EQ(c.module_type, 97);
  EXPECT_GE(c.height, 27);
  EXPECT_GE(c.width, 105);
  EXPECT_TRUE(c.modules);
  EXPECT_TRUE(c.panel);
  EXPECT_FALSE(c.telnet);
  EXPECT_FALSE(c.web);
  EXPECT_TRUE(c.datakey) << "a key in the panel's socket";
  EXPECT_FALSE(c.ethernet_wire) << "the Ethernet on host sockets";
  EXPECT_EQ(c.ups, bench_config::ups_kind::none);
  const bench_devices::layout l = bench_devices::sign_layout(c.module_type, c.height, c.width);
  EXPECT_EQ(l.rows, 2u);
  EXPECT_EQ(l.across, 7u);
}

// Every kind of line at once, then further parses into configs that already hold values, to show
// that a parse sets only what its lines name.
TEST(BenchFile, AWholeBenchIsRead) {
  // Trailing "#" comments are dropped from each line, and addresses and switch points written with
  // 0x are read as hex.
  const std::string text =
      "sign 97 48 160   # three rows of ten modules\n"
      "ups q1\n"
      "can 0x42109 temperature 23\n"
      "can 0x43001 io\n"
      "can 0x43101 isolation 243   # 24.3 V in and out\n"
      "can 0x42701 acio\n"
      "can 0x42632 humidity 40 panel   # on the panel unit's CAN port\n"
      "switch 0x43001 0x18 on   # the point as records write it\n"
      "switch 0x42701 41 off\n"
      "telnet on\n"
      "web on\n"
      "datakey out\n"
      "traps 127.0.0.1:1162\n"
      "serial ccp pty:/tmp/ccp-link\n"
      "serial laptop tcp:24001\n"
      "serial modem none\n"
      "ethernet wire\n";
  bench_config c;
  std::string error;
  ASSERT_TRUE(bench_parse(text, &c, &error)) << error;
  EXPECT_EQ(c.height, 48);
  EXPECT_EQ(c.width, 160);
  EXPECT_EQ(c.ups, bench_config::ups_kind::q1);
  // CAN boards are kept in file order, so index 4 is the humidity board with its trailing panel
  // word.
  ASSERT_EQ(c.can_boards.size(), 5u);
  EXPECT_EQ(c.can_boards[0].address, 0x42109u);
  EXPECT_EQ(c.can_boards[0].kind, "temperature");
  EXPECT_EQ(c.can_boards[0].reading, 23);
  EXPECT_EQ(c.can_boards[1].kind, "io");
  EXPECT_EQ(c.can_boards[2].kind, "isolation");
  EXPECT_EQ(c.can_boards[2].reading, 243);
  EXPECT_EQ(c.can_boards[3].kind, "acio");
  // A board is on the panel unit's CAN port only when its line ends in "panel"; the acio line has
  // no such word.
  EXPECT_FALSE(c.can_boards[3].panel);
  EXPECT_EQ(c.can_boards[4].reading, 40);
  EXPECT_TRUE(c.can_boards[4].panel);
  ASSERT_EQ(c.switches.size(), 2u);
  EXPECT_EQ(c.switches[0].address, 0x43001u);
  // The point "0x18" is read as hex: 0x18 = 24, the lowest point a switch line accepts.
  EXPECT_EQ(c.switches[0].point, 24u);
  EXPECT_TRUE(c.switches[0].on);
  EXPECT_EQ(c.switches[1].point, 41u);
  EXPECT_FALSE(c.switches[1].on);
  // No radar line leaves the radar off, which also leaves AUX to the q1 UPS without a conflict.
  EXPECT_FALSE(c.radar);
  EXPECT_TRUE(c.telnet);
  EXPECT_TRUE(c.web);
  EXPECT_FALSE(c.datakey);
  EXPECT_EQ(c.trap_address, 0x7F000001u);
  EXPECT_EQ(c.trap_port, 1162);
  EXPECT_EQ(c.serial[BENCH_CCP].kind, board::serial_kind::pty);
  EXPECT_EQ(c.serial[BENCH_CCP].pty_link, "/tmp/ccp-link");
  EXPECT_EQ(c.serial[BENCH_LAPTOP].kind, board::serial_kind::tcp);
  EXPECT_EQ(c.serial[BENCH_LAPTOP].tcp_port, 24001);
  EXPECT_EQ(c.serial[BENCH_MODEM].kind, board::serial_kind::none);
  // AUX is not named in the text and keeps its default end, a pipe.
  EXPECT_EQ(c.serial[BENCH_AUX].kind, board::serial_kind::pipe);
  EXPECT_TRUE(c.ethernet_wire);
  // This parse starts from c as the first one left it; the single ethernet line turns the wire off
  // again.
  ASSERT_TRUE(bench_parse("ethernet sockets\n", &c, &error)) << error;
  EXPECT_FALSE(c.ethernet_wire);

  // The dial-up modem takes an optional tcp end; a later cellular line replaces the modem kind in
  // the same config.
  bench_config modem;
  ASSERT_TRUE(bench_parse("modem dialup tcp:24010\n", &modem, &error)) << error;
  EXPECT_EQ(modem.modem, bench_config::modem_kind::dialup);
  EXPECT_EQ(modem.modem_tcp_port, 24010);
  ASSERT_TRUE(bench_parse("modem cellular\n", &modem, &error)) << error;
  EXPECT_EQ(modem.modem, bench_config::modem_kind::cellular);

  bench_config factory;
  // "serial panel pty" is taken here only because "panel off" frees the panel line; with the panel
  // on, the same line is refused.
  ASSERT_TRUE(bench_parse("sign factory\npanel off\nserial panel pty\n", &factory, &error)) << error;
  EXPECT_TRUE(factory.factory_sign);
  EXPECT_FALSE(factory.panel);

  bench_config radar;
  ASSERT_TRUE(bench_parse("radar 55\n", &radar, &error)) << error;
  EXPECT_TRUE(radar.radar);
  EXPECT_EQ(radar.radar_speed, 55);
}

// The devices of the controller's other links: boot loaders on the module
// bus's channels, a distribution board, a partner controller, a real-time
// data source and the power.
TEST(BenchFile, LoadersPartnerDataSourceAndPowerAreRead) {
  // A second bootloader line for the same target replaces the first, and the replacement lands at
  // the end of the list: modules 21 first, then product 40.
  const std::string text =
      "bootloader product 38\n"
      "bootloader modules 21\n"
      "bootloader product 40   # replaces the one before\n"
      "can 0x42301 lvdb 245\n"
      "partner primary 1200\n"
      "rtd  TRAVEL TIME  12 MIN   # words kept, spaces single\n"
      "power off\n";
  bench_config c;
  std::string error;
  ASSERT_TRUE(bench_parse(text, &c, &error)) << error;
  ASSERT_EQ(c.loaders.size(), 2u);
  EXPECT_EQ(c.loaders[0].target, bench_loader::target_kind::modules);
  EXPECT_EQ(c.loaders[0].type, 21);
  EXPECT_EQ(c.loaders[1].target, bench_loader::target_kind::product);
  EXPECT_EQ(c.loaders[1].type, 40);
  ASSERT_EQ(c.can_boards.size(), 1u);
  EXPECT_EQ(c.can_boards[0].kind, "lvdb");
  EXPECT_EQ(c.can_boards[0].reading, 245);
  EXPECT_EQ(c.partner, bench_config::partner_kind::primary);
  EXPECT_EQ(c.partner_level, 1200);
  EXPECT_TRUE(c.rtd);
  EXPECT_EQ(c.rtd_text, "TRAVEL TIME 12 MIN");
  // A power line gives the board its battery backup, and "power off" means mains is down at the
  // start.
  EXPECT_TRUE(c.battery);
  EXPECT_FALSE(c.power);
  // Reparsing over c shows that secondary, rtd off and power on each undo the earlier setting.
  ASSERT_TRUE(bench_parse("partner secondary\nrtd off\npower on\n", &c, &error)) << error;
  EXPECT_EQ(c.partner, bench_config::partner_kind::secondary);
  EXPECT_FALSE(c.rtd);
  EXPECT_TRUE(c.power);
  // A config built without any power line has no battery.
  bench_config plain;
  EXPECT_FALSE(plain.battery) << "without a power line the board has no battery backup";
}

TEST(BenchFile, BadLinesAreRefusedWithTheirNumberAndChangeNothing) {
  // Ranges the parser holds: a sign's height a whole number of 16-dot modules (30 fails), switch
  // points 24..63, radar speed 0..999, partner level 0..65535, readings such as 70000 refused, tcp
  // ports from 1024 up.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"sign 97 30 112\n", "line 1: a sign of 16x16 FULL COLOR GEN4 modules is a whole number of 16 x 16 modules"},
      {"\nsign 4711 32 112\n", "line 2: module type 4711 is not in the table"},
      {"sign 97 0 112\n", "line 1: sign <module type> <height> <width>, or sign factory"},
      {"sign 97 32\n", "line 1: sign <module type> <height> <width>, or sign factory"},
      {"panel maybe\n", "line 1: panel on|off"},
      {"web 8080\n", "line 1: web on|off"},
      {"datakey loose\n", "line 1: datakey in|out"},
      {"ups battery\n", "line 1: ups off|status|colon|q1"},
      {"can 12 toaster\n", "line 1: can <address> temperature|humidity|light|fan|io|isolation|acio|lvdb [reading] [panel]"},
      {"can 12 io 3 panel now\n", "line 1: can <address> temperature|humidity|light|fan|io|isolation|acio|lvdb [reading] [panel]"},
      {"panel off\ncan 0x42632 humidity 40 panel\n", "a board on the panel's CAN port needs the panel unit: \"panel on\""},
      {"radar fast\n", "line 1: radar off|<speed 0..999>"},
      {"can 0x43001 io\nswitch 0x43001 23 on\n", "line 2: switch <address> <point 24..63> on|off"},
      {"can 0x43001 io\nswitch 0x43001 64 on\n", "line 2: switch <address> <point 24..63> on|off"},
      {"can 0x43001 io\nswitch 0x43001 30 pressed\n", "line 2: switch <address> <point 24..63> on|off"},
      {"switch 0x43001 30 on\n", "switch at 0x43001: no io or acio board there"},
      {"can 0x43001 humidity 40\nswitch 0x43001 30 on\n", "switch at 0x43001: no io or acio board there"},
      {"radar 1000\n", "line 1: radar off|<speed 0..999>"},
      {"radar 50\nups q1\n", "the UPS and the radar both sit on AUX: keep one"},
      {"radar 50\nserial aux pty\n", "the radar sits on AUX: give AUX another end with \"radar off\""},
      {"can 12 temperature 70000\n", "line 1: reading 70000 out of range"},
      {"serial console pty\n", "line 1: serial ccp|aux|modem|panel|laptop <end>"},
      {"serial ccp stdio\n", "line 1: host end stdio: memory, pty, pty:<link>, tcp, tcp:<port> or none"},
      {"serial ccp tcp:23\n", "line 1: tcp port 23 needs privileges: take one from 1024 up"},
      {"traps 127.0.0.1\n", "line 1: traps <address>:<port>"},
      {"traps localhost:162\n", "line 1: traps <address>:<port>"},
      {"traps 127.0.0.1:0\n", "line 1: traps <address>:<port>"},
      {"ethernet\n", "line 1: ethernet wire|sockets"},
      {"ethernet wire 10161\n", "line 1: ethernet wire|sockets"},
      {"frobnicate\n", "line 1: unknown setting \"frobnicate\""},
      {"serial panel pty\n", "the panel unit sits on the panel line: give the line another end with \"panel off\""},
      {"ups q1\nserial aux tcp\n", "the UPS sits on AUX: give AUX another end with \"ups off\""},
      {"modem fax\n", "line 1: modem off|dialup [tcp:<port>]|cellular"},
      {"modem cellular tcp:24010\n", "line 1: modem off|dialup [tcp:<port>]|cellular"},
      {"modem dialup tcp:80\n", "line 1: modem off|dialup [tcp:<port>]|cellular"},
      {"bootloader product\n", "line 1: bootloader modules|product|distribution <device type>"},
      {"bootloader display 21\n", "line 1: bootloader modules|product|distribution <device type>"},
      {"bootloader modules 0\n", "line 1: bootloader modules|product|distribution <device type>"},
      {"partner primary\n", "line 1: partner primary <light level 0..65535>|secondary|off"},
      {"partner secondary 3\n", "line 1: partner primary <light level 0..65535>|secondary|off"},
      {"partner primary 70000\n", "line 1: partner primary <light level 0..65535>|secondary|off"},
      {"rtd\n", "line 1: rtd <text>|off"},
      {"power down\n", "line 1: power on|off"},
      {"rtd SPEED 55\nups q1\n", "the real-time data source sits on AUX with the UPS or the radar: keep one"},
      {"radar 50\nrtd SPEED 55\n", "the real-time data source sits on AUX with the UPS or the radar: keep one"},
      {"rtd SPEED 55\nserial aux tcp\n", "the real-time data source sits on AUX: give AUX another end with \"rtd off\""},
      {"modem dialup\nserial modem pty\n",
       "the dial-up modem sits on the MODEM line: give the line another end with \"modem off\""},
  };
  // Every case gets a fresh config, so one refusal cannot leak into the next.
  for (const auto& t : cases) {
    SCOPED_TRACE(t.text);
    bench_config c;
    // Width is preset as a marker: even "sign 97 30 112", whose line would set width 112, must
    // leave it at 160 once the file is refused.
    c.width = 160;
    std::string error;
    // The parse must return false and fill the error text for every case.
    EXPECT_FALSE(bench_parse(t.text, &c, &error));
    EXPECT_EQ(error, t.error);
    EXPECT_EQ(c.width, 160) << "a refused file leaves the bench as it was";
  }
}

}  // namespace
