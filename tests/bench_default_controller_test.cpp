// The default bench (no bench.conf) around the controller started
// in-process on the manual clock: its sign's size in millimetres, and a
// controller that stays free of errors for two minutes and through a pixel
// test of a running message.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "frame/peripheral/peripheral.h"
#include "host/bench.h"
#include "peripherals/peripheral_task.h"
#include "tests/controller_fixture.h"

namespace {

constexpr uint32_t kTicksPerSecond = 100;

class DefaultBenchTest : public controller_test {
 protected:
  void SetUp() override {
    // As the program starts it: the bench's records before the tasks read
    // them, its devices on the board before the controller talks to them.
    g_startup_configure = [] { bench_configure(bench_config()); };
    Boot([&] { devices_ = std::make_unique<bench_devices>(bench_config()); });
  }
  void TearDown() override {
    devices_.reset();
    controller_test::TearDown();
    g_startup_configure = nullptr;
  }
  static uint32_t Vol(db_object o) { return Db().GetValue(o.offset, o.width, Db().mib_v, 0); }
  template <class F>
  static bool RunUntil(F done, uint32_t max_ticks) {
    for (uint32_t t = 0; t < max_ticks; t += 10) {
      rtos::advance(10);
      if (done()) return true;
    }
    return false;
  }
  // The console lines that report a fault.
  std::vector<std::string> ErrorLines() const {
    std::vector<std::string> out;
    std::istringstream lines(trace_.text());
    for (std::string line; std::getline(lines, line);)
      for (const char* word : {"ERROR", "Error", "error", "No Such Name", "comm lost", "COMM"})
        if (line.find(word) != std::string::npos) {
          out.push_back(line);
          break;
        }
    return out;
  }

  trace_capture trace_;
  std::unique_ptr<bench_devices> devices_;
};

TEST_F(DefaultBenchTest, TheSignsSizeFollowsTheBenchsSignLine) {
  ASSERT_TRUE(RunUntil([] { return g_pPeripheralTask && g_pPeripheralTask->RunState() == CPeripheralTask::RUN_STARTED; },
                       30 * kTicksPerSecond));
  struct Case {
    const char* sign;  // the bench's sign line
    uint32_t height, width, h_border, v_border;  // millimetres
  } cases[] = {
      // A full matrix at the stored 66 mm pitch, borders of 305 mm.
      {"sign 97 32 112", 66 * 32 + 2 * 305, 66 * 112 + 2 * 305, 305, 305},
      {"sign 97 48 160", 66 * 48 + 2 * 305, 66 * 160 + 2 * 305, 305, 305},
      {"sign 21 14 50", 66 * 14 + 2 * 305, 66 * 50 + 2 * 305, 305, 305},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sign);
    bench_config config;
    std::string error;
    ASSERT_TRUE(bench_parse(c.sign, &config, &error)) << error;
    InThread([&] { bench_configure(config); });
    EXPECT_EQ(Nv(nv::dmsSignHeight), c.height);
    EXPECT_EQ(Nv(nv::dmsSignWidth), c.width);
    EXPECT_EQ(Nv(nv::dmsHorizontalBorder), c.h_border);
    EXPECT_EQ(Nv(nv::dmsVerticalBorder), c.v_border);
  }
  // A state folder whose sign was set up before the size was kept: the
  // next start brings the size in line.
  InThread([] { Set(Db().mib_nv, nv::dmsSignHeight, 1072); });
  InThread([] { bench_configure(bench_config()); });
  EXPECT_EQ(Nv(nv::dmsSignHeight), 66u * 32 + 2 * 305);
  // The factory bench keeps the stored sign and its stored size.
  bench_config factory;
  factory.factory_sign = true;
  InThread([] { Set(Db().mib_nv, nv::dmsSignHeight, 1072); });
  InThread([&] { bench_configure(factory); });
  EXPECT_EQ(Nv(nv::dmsSignHeight), 1072u);
}

TEST_F(DefaultBenchTest, TheControllerStaysFreeOfErrorsThroughAPixelTest) {
  // Two minutes after the start: nothing attached reports an error.
  for (uint32_t s = 0; s < 120; ++s) {
    rtos::advance(kTicksPerSecond);
    ASSERT_EQ(Vol(vol::shortErrorStatus), 0u) << "after " << s + 1 << " s";
  }
  // The product board's own I/O answers.
  CPeripheral* io = nullptr;
  InThread([&] { io = g_pPeripheralTask->GetPeripheral(50); });
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->m_byState, PERIPHERAL_VALID);

  // A three-line message runs, as the README has it.
  const std::string text = "FIRST LINE[nl]SECOND LINE[nl]THIRD LINE";
  InThread([&] { StoreChangeable1(text); });
  ASSERT_TRUE(RunUntil([] { return Nv(nv::dmsMessageStatus(0)) == 4; }, 5 * kTicksPerSecond));
  RequestChangeable1(0xFFFF, 255);
  ASSERT_TRUE(RunUntil([&] { return NvText(nv::currentBufferMultiString) == text; }, 5 * kTicksPerSecond));
  EXPECT_EQ(Nv(nv::dmsActivateMsgError), 2u);

  // The pixel test, as a manager starts it, runs to its end.
  InThread([] { Set(Db().mib_v, vol::pixelTestActivation, 3, DB_NOTIFY); });
  ASSERT_TRUE(RunUntil([] { return Vol(vol::pixelTestActivation) == 2; }, 60 * kTicksPerSecond));
  rtos::advance(10 * kTicksPerSecond);
  EXPECT_EQ(Vol(vol::shortErrorStatus), 0u);
  EXPECT_EQ(Vol(vol::dmsPixelFailureTestRows), 0u);
  // The message is on the sign again.
  EXPECT_NE(g_pDisplay->m_dwDisplayState, static_cast<uint32_t>(CDisplay::STATE_BLANK));
  EXPECT_EQ(NvText(nv::currentBufferMultiString), text);
  EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

}  // namespace
