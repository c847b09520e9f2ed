// Display drivers: the interface's own behaviour, the module-type table,
// the frame-keeping driver and its PNG picture, and the front panel's
// mirror bitmap.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "display/driver/display_driver.h"
#include "display/driver/frame_keeping_driver.h"
#include "display/driver/lcd_display_driver.h"
#include "display/driver/module_type.h"
#include "display/driver/png_writer.h"
#include "display/multi/multi_hooks.h"
#include "display/surface/surface.h"
#include "display/tests/png_read.h"
#include "display/tests/sign_picture_rows.h"

namespace {

struct bare_driver : display_driver {
  void SetBrightness(int32_t) override {}
  uint8_t GetBrightness() override { return 0; }
  int32_t WriteFrame(CSurface*) override { return 0; }
};

TEST(DisplayDriver, BaseBehaviour) {
  bare_driver d;
  EXPECT_EQ(d.GetHeight(), 0);
  EXPECT_EQ(d.GetWidth(), 0);
  EXPECT_STREQ(d.GetName(), "DEFAULT");
  EXPECT_EQ(d.GetMaxFrameRate(), 120u);
  EXPECT_EQ(d.m_byActive, 1);
  EXPECT_EQ(d.Self(), &d);
  // Stored unchecked; 0 tells the caller nothing was set up.
  EXPECT_EQ(d.Configure(-3, 70000, 106), 0);
  // Configure takes height, width and module type in that order; the -3 and 70000 read back
  // unchanged show that the base class neither clamps nor rejects either value.
  EXPECT_EQ(d.GetHeight(), -3);
  EXPECT_EQ(d.GetWidth(), 70000);
  EXPECT_EQ(d.m_nModuleType, 106);
  d.SetDiagnosticsEnabled(1);
  EXPECT_EQ(d.m_byDiagnosticsEnabled, 1);
}

// The module-type lookup and the MULTI hooks read these globals. TearDown clears them after every
// test so that a table selected in one test cannot reach the next.
class ModuleTypeTest : public ::testing::Test {
 protected:
  void TearDown() override {
    g_module_type_table = nullptr;
    g_module_type_count = 0;
    g_multi_hooks = {};
  }
};

TEST_F(ModuleTypeTest, LookupTakesTheFirstRowOrTheDefaultRecord) {
  select_module_type_table(5);
  struct Case {
    uint32_t type;
    uint16_t command;
    uint8_t height, width, colour_code, colour_type;
    const char* name;
  } cases[] = {
      {22, 50, 9, 5, 1, 1, "9x5 MONO GEN4"},  // never row 2
      {21, 51, 7, 5, 1, 1, "7x5 MONO GEN4"},
      {102, 66, 7, 5, 15, 2, "7x5 RED-GREEN GEN4"},
      {97, 80, 16, 16, 15, 3, "16x16 FULL COLOR GEN4"},
      {154, 121, 7, 15, 1, 1, "7x15 MONO GEN4"},
      {0, 0, 7, 5, 1, 1, "UNKNOWN"},
      {99, 0, 7, 5, 1, 1, "UNKNOWN"},
  };
  // Each type is looked up in the table selected for board 5. Types 0 and 99 have no row, and they
  // come back as a 7x5 monochrome record named UNKNOWN with command 0 rather than as null.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const module_type_row* row = find_module_type(c.type);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->command, c.command);
    EXPECT_EQ(row->height, c.height);
    EXPECT_EQ(row->width, c.width);
    EXPECT_EQ(row->colour_code, c.colour_code);
    EXPECT_EQ(row->colour_type, c.colour_type);
    EXPECT_STREQ(row->name, c.name);
  }
  // With a null table, the three-argument form returns the address of g_default_module_type
  // itself. Callers can therefore compare against that address to detect a miss.
  EXPECT_EQ(find_module_type(nullptr, 13, 22), &g_default_module_type);
  EXPECT_STREQ(g_default_module_type.part_number, "UNKNOWN");
  EXPECT_EQ(g_default_module_type.image_size, 0u);
}

