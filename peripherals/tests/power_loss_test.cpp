// The internal UPS's power-loss decisions on the board's EPLD inputs, and
// the power mode's activation slots 4 and 6.
#include "board_host.h"
#include "board_io.h"
#include "display/codes/msg_codes.h"
#include "peripherals/devices/low_power_mode.h"
#include "peripherals/devices/ups_internal.h"
#include "peripherals/pl_factory.h"
#include "peripherals/pl_mediator.h"
#include "peripherals/tests/power_test_fixture.h"

namespace {

// Shared with the query lambda that SetUp installs. Tests set it false to keep a shutdown pending,
// and SetUp sets it back to true for each test.
bool g_trap_buffer_empty = true;

class InternalUpsTest : public PowerTest {
 protected:
  // The steps run in a fixed order. The inbox is resubscribed, the EPLD is reported ready and the
  // clock is set to now_, all before the UPS is created, so its first poll sees a known time and
  // only kWatched letters reach Events. dmsSWReset starts at 1: a completed shutdown leaves it at
  // 3, and a shutdown request (with it cleared to 0) leaves it at 2.
  void SetUp() override {
    PowerTest::SetUp();
    board::reset();
    // Clearing the subscription first leaves kWatched as the only ids received. This still holds
    // when a test calls SetUp again inside its body.
    inbox_->Unsubscribe();
    inbox_->Subscribe(kWatched);
    CUPS_Internal::SetEpldReadyQuery([]() -> uint32_t { return 1; });
    CUPS_Internal::SetTrapBufferEmptyQuery([] { return g_trap_buffer_empty; });
    g_trap_buffer_empty = true;
    g_file_save_pending = 0;
    SetNv(nv::dmsSWReset, 1);
    now_ = 1000000;
    Db().SetTimeValue(nv::globalTime.offset, 4, now_, Db().mib_nv, 0);
    pl_record record;
    record.slot = 65535;
    record.type_id = CUPS_Internal::TYPE_ID;
    record.class_code = CUPS_Internal::CLASS_CODE;
    // The record's slot is 65535, the value the factory test shows as a built-in's config slot.
    ups_.reset(static_cast<CUPS_Internal*>(CUPS_Internal::Create(record)));
  }
  void TearDown() override {
    // The UPS is destroyed before its two queries are cleared, and the queries are cleared so no
    // later test inherits these lambdas.
    ups_.reset();
    CUPS_Internal::SetEpldReadyQuery(nullptr);
    CUPS_Internal::SetTrapBufferEmptyQuery(nullptr);
    board::shutdown();
    PowerTest::TearDown();
  }
  void Inputs(uint8_t power, uint8_t control = 0) {
    // The power inputs are wired to the board, not written.
    board::epld().set_power_inputs(power);
    // The default control byte of 0 writes REG_CONTROL with no shutdown request bit.
    reg_write8(CUPS_Internal::REG_CONTROL, control);
  }
  // One poll a second of clock time (the clock advances unless stopped).
  void Seconds(int n, bool clock_runs = true) {
    // Each pass first advances globalTime by one (unless clock_runs is false) and then polls.
    // Seconds(11) thus moves the clock 11 seconds past now_. The stopped-clock row uses clock_runs
    // false to poll without time passing.
    InThread([&] {
      for (int i = 0; i < n; ++i) {
        if (clock_runs) Db().SetTimeValue(nv::globalTime.offset, 4, ++now_, Db().mib_nv, 0);
        ups_->Poll();
      }
    });
  }
  // Letters and the panel report codes, as "L<id>" / "R<code>".
  std::vector<std::string> Events() {
    std::vector<std::string> out;
    letter_s* l = nullptr;
    while (inbox_->Receive(&l)) {
      if (l->Id() == MSG_PERIPHERAL_REPORT)
        out.push_back("R" + std::to_string(l->LowHalf(0)));
      else
        out.push_back("L" + std::to_string(l->Id()));
      inbox_->Release(l);
    }
    return out;
  }
  // The trailing 0 ends the list that Subscribe reads.
  static constexpr uint32_t kWatched[] = {MSG_POWER_LOST,       MSG_POWER_RESTORED, MSG_POWER_SHUTDOWN,
                                          MSG_SHUTDOWN_REQUEST, MSG_PERIPHERAL_REPORT, 0};
  std::unique_ptr<CUPS_Internal> ups_;
  uint32_t now_ = 0;
};
// The namespace-scope definition gives the array storage when its address is taken, which C++
// requires before C++17 inline variables.
constexpr uint32_t InternalUpsTest::kWatched[];

TEST_F(InternalUpsTest, ShortLossThenRestoredWithoutShutdown) {
  // One poll after power goes absent, the source reads 7 and line volts 0. Five seconds on battery
  // stays inside the grace, so restoring power sends report 4 and letter 2 with no shutdown
  // letter, and the source returns to 4 with 120 volts.
  Inputs(CUPS_Internal::BIT_POWER_ABSENT);
  Seconds(1);
  EXPECT_EQ(V(vol::powerSource), 7u);
  EXPECT_EQ(V(vol::lineVolts), 0u);
  Seconds(4);
  Inputs(0);
  Seconds(1);
  EXPECT_EQ(Events(), (std::vector<std::string>{"R3", "L1", "R4", "L2"}));
  EXPECT_EQ(V(vol::powerSource), 4u);
  EXPECT_EQ(V(vol::lineVolts), 120u);
  EXPECT_EQ(ups_->State(), CUPS_Internal::STATE_MAINS);
}

TEST_F(InternalUpsTest, NoTrapPortsShutsDownRightAfterTheGrace) {
  // With traps disabled on ports 0 to 4, nothing holds the shutdown. Ten polls keep dmsSWReset at
  // 1, the eleventh sets it to 3, and letter 80 is the last letter sent.
  for (uint32_t p = 0; p < 5; ++p) SetNv(nv::quorCommConfigTraps(p), 0);
  Inputs(CUPS_Internal::BIT_POWER_ABSENT);
  Seconds(10);
  EXPECT_EQ(Nv(nv::dmsSWReset), 1u) << "still inside the brownout grace";
  Seconds(1);
  EXPECT_EQ(Nv(nv::dmsSWReset), 3u);
  const std::vector<std::string> e = Events();
  EXPECT_EQ(e.back(), "L80");
  EXPECT_TRUE(s_traps.empty());
}

TEST_F(InternalUpsTest, PendingTrapsHoldTheShutdownUntilTheBufferEmpties) {
  // Port 1 is enabled for traps, so the loss produces trap code 9. Because the buffer reads as not
  // empty, the UPS stays in STATE_SHUTDOWN_PENDING.
  SetNv(nv::quorCommConfigTraps(1), 1);
  SetNv(nv::quorTrapsGeneric, 0x40);
  SetNvText(nv::quorTrapsEnterpriseSpecific, std::string("\x80", 1));
  g_trap_buffer_empty = false;
  Inputs(CUPS_Internal::BIT_POWER_ABSENT);
  Seconds(11);
  EXPECT_EQ(TrapCodes(), std::vector<uint32_t>{9});
  EXPECT_EQ(ups_->State(), CUPS_Internal::STATE_SHUTDOWN_PENDING);
  // Discards the letters of the loss itself, so the check that follows sees only what the three
  // pending polls send, which is nothing.
  Events();
  Seconds(3);
  EXPECT_TRUE(Events().empty());
  g_trap_buffer_empty = true;
  // The first poll after the buffer reads empty sends letter 80 and sets dmsSWReset to 3.
  Seconds(1);
  EXPECT_EQ(Events(), std::vector<std::string>{"L80"});
  EXPECT_EQ(Nv(nv::dmsSWReset), 3u);
}

TEST_F(InternalUpsTest, RestoredWhileShutdownPendingSendsTrap10AndNoShutdown) {
  SetNv(nv::quorCommConfigTraps(0), 1);
  g_trap_buffer_empty = false;
  Inputs(CUPS_Internal::BIT_POWER_ABSENT);
  Seconds(11);
  ASSERT_EQ(ups_->State(), CUPS_Internal::STATE_SHUTDOWN_PENDING);
  Events();
  // Restoring power while the shutdown is pending sends trap 10 and the normal restore pair (R4,
  // L2). Letter 80 is never sent, and the state goes back to STATE_MAINS.
  Inputs(0);
  Seconds(1);
  EXPECT_EQ(TrapCodes(), std::vector<uint32_t>{10});
  EXPECT_EQ(Events(), (std::vector<std::string>{"R4", "L2"}));
  EXPECT_EQ(ups_->State(), CUPS_Internal::STATE_MAINS);
}

TEST_F(InternalUpsTest, PendingShutdownOnLowBatteryTimeoutOrStoppedClock) {
  struct row {
    const char* what;
    int extra_seconds;
    bool clock_runs;
    uint8_t power;
  };
  // The rows, traced after the 11 polls that reach the pending state: adding the battery-low bit
  // ends it in 1 poll; plain loss ends it after 1800 more polls of running clock; and 21 polls
  // with globalTime frozen end it too. Each row expects its reason text in the trace.
  const row rows[] = {{"Battery Low Shutdown", 1, true, CUPS_Internal::BIT_POWER_ABSENT | CUPS_Internal::BIT_BATTERY_LOW},
                      {"30 Minute Timeout Shutdown", 1800, true, CUPS_Internal::BIT_POWER_ABSENT},
                      {"Clock Stopped Shutdown", 21, false, CUPS_Internal::BIT_POWER_ABSENT}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // TearDown then SetUp gives each row a fresh UPS, clock and inbox. The fixture's own TearDown
    // still runs after the last row.
    TearDown();
    SetUp();
    SetNv(nv::quorCommConfigTraps(0), 1);
    g_trap_buffer_empty = false;
    Inputs(CUPS_Internal::BIT_POWER_ABSENT);
    Seconds(11);
    ASSERT_EQ(ups_->State(), CUPS_Internal::STATE_SHUTDOWN_PENDING);
    Inputs(r.power);
    // Tracing is raised only around the extra polls, so the capture holds the shutdown reason, and
    // it is lowered again before the next row.
    trace_set_level(1);
    trace_capture capture;
    Seconds(r.extra_seconds, r.clock_runs);
    trace_set_level(0);
    EXPECT_TRUE(capture.contains(r.what)) << capture.text().substr(0, 300);
    EXPECT_EQ(Nv(nv::dmsSWReset), 3u);
  }
}

TEST_F(InternalUpsTest, ShutdownRequestAndBatteryLowReports) {
  // A shutdown request with power absent sends letter 81 once across three polls and sets
  // dmsSWReset to 2. No loss letter is sent.
  Inputs(CUPS_Internal::BIT_POWER_ABSENT, CUPS_Internal::BIT_SHUTDOWN_REQUEST);
  SetNv(nv::dmsSWReset, 0);
  Seconds(3);
  EXPECT_EQ(Events(), std::vector<std::string>{"L81"}) << "once, and power does not count as lost";
  EXPECT_EQ(Nv(nv::dmsSWReset), 2u);

  // Battery-low toggles while on mains report 2 when the bit is set and 3 when it clears, and the
  // state stays STATE_MAINS.
  Inputs(CUPS_Internal::BIT_BATTERY_LOW);
  Seconds(2);
  Inputs(0);
  Seconds(1);
  Inputs(CUPS_Internal::BIT_BATTERY_LOW);
  Seconds(1);
  EXPECT_EQ(Events(), (std::vector<std::string>{"R2", "R3", "R2"}));
  EXPECT_EQ(ups_->State(), CUPS_Internal::STATE_MAINS);
}

TEST_F(InternalUpsTest, InputsCountAsInactiveWhileTheEpldIsNotReady) {
  // An EPLD query returning 0 makes the inputs count as inactive, so three polls with power absent
  // produce no letters or reports.
  CUPS_Internal::SetEpldReadyQuery([]() -> uint32_t { return 0; });
  Inputs(CUPS_Internal::BIT_POWER_ABSENT);
  Seconds(3);
  EXPECT_TRUE(Events().empty());
}

// ------------------------------------------------------------ power mode

class PowerModeTest : public PowerTest {
 protected:
  void SetUp() override {
    PowerTest::SetUp();
    // The source starts at mains (4). The tests read the other values as follows. A backup
    // duration of 2 keeps the loss message for 120 polls of one second. Against a short-loss time
    // of 30, a 20-poll outage recovers as short and a 128-poll outage as long.
    SetV(vol::powerSource, 4);
    SetNv(nv::quorLowPowerDuration, 2);
    SetNv(nv::dmsShortPowerLossTime, 30);
    SetId(nv::dmsPowerLossMessage, 3, 5, 0x1234);
    SetId(nv::dmsShortPowerRecoveryMessage, 3, 6, 0x1111);
    SetId(nv::dmsLongPowerRecoveryMessage, 3, 7, 0x2222);
    pl_record record;
    record.slot = 65535;
    record.type_id = CLowPowerMode::TYPE_ID;
    record.class_code = CLowPowerMode::CLASS_CODE;
    mode_.reset(static_cast<CLowPowerMode*>(CLowPowerMode::Create(record)));
  }
  void TearDown() override {
    mode_.reset();
    PowerTest::TearDown();
  }
  // Writes five bytes: the type, then the number and the CRC, each high byte first. For example,
  // (3, 5, 0x1234) stores 03 00 05 12 34.
  void SetId(db_object o, uint8_t type, uint16_t number, uint16_t crc) {
    const uint8_t b[5] = {type, static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number),
                          static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
    SetNvText(o, std::string(reinterpret_cast<const char*>(b), 5));
  }
  // n polls, one a second, on battery or mains.
  void Polls(int n, bool battery) {
    // The power source is set once, before the polls. Each poll advances globalTime by one second
    // before mode_ polls.
    SetV(vol::powerSource, battery ? 7 : 4);
    for (int i = 0; i < n; ++i) {
      Db().SetTimeValue(nv::globalTime.offset, 4, ++now_, Db().mib_nv, 0);
      mode_->Poll();
    }
  }
  CMsgActivationCode Slot(uint32_t s) {
    CMsgActivationCode code;
    uint32_t n = 0;
    const uint8_t* p = Db().GetString(vol::activationSlotCode(s).offset, 4, Db().mib_v, &n);
    code.Decode(p, n);
    return code;
  }
  // A slot counts as empty when its string is null, has no bytes, or holds only zero bytes.
  bool SlotEmpty(uint32_t s) {
    uint32_t n = 0;
    const uint8_t* p = Db().GetString(vol::activationSlotCode(s).offset, 4, Db().mib_v, &n);
    for (uint32_t i = 0; p && i < n; ++i)
      if (p[i]) return false;
    return true;
  }
  std::unique_ptr<CLowPowerMode> mode_;
  uint32_t now_ = 1000000;
};

TEST_F(PowerModeTest, LossMessageThenBlankThenLongRecovery) {
  // Six battery polls leave slot 4 empty. The seventh activates loss message 5 with duration
  // 65535, priority 255, source mode 13 and reason 2, and sets the display mode from 4 to 1.
  EXPECT_EQ(V(vol::quorPowerModeStatus), 2u);
  SetNv(nv::quorDisplayMode, 4);
  Polls(6, true);
  EXPECT_TRUE(SlotEmpty(4));
  Polls(1, true);
  CMsgActivationCode loss = Slot(4);
  EXPECT_EQ(loss.m_wMessageNumber, 5);
  EXPECT_EQ(loss.m_wCRC, 0x1234);
  EXPECT_EQ(loss.m_wDuration, 65535);
  EXPECT_EQ(loss.m_byPriority, 255);
  EXPECT_EQ(V(vol::activationSlotSourceMode(4)), 13u);
  EXPECT_EQ(V(vol::activationSlotReason(4)), 2u);
  EXPECT_EQ(Nv(nv::quorDisplayMode), 1u) << "the test pattern ends";

  Polls(120, true);
  EXPECT_EQ(Slot(4).m_wMessageNumber, 5) << "two minutes of backup time";
  Polls(1, true);  // the 121st poll blanks
  EXPECT_EQ(Slot(4).m_byMemoryType, 7);
  EXPECT_EQ(Slot(4).m_wMessageNumber, 1);

  // Seven mains polls keep slot 4. The eighth clears it and writes long recovery message 7 into
  // slot 6, with source mode 10 and reason 7.
  Polls(7, false);
  EXPECT_FALSE(SlotEmpty(4));
  Polls(1, false);
  EXPECT_TRUE(SlotEmpty(4));
  EXPECT_EQ(Slot(6).m_wMessageNumber, 7) << "an outage of minutes is long";
  EXPECT_EQ(V(vol::activationSlotSourceMode(6)), 10u);
  EXPECT_EQ(V(vol::activationSlotReason(6)), 7u);
  EXPECT_EQ(mode_->Mode(), CLowPowerMode::MODE_NORMAL);
}

TEST_F(PowerModeTest, ShortOutageGivesTheShortRecovery) {
  // The loss message activates on the seventh battery poll. The eighth mains poll then writes
  // short recovery message 6 with reason 2.
  Polls(20, true);
  Polls(8, false);
  EXPECT_EQ(Slot(6).m_wMessageNumber, 6);
  EXPECT_EQ(V(vol::activationSlotReason(6)), 2u);
}

TEST_F(PowerModeTest, FivePollsOfBatteryActivateNothing) {
  // Five battery polls fall short of the seven that activate the loss message. The twenty mains
  // polls after them write no recovery message either.
  Polls(5, true);
  Polls(20, false);
  EXPECT_TRUE(SlotEmpty(4));
  EXPECT_TRUE(SlotEmpty(6));
}

TEST_F(PowerModeTest, BackupTimeNeverKeepsTheMessageAndZeroBlanksAtOnce) {
  Polls(7, true);
  EXPECT_EQ(Slot(4).m_wMessageNumber, 5);

  // Changing the duration after activation still applies. With 65535 the message stays through 300
  // more polls, and with 0 the first poll after activation blanks it (memory type 7, message 1).
  SetNv(nv::quorLowPowerDuration, 65535);
  Polls(300, true);
  EXPECT_EQ(Slot(4).m_wMessageNumber, 5) << "never";

  TearDown();
  SetUp();
  SetNv(nv::quorLowPowerDuration, 0);
  Polls(7, true);
  EXPECT_EQ(Slot(4).m_wMessageNumber, 5);
  Polls(1, true);
  EXPECT_EQ(Slot(4).m_byMemoryType, 7) << "no backup time: the next poll blanks";
  EXPECT_EQ(Slot(4).m_wMessageNumber, 1);
  Polls(300, true);
  EXPECT_EQ(Slot(4).m_byMemoryType, 7) << "and it stays blank";
}

TEST_F(PowerModeTest, NoLossMessageStillRecovers) {
  // Three bytes stand where SetId writes five, so slot 4 stays empty. The eighth mains poll still
  // writes short recovery message 6.
  SetNvText(nv::dmsPowerLossMessage, "abc");
  Polls(10, true);
  EXPECT_TRUE(SlotEmpty(4));
  Polls(8, false);
  EXPECT_EQ(Slot(6).m_wMessageNumber, 6);
}

TEST_F(PowerModeTest, FlickerDuringRecoveryKeepsTheFirstLossTime) {
  Polls(10, true);
  // Three mains polls are under the eight that recover, and one battery poll returns the mode to
  // MODE_LOSS_DEBOUNCE.
  Polls(3, false);
  Polls(1, true);  // back to the loss debounce, the loss time kept
  EXPECT_EQ(mode_->Mode(), CLowPowerMode::MODE_LOSS_DEBOUNCE);
  Polls(40, true);
  Polls(8, false);
  EXPECT_EQ(Slot(6).m_wMessageNumber, 7) << "the outage counts from the first loss";
}

TEST_F(PowerModeTest, DestroyingClearsSlot4) {
  // Destroying the mode after slot 4 is filled empties the slot and sets the power mode status to
  // 3.
  Polls(8, true);
  ASSERT_FALSE(SlotEmpty(4));
  mode_.reset();
  EXPECT_TRUE(SlotEmpty(4));
  EXPECT_EQ(V(vol::quorPowerModeStatus), 3u);
}

// At a second start the live list is dropped while the database still holds
// the old kernel's rows: the mode must leave them alone.
TEST_F(PowerModeTest, AbandonedAtASecondStartLeavesTheOldRowsAlone) {
  // mode_ has filled slot 4 first. The mediator then opens, creates its own CLowPowerMode and
  // abandons it, all inside the thread. Afterwards the mediator counts 0, slot 4 keeps its code
  // and the status stays 2.
  Polls(8, true);
  ASSERT_FALSE(SlotEmpty(4));
  pl_factory factory;
  peripheral_register_factories(&factory);
  pl_mediator mediator;
  InThread([&] {
    ASSERT_EQ(mediator.Open(&factory, &mediator), 1);
    ASSERT_EQ(mediator.Create(CLowPowerMode::TYPE_ID, nullptr), 1);
    mediator.Abandon();
  });
  EXPECT_EQ(mediator.Count(), 0u);
  EXPECT_FALSE(SlotEmpty(4));
  EXPECT_EQ(V(vol::quorPowerModeStatus), 2u);
}

}  // namespace
