// The sign's face from end to end, in the whole controller started
// in-process on the manual clock: a stored message is activated through the
// agent's central path, the display task renders it, the sign's driver
// converts the frame to the display FPGA's layout and sends it by DMA, the
// board's display hardware decodes it back into pixels, and the picture in
// the state folder shows those pixels. The picture must show what was
// rendered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/driver/q5_display_driver.h"
#include "display/driver/sign_picture.h"
#include "display/render/render.h"
#include "display/tests/png_read.h"
#include "host/host.h"
#include "tests/controller_fixture.h"

namespace {

using Rows = std::vector<std::string>;

class SignPictureTest : public picture_controller_test {
 protected:
  void SetUp() override { BootWithPicture("sign_picture_e2e"); }

  // The frame the display task rendered.
  static Rows Rendered() {
    const CSurface& s = g_render.Surface();
    Rows rows;
    for (uint32_t y = 0; y < s.Height(); ++y) {
      std::string r;
      for (uint32_t x = 0; x < s.Width(); ++x) r += s.GetPixel(x, y) ? '#' : '.';
      rows.push_back(r);
    }
    return rows;
  }

  // A sign of 7 x 30 pixels, and the built-in 7 x 5 font as font 1, shows
  // changeable message 1 activated by central.
  void ShowMessage(const std::string& text) {
    InThread([&] { ConfigureSmallSign(); });
    DisplaySteps(1);
    ASSERT_TRUE(ShowChangeable1(text));
  }

  // The boot's lines, kept off the console's slow serial line.
  trace_capture trace_;
};

TEST_F(SignPictureTest, ActivatedMessageIsWhatThePictureShows) {
  FirstDisplayStep();
  // The running controller drives the sign through its own driver, whose
  // EPLD runs the image of the module type.
  ASSERT_EQ(g_pDisplay->SignDriver(), &g_q5_display_driver);
  EXPECT_EQ(board::epld_config().part_number(), "PX2214087");
  EXPECT_EQ(CQ5DisplayDriver::EpldReady(), 1);
  ShowMessage("HELLO");

  const Rows hello = {
      "#...#.#####.#.....#......###..",
      "#...#.#.....#.....#.....#...#.",
      "#...#.#.....#.....#.....#...#.",
      "#####.####..#.....#.....#...#.",
      "#...#.#.....#.....#.....#...#.",
      "#...#.#.....#.....#.....#...#.",
      "#...#.#####.#####.#####..###..",
  };
  EXPECT_EQ(Rendered(), hello);
  EXPECT_EQ(Picture(), Rendered());
  // The display hardware took the frames in the layout of its image.
  const board::display_face face = board::display_output().face();
  EXPECT_EQ(face.layout, 7);
  EXPECT_EQ(face.width, 30u);
  EXPECT_EQ(board::display_output().bad_frames(), 0u);
  EXPECT_GE(host_sign_picture().PicturesWritten(), 2u) << "the blank sign, then the message";
}

// The picture shows the sign as bright as the display hardware drives it,
// and a small sign large enough to read.
TEST_F(SignPictureTest, ThePictureShowsTheBrightnessTheSignRunsAt) {
  FirstDisplayStep();
  ShowMessage("HELLO");
  const std::string file = (folder_ / HOST_SIGN_PICTURE).string();
  auto lit_dot = [&] {
    host_sign_picture().Flush();
    png_rgb_picture p;
    EXPECT_TRUE(png_read_file(file, &p));
    EXPECT_GE(p.width, CSignPicture::MIN_WIDTH) << "a 30-pixel sign drawn large enough to read";
    EXPECT_EQ(p.width % 30, 0u);
    const uint8_t* c = p.at(0, 0);  // the H's top left
    return sign_rgb_s{c[0], c[1], c[2]};
  };
  const sign_rgb_s amber = sign_pixel_colour(1, false, 1);
  std::vector<sign_rgb_s> seen;
  for (int percent : {1, 10, 100}) {
    SCOPED_TRACE(percent);
    const int level = 255 * percent / 100;
    // Central sets the level by hand.
    InThread([&] {
      Set(Db().mib_nv, nv::dmsIllumControl, 5, DB_NOTIFY);
      Set(Db().mib_nv, nv::dmsIllumManLevel, static_cast<uint32_t>(level), DB_NOTIFY);
    });
    DisplaySteps(4);
    ASSERT_EQ(board::display_output().brightness(), level);
    seen.push_back(lit_dot());
    EXPECT_EQ(seen.back(), sign_lit_colour(amber, static_cast<uint8_t>(level)));
    EXPECT_NE(seen.back(), SIGN_DARK) << "a lit dot, however dim";
  }
  EXPECT_LT(seen[0].r, seen[1].r);
  EXPECT_LT(seen[1].r, seen[2].r);
  EXPECT_EQ(seen[2], amber);
  EXPECT_EQ(Picture()[0], "#...#.#####.#.....#......###..");
}

}  // namespace