TEST_F(ModuleTypeTest, OnlyTheNamedBoardsHaveTheBuiltInTable) {
  for (uint8_t board : {0, 1, 4, 7, 15, 5, 6, 254}) {
    SCOPED_TRACE(board);
    // Only boards 5, 6 and 254 install the 13-row built-in table. Every other board leaves the
    // count at 0, so type 97 falls back to the default record's colour type 1 instead of its own
    // 3.
    select_module_type_table(board);
    const bool built_in = board == 5 || board == 6 || board == 254;
    EXPECT_EQ(g_module_type_count, built_in ? 13u : 0u);
    EXPECT_EQ(find_module_type(97)->colour_type, built_in ? 3 : 1);
  }
  // The MULTI tags see the same table.
  select_module_type_table(6);
  // multi_module resolves through the same selected table: 97 and 118 get their rows, and type 3,
  // which has none, gets the default record's width of 5.
  EXPECT_EQ(multi_module(97).colour_type, 3);
  EXPECT_EQ(multi_module(118).width, 15);
  EXPECT_EQ(multi_module(3).width, 5);
}

TEST_F(ModuleTypeTest, RowsNameTheImagesTheControllerCarries) {
  const std::string root = SIGN_SOURCE_DIR;
  for (uint32_t i = 0; i < BUILTIN_MODULE_TYPE_COUNT; ++i) {
    const module_type_row& row = g_builtin_module_types[i];
    SCOPED_TRACE(row.part_number);
    // Each built-in row's part_number must name a zlib file under data/epld in the source tree.
    // Opening with ios::ate places the position at the end, so tellg gives the file's byte count,
    // which must equal image_size.
    std::ifstream image(root + "data/epld/" + row.part_number + ".zlib", std::ios::binary | std::ios::ate);
    ASSERT_TRUE(image.good());
    EXPECT_EQ(static_cast<uint32_t>(image.tellg()), row.image_size);
  }
}

// ------------------------------------------------------------------- PNG

TEST(PngWriter, PicturesReadBackPixelForPixel) {
  const uint32_t w = 5, h = 3;
  std::vector<uint8_t> rgb(w * h * 3);
  // Because 37 is odd, i*37 modulo 256 is distinct for every i below 256. All 45 bytes differ, so
  // a shifted or swapped byte would be caught.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 37);
  std::vector<uint8_t> png;
  ASSERT_TRUE(png_encode_rgb(rgb.data(), w, h, png));
  png_rgb_picture img;  // 8-bit RGB, or the read fails
  ASSERT_TRUE(png_read_rgb(png, &img));
  EXPECT_EQ(img.width, w);
  EXPECT_EQ(img.height, h);
  EXPECT_EQ(img.rgb, rgb);
  // Half a picture, or one bit wrong, is no picture.
  std::vector<uint8_t> half(png.begin(), png.begin() + png.size() / 2);
  // Both a truncated stream and one with a single flipped bit in the middle must be rejected, not
  // read as a partial picture.
  EXPECT_FALSE(png_read_rgb(half, &img));
  std::vector<uint8_t> flipped = png;
  flipped[png.size() / 2] ^= 0x10;
  EXPECT_FALSE(png_read_rgb(flipped, &img));

  // A null pixel buffer fails and also leaves the output vector empty. A zero width fails, and so
  // does a 1x100000 request.
  EXPECT_FALSE(png_encode_rgb(nullptr, 1, 1, png));
  EXPECT_TRUE(png.empty());
  EXPECT_FALSE(png_encode_rgb(rgb.data(), 0, 3, png));
  EXPECT_FALSE(png_encode_rgb(rgb.data(), 1, 100000, png));
}

// ------------------------------------------------- frame-keeping driver

class FrameKeepingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel test runs from sharing one file. The stale file is removed
    // first so a picture left from an earlier run cannot satisfy a read.
    path_ = ::testing::TempDir() + "sign_" + std::to_string(getpid()) + ".png";
    std::remove(path_.c_str());
    driver_.SetPictureFile(path_);
  }
  void TearDown() override { std::remove(path_.c_str()); }

  png_rgb_picture ReadPicture() {
    // Flushing first makes sure any pending picture is on disk before the file is read.
    driver_.FlushPicture();
    png_rgb_picture img;
    EXPECT_TRUE(png_read_file(path_, &img));
    return img;
  }
  // The colour of the dot of sign pixel (x, y).
  static std::vector<uint8_t> Dot(const png_rgb_picture& img, uint32_t x, uint32_t y) {
    const uint32_t dot = sign_picture_dot(img);
    // This is the byte offset of the top-left corner of the dot. For example, with dot 8 and
    // picture width 80, pixel (2,3) starts at ((3*8)*80 + 2*8)*3 = 5808.
    const size_t at = ((size_t(y) * dot) * img.width + x * dot) * 3;
    return {img.rgb[at], img.rgb[at + 1], img.rgb[at + 2]};
  }

  std::string path_;
  CFrameKeepingDriver driver_;
};

TEST_F(FrameKeepingTest, KeepsTheLastFrameAndPicturesItWhenItChanges) {
  // Unlike the base class, this driver reports 1 from Configure (7 rows, 10 columns, type 21).
  EXPECT_EQ(driver_.Configure(7, 10, 21), 1);
  CSurface s;
  // A surface with no pixel buffer and a null surface are both refused with 0. Only an allocated
  // surface is kept and counted.
  EXPECT_EQ(driver_.WriteFrame(&s), 0);  // nothing allocated
  EXPECT_EQ(driver_.WriteFrame(nullptr), 0);
  ASSERT_NE(s.Allocate(7, 10, 1), nullptr);
  s.SetPixel(2, 3, 1);
  EXPECT_EQ(driver_.WriteFrame(&s), 1);
  EXPECT_EQ(driver_.WriteFrame(&s), 1);
  // Both identical writes count as frames, but only the first produces a picture.
  EXPECT_EQ(driver_.FramesWritten(), 2u);
  png_rgb_picture img = ReadPicture();
  EXPECT_EQ(driver_.PicturesWritten(), 1u);

  // The dot's size depends on the sign's width, so the picture is 10 by 7 dots of Dot(10) pixels
  // each. A lit monochrome pixel is amber (255,180,0) and an unlit one is dark grey (40,40,40).
  EXPECT_EQ(img.width, 10 * CSignPicture::Dot(10));
  EXPECT_EQ(img.height, 7 * CSignPicture::Dot(10));
  EXPECT_EQ(Dot(img, 2, 3), (std::vector<uint8_t>{255, 180, 0}));
  EXPECT_EQ(Dot(img, 3, 3), (std::vector<uint8_t>{40, 40, 40}));

  s.SetPixel(2, 3, 0);
  driver_.WriteFrame(&s);
  EXPECT_EQ(Dot(ReadPicture(), 2, 3), (std::vector<uint8_t>{40, 40, 40}));
  EXPECT_EQ(driver_.PicturesWritten(), 2u);
  // A new geometry forgets the frame: the same picture is drawn anew.
  driver_.Configure(7, 10, 21);
  driver_.WriteFrame(&s);
  driver_.FlushPicture();
  EXPECT_EQ(driver_.PicturesWritten(), 3u);
}

TEST_F(FrameKeepingTest, ColourSurfacesKeepTheirColours) {
  CSurface s;
  ASSERT_NE(s.Allocate(2, 3, 15), nullptr);
  // On a 15-bit surface, bits 0-4 are red, 5-9 green and 10-14 blue. A full five-bit field becomes
  // channel value 255.
  s.SetPixel(0, 0, 0x001F);  // red
  s.SetPixel(1, 0, 0x03E0);  // green
  s.SetPixel(2, 1, 0x7C00);  // blue
  driver_.WriteFrame(&s);
  png_rgb_picture img = ReadPicture();
  EXPECT_EQ(Dot(img, 0, 0), (std::vector<uint8_t>{255, 0, 0}));
  EXPECT_EQ(Dot(img, 1, 0), (std::vector<uint8_t>{0, 255, 0}));
  EXPECT_EQ(Dot(img, 2, 1), (std::vector<uint8_t>{0, 0, 255}));
  EXPECT_EQ(Dot(img, 0, 1), (std::vector<uint8_t>{40, 40, 40}));
}

