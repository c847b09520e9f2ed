// The bench's devices on the controller's other links, each as the running
// program has it (the records the bench writes at the start, the devices
// attached to the board), with the controller reacting: distribution boards
// in the power table, a partner controller's light level, a real-time data
// source's text, the CAN product board on the module line, and a power loss
// seen by the internal UPS and the low-power mode.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "frame/peripheral/peripheral.h"
#include "host/bench.h"
#include "peripherals/peripheral_task.h"
#include "tests/controller_fixture.h"

namespace {

// The bench the start configures the database for.
bench_config s_bench;

class BenchDevicesControllerTest : public controller_test {
 protected:
  // Starts the controller on the bench of this text (over a factory sign
  // and no panel unit), its clock on the kernel's ticks.
  void Start(const std::string& text) {
    std::string error;
    s_bench = bench_config();
    ASSERT_TRUE(bench_parse("sign factory\npanel off\n" + text, &s_bench, &error)) << error;
    g_startup_configure = [] { bench_configure(s_bench); };
    Boot([this] {
      monitor::monitor_config mon;
      mon.host_time = [] { return int64_t(1800000000) + tx_time_get() / 100; };
      // A restart would end the program: the thread asking for it stops.
      mon.restart_hook = [](monitor::restart_kind) { tx_thread_suspend(tx_thread_identify()); };
      monitor::reset(mon);
      devices_ = std::make_unique<bench_devices>(s_bench);
    });
    ASSERT_TRUE(RunUntil([] { return g_pPeripheralTask && g_pPeripheralTask->RunState() == CPeripheralTask::RUN_STARTED; }));
  }
  void TearDown() override {
    devices_.reset();
    g_startup_configure = nullptr;
    controller_test::TearDown();
  }
  static CPeripheral* Live(uint16_t type) {
    CPeripheral* p = nullptr;
    InThread([&] { p = g_pPeripheralTask->GetPeripheral(type); });
    return p;
  }
  static uint8_t State(uint16_t type) {
    CPeripheral* p = Live(type);
    return p ? p->m_byState : 0xFF;
  }
  static uint32_t Vol(db_object o) { return Db().GetValue(o.offset, o.width, Db().mib_v, 0); }
  static std::string VolText(db_object o) {
    uint32_t n = 0;
    const uint8_t* p = Db().GetString(o.offset, 4, Db().mib_v, &n);
    return p ? std::string(reinterpret_cast<const char*>(p), n) : std::string();
  }
  // Runs the controller until done, at most max_ticks. The devices on the
  // serial lines answer in real time: paced runs let a millisecond pass
  // with every tick.
  template <class F>
  static bool RunUntil(F done, uint32_t max_ticks = 6000, bool paced = false) {
    for (uint32_t t = 0; t < max_ticks; t += 10) {
      for (int k = 0; k < 10; ++k) {
        rtos::advance(1);
        if (paced) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (done()) return true;
    }
    return false;
  }

  trace_capture trace_;
  std::unique_ptr<bench_devices> devices_;
};

// A distribution board's supply shows in the power table in hundredths of
// a volt; three low readings in a row raise its failure and the power bit
// of the short error status.
TEST_F(BenchDevicesControllerTest, DistributionBoardsReportTheirSupply) {
  Start("can 0x42301 lvdb 245\ncan 0x42302 lvdb 180\n");
  EXPECT_EQ(Nv(nv::quorPeripheralID(0)), 680u);
  EXPECT_EQ(NvText(nv::quorPeripheralParameters(0)), "42301,0");
  EXPECT_EQ(Nv(nv::quorPeripheralID(1)), 681u);
  struct row {
    const char* board;
    uint32_t hundredths;
    const char* status;
  } rows[] = {{"POWER LVDB1", 2450, "POWER SUPPLY PASS"}, {"POWER LVDB2", 1800, "POWER SUPPLY FAIL"}};
  auto find = [](const char* board) {
    for (uint32_t r = 0; r < Vol(vol::dmsPowerNumRows); ++r)
      if (VolText(vol::dmsPowerDescription(r)) == board) return static_cast<int>(r);
    return -1;
  };
  ASSERT_TRUE(RunUntil([&] { return find("POWER LVDB2") >= 0 && VolText(vol::dmsPowerMfrStatus(find("POWER LVDB2"))) ==
                                                                   "POWER SUPPLY FAIL"; },
                       20000));
  for (const row& r : rows) {
    SCOPED_TRACE(r.board);
    const int at = find(r.board);
    ASSERT_GE(at, 0);
    EXPECT_EQ(Vol(vol::dmsPowerVoltage(at)), r.hundredths);
    EXPECT_EQ(VolText(vol::dmsPowerMfrStatus(at)), r.status);
  }
  EXPECT_EQ(State(680), PERIPHERAL_VALID);
  EXPECT_TRUE(Vol(vol::shortErrorStatus) & 0x4) << "a power error";
}

// The controller link: beside a primary partner the controller takes its
// light level; beside a secondary one it sends its own, which the bench
// reports once.
TEST_F(BenchDevicesControllerTest, APrimaryPartnersLightLevelIsTaken) {
  Start("partner primary 1200\n");
  EXPECT_EQ(Nv(nv::quorPeripheralID(0)), 793u);
  EXPECT_EQ(NvText(nv::quorPeripheralParameters(0)), "1");
  EXPECT_EQ(devices_->serve_devices(), "") << "a primary sends, and reports nothing";
  ASSERT_TRUE(RunUntil([&] {
    devices_->serve_devices();
    return Vol(vol::dmsIllumPhotocellLevelStatus) == 1200;
  }, 20000, true));
  EXPECT_EQ(State(793), PERIPHERAL_VALID);
}

TEST_F(BenchDevicesControllerTest, ASecondaryPartnerTakesTheControllersLightLevel) {
  Start("partner secondary\ncan 0x42001 light 700\n");
  std::string reports;
  ASSERT_TRUE(RunUntil([&] {
    reports += devices_->serve_devices();
    return !reports.empty();
  }, 20000));
  EXPECT_EQ(reports, "bench: the partner controller took light level 700\n");
  RunUntil([] { return false; }, 2000);
  EXPECT_EQ(devices_->serve_devices(), "") << "the same level again is not news";
}

// A real-time data source on AUX: its text is the controller's real-time
// data; a new text follows, and a silent source is a communication error.
TEST_F(BenchDevicesControllerTest, RealTimeDataFollowsTheSource) {
  Start("rtd TRAVEL TIME 12 MIN\n");
  EXPECT_EQ(Nv(nv::quorCommConfigProtocol(1)), 16u) << "AUX taken for the data";
  ASSERT_TRUE(RunUntil([] { return VolText(vol::quorRealTimeData) == "TRAVEL TIME 12 MIN"; }, 6000, true));
  EXPECT_EQ(State(760), PERIPHERAL_VALID);
  std::string error;
  ASSERT_TRUE(devices_->set_supplies("rtd NEXT EXIT CLOSED\n", &error)) << error;
  ASSERT_TRUE(RunUntil([] { return VolText(vol::quorRealTimeData) == "NEXT EXIT CLOSED"; }, 6000, true));
  ASSERT_TRUE(devices_->set_supplies("# the source unplugged\n", &error)) << error;
  EXPECT_TRUE(RunUntil([] { return State(760) == PERIPHERAL_COMM_ERROR; }, 12000));
}

// The CAN product board is the module line's distribution board: it is
// valid while the line answers, and a communication error (an attached
// device error) once ten configuration requests, 100 display steps apart,
// went unanswered.
TEST_F(BenchDevicesControllerTest, TheCanProductBoardFollowsTheModuleLine) {
  struct row {
    const char* bench;
    uint8_t state;
    uint32_t ticks;
  } rows[] = {{"modules on\n", PERIPHERAL_VALID, 20000}, {"modules off\n", PERIPHERAL_COMM_ERROR, 70000}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.bench);
    Start(r.bench);
    EXPECT_TRUE(RunUntil([&] { return State(610) == r.state; }, r.ticks)) << int(State(610));
    if (r.state == PERIPHERAL_COMM_ERROR) {
      EXPECT_TRUE(RunUntil([] { return (Vol(vol::shortErrorStatus) & 0x8) != 0; }, 3000));
    }
    TearDown();
  }
}

// Mains power lost and back within the brownout grace: the internal UPS
// reports the battery, the low-power mode shows the power-loss message and,
// once power is back, the recovery message; nothing shuts down.
TEST_F(BenchDevicesControllerTest, APowerLossAndReturnReachTheUpsAndTheLowPowerMode) {
  Start("power on\n");
  EXPECT_EQ(Nv(nv::quorPeripheralID(0)), 95u);
  // The blank message for the loss and for a short outage's recovery.
  const char blank[5] = {7, 0, 1, 0, 0};
  InThread([&] {
    for (db_object o : {nv::dmsPowerLossMessage, nv::dmsShortPowerRecoveryMessage})
      Db().SetString(o.offset, 4, blank, 5, Db().mib_nv, DB_NO_VALIDATE);
    Set(Db().mib_nv, nv::dmsShortPowerLossTime, 60);
  });
  ASSERT_TRUE(RunUntil([] { return State(95) == PERIPHERAL_VALID; }));
  std::string error;
  ASSERT_TRUE(devices_->set_supplies("power off\n", &error)) << error;
  ASSERT_TRUE(RunUntil([] { return Vol(vol::powerSource) == 7; }, 200)) << "on battery";
  EXPECT_EQ(Vol(vol::lineVolts), 0u);
  ASSERT_TRUE(RunUntil([] { return Vol(vol::activationSlotSourceMode(4)) == 13; }, 800)) << "the power-loss message";
  ASSERT_TRUE(devices_->set_supplies("power on\n", &error)) << error;
  ASSERT_TRUE(RunUntil([] { return Vol(vol::powerSource) == 4; }, 200));
  ASSERT_TRUE(RunUntil([] { return Vol(vol::activationSlotSourceMode(6)) == 10; }, 1500)) << "the recovery message";
  EXPECT_EQ(Vol(vol::activationSlotReason(6)), 2u) << "a short outage";
  EXPECT_NE(Nv(nv::dmsSWReset), 3u) << "no shutdown";
  EXPECT_EQ(board::epld().reg(0x30), 0u);
}

// Longer than the grace without a trap to send: the controller shuts
// itself down and cuts its battery (the shutdown pattern).
TEST_F(BenchDevicesControllerTest, APowerLossPastTheGraceShutsTheControllerDown) {
  Start("power off\n");
  ASSERT_TRUE(RunUntil([] { return Nv(nv::dmsSWReset) == 3; }, 3000)) << "a shutdown";
  EXPECT_TRUE(RunUntil([] { return monitor::restart_count() == 1; }, 1000));
  EXPECT_EQ(board::epld().reg(0x30), 0xAA);
}

}  // namespace
