// A bitmap file on the running program as a central system puts one there:
// stored by the file transfer over SNMP under the Windows-style name of the
// bitmap folder, drawn by a changeable message's [ms11,g,X,Y,name] tag once
// it is activated, and seen where the tag puts it in sign.png.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "display/driver/sign_picture.h"
#include "display/tests/png_read.h"
#include "display/tests/sign_picture_rows.h"
#include "tests/signctl_process.h"

namespace {

using namespace signctl_test;

const std::string kTransfer = "1.3.6.1.4.1.1206.3.11.4";
const std::string kMessage = "1.3.6.1.4.1.1206.4.2.3.5.8.1";

std::string Run(const std::vector<std::string>& args) {
  const run_result r = RunProgram(args);
  EXPECT_EQ(r.status, 0) << r.output;
  return r.output;
}
std::string Set(const std::string& agent, const std::vector<std::string>& varbinds) {
  std::vector<std::string> args = {"/usr/bin/snmpset", "-v2c", "-c", "Fernly", "-Oqv", agent};
  args.insert(args.end(), varbinds.begin(), varbinds.end());
  return Run(args);
}
unsigned long Get(const std::string& agent, const std::string& oid) {
  return std::strtoul(Run({"/usr/bin/snmpget", "-v2c", "-c", "fernly", "-Oqv", agent, oid}).c_str(), nullptr, 10);
}

// The block CRC of the transfer: CRC-16 from 0xFFFF, reflected, no final
// complement.
unsigned BlockCrc(const std::string& bytes) {
  unsigned crc = 0xFFFF;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int i = 0; i < 8; ++i) crc = crc & 1 ? (crc >> 1) ^ 0x8408 : crc >> 1;
  }
  return crc;
}

std::string Hex(const std::string& bytes) {
  std::string out;
  char two[3];
  for (unsigned char c : bytes) {
    std::snprintf(two, sizeof two, "%02X", c);
    out += two;
  }
  return out;
}

// A 24-bit Windows bitmap of rows given top first: 'R' red, 'G' green,
// anything else black.
std::string Bitmap(const std::vector<std::string>& rows) {
  const uint32_t width = static_cast<uint32_t>(rows[0].size()), height = static_cast<uint32_t>(rows.size());
  const uint32_t stride = (width * 3 + 3) & ~3u;
  std::string pixels;
  for (uint32_t r = height; r-- > 0;) {
    std::string row;
    for (char c : rows[r]) row += c == 'R' ? std::string("\x00\x00\xFF", 3) : c == 'G' ? std::string("\x00\xFF\x00", 3)
                                                                                        : std::string(3, '\0');
    row.resize(stride, '\0');
    pixels += row;
  }
  auto le = [](uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(v >> (8 * i) & 0xFF);
    return s;
  };
  const uint32_t size = 54 + static_cast<uint32_t>(pixels.size());
  return "BM" + le(size, 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(width, 4) + le(height, 4) + le(1, 2) + le(24, 2) +
         le(0, 4) + le(static_cast<uint32_t>(pixels.size()), 4) + le(2835, 4) + le(2835, 4) + le(0, 4) + le(0, 4) +
         pixels;
}

TEST(BitmapFileController, AStoredBitmapIsDrawnByItsTagOnTheSign) {
  for (const char* tool : {"/usr/bin/snmpset", "/usr/bin/snmpget"})
    if (access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not installed";
  signctl_process controller;
  controller.SetBench("sign 97 32 112\npanel off\n");
  ASSERT_TRUE(controller.Start()) << controller.Output();
  const std::string agent = controller.Agent();

  const std::vector<std::string> picture = {
      "RRRRRR..",
      "R....G..",
      "R...G...",
      "R..G....",
      "R.GGGGGG",
  };
  const std::string file = Bitmap(picture);
  auto edit = [&](unsigned row) { Set(agent, {kMessage + ".9.3." + std::to_string(row), "i", "6"}); };
  auto validate = [&](unsigned row, const std::string& multi) {
    const std::string r = ".3." + std::to_string(row);
    Set(agent, {kMessage + ".3" + r, "s", multi, kMessage + ".4" + r, "s", "tmc"});
    Set(agent, {kMessage + ".9" + r, "i", "7"});
    return Get(agent, kMessage + ".9" + r);
  };
  // A message that names a file the controller has not got is refused.
  edit(2);
  EXPECT_EQ(validate(2, "[ms11,g,1,1,arrow.bmp]"), 5u) << "error";

  // A message being edited first: editing one removes every bitmap that no
  // valid message names.
  edit(1);
  // The download: name, size, block size and count, then the one block
  // with its CRC, then the commit, which the communication task runs.
  Set(agent, {kTransfer + ".5.0", "s", "C\\Bitmaps\\arrow.bmp", kTransfer + ".3.0", "i",
              std::to_string(file.size()), kTransfer + ".2.0", "i", "1024", kTransfer + ".4.0", "i", "1"});
  Set(agent, {kTransfer + ".1.0", "i", "4"});
  ASSERT_EQ(Get(agent, kTransfer + ".1.0"), 2u) << "download begun";
  Set(agent, {kTransfer + ".4.0", "i", "1", kTransfer + ".5.0", "x", Hex(file), kTransfer + ".6.0", "i",
              std::to_string(BlockCrc(file))});
  Set(agent, {kTransfer + ".1.0", "i", "5"});
  ASSERT_EQ(Get(agent, kTransfer + ".1.0"), 2u) << "block taken";
  Set(agent, {kTransfer + ".1.0", "i", "6"});
  unsigned long state = 6;
  for (int i = 0; i < 100 && state == 6; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    state = Get(agent, kTransfer + ".1.0");
  }
  ASSERT_EQ(state, 2u) << "download committed";
  EXPECT_EQ(validate(1, "[ms11,g,10,4,arrow.bmp]"), 4u) << "valid";
  const unsigned long crc = Get(agent, kMessage + ".5.3.1");
  char code[32];
  std::snprintf(code, sizeof code, "FFFFFF030001%04lX7F000001", crc);
  Set(agent, {"1.3.6.1.4.1.1206.4.2.3.6.3.0", "x", code});

  // The bitmap at column 10, row 4 (0-based), nothing lit around it.
  std::vector<std::string> expected(32, std::string(112, '.'));
  for (size_t r = 0; r < picture.size(); ++r)
    for (size_t c = 0; c < picture[r].size(); ++c)
      if (picture[r][c] != '.') expected[4 + r][10 + c] = '#';
  std::vector<std::string> rows;
  for (int i = 0; i < 100 && rows != expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    rows = sign_picture_rows(controller.Folder() + "/sign.png");
  }
  ASSERT_EQ(rows, expected);
  // In the bitmap's colours.
  png_rgb_picture png;
  ASSERT_TRUE(png_read_file(controller.Folder() + "/sign.png", &png));
  const uint32_t dot = sign_picture_dot(png);
  const uint8_t* red = png.at(10 * dot + dot / 2, 4 * dot + dot / 2);
  const uint8_t* green = png.at(15 * dot + dot / 2, 5 * dot + dot / 2);
  // The picture shows the sign's brightness: a dim sign's red is a dark red.
  EXPECT_GT(red[0], red[1]) << "red";
  EXPECT_GT(red[0], red[2]) << "red";
  EXPECT_GT(green[1], green[0]) << "green";
  EXPECT_GT(green[1], green[2]) << "green";
}

}  // namespace