TEST_F(FrameKeepingTest, UnwritablePictureIsReportedAndTheFrameKept) {
  driver_.SetPictureFile("/nonexistent-folder/sign.png");
  CSurface s;
  ASSERT_NE(s.Allocate(1, 1, 1), nullptr);
  s.SetPixel(0, 0, 1);
  // A picture that cannot be saved does not fail the frame write. The driver still keeps the
  // frame, here the single byte of a lit 1x1 monochrome surface.
  EXPECT_EQ(driver_.WriteFrame(&s), 1);
  driver_.FlushPicture();
  EXPECT_EQ(driver_.PicturesWritten(), 0u);
  EXPECT_EQ(driver_.FrameBytes(), std::vector<uint8_t>{1});
}

TEST_F(FrameKeepingTest, BrightnessNeverSwitchesTheSignOff) {
  // This driver caps output at 10 frames a second. Brightness is clamped to 1..255, so a request
  // of 0 still leaves the sign lit.
  EXPECT_EQ(driver_.GetMaxFrameRate(), 10u);
  driver_.SetBrightness(0);
  EXPECT_EQ(driver_.GetBrightness(), 1);
  driver_.SetBrightness(300);
  EXPECT_EQ(driver_.GetBrightness(), 255);
  driver_.SetBrightness(128);
  EXPECT_EQ(driver_.GetBrightness(), 128);
}

// ------------------------------------------------------ panel mirror

TEST(LcdDisplayDriver, BitmapOfTheSignsSize) {
  CLCDDisplayDriver lcd;
  EXPECT_EQ(lcd.GetMaxFrameRate(), 1u);
  EXPECT_EQ(lcd.Bitmap(), nullptr);
  EXPECT_EQ(lcd.Configure(3, 10, 0), 1);
  ASSERT_NE(lcd.Bitmap(), nullptr);
  // The panel bitmap holds one bit per pixel, with rows rounded up to whole bytes: 10 columns need
  // 10 bits, which is 2 bytes.
  EXPECT_EQ(lcd.BitmapRowBytes(), 2u);
  const uint8_t* first = lcd.Bitmap();
  EXPECT_EQ(lcd.Configure(3, 10, 0), 1);
  // Configuring the same geometry again reuses the existing bitmap instead of allocating a new
  // one.
  EXPECT_EQ(lcd.Bitmap(), first);

  CSurface s;
  ASSERT_NE(s.Allocate(3, 10, 1), nullptr);
  s.SetPixel(0, 0, 1);
  s.SetPixel(9, 2, 1);
  // RenderFrame is static and copies the surface into the given driver's bitmap. A coordinate
  // outside the 10x3 bitmap, such as (20,9), reads as unlit.
  CLCDDisplayDriver::RenderFrame(&lcd, &s);
  EXPECT_TRUE(lcd.BitmapPixel(0, 0));
  EXPECT_TRUE(lcd.BitmapPixel(9, 2));
  EXPECT_FALSE(lcd.BitmapPixel(1, 0));
  EXPECT_FALSE(lcd.BitmapPixel(20, 9));
  // A larger surface is cut to the bitmap.
  CSurface big;
  ASSERT_NE(big.Allocate(8, 40, 1), nullptr);
  big.Fill(1);
  CLCDDisplayDriver::RenderFrame(&lcd, &big);
  EXPECT_TRUE(lcd.BitmapPixel(15, 2));
  // On this driver, WriteFrame and ShowFrame return 0; the mirror is filled only through
  // RenderFrame. Configuring 0x0 still returns 1 but releases the bitmap.
  EXPECT_EQ(lcd.WriteFrame(&s), 0);
  EXPECT_EQ(lcd.ShowFrame(nullptr), 0);
  EXPECT_EQ(lcd.Configure(0, 0, 0), 1);
  EXPECT_EQ(lcd.Bitmap(), nullptr);
}

}  // namespace
