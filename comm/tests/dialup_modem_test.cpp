// The dial-up modem on the MODEM port against a simulated Hayes modem: its
// initialisation and auto-answer, the caller's number, the hang-up after
// five minutes without SNMP, the callback that dials central when traps
// wait, and a PPP session over an answered call that carries SNMP. The
// tests play the remote party on the modem's telephone side; the clock is
// the manual one.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "comm/modem/modem.h"
#include "comm/modem/modem_driver.h"
#include "comm/ppp/ppp_module.h"
#include "comm/tests/endpoints_fixture.h"
#include "comm/tests/ppp_fixture.h"
#include "database/defaults.h"
#include "frame/board/board_control.h"
#include "frame/board/interrupt.h"
#include "frame/timer/timer_scheduler.h"
#include "ntcip/snmp/agent/request.h"
#include "sim/modem/hayes_modem.h"

namespace {

using namespace ct;
using pt::frame;

constexpr uint32_t kModemIndex = 2;  // the MODEM port's row of the port settings

// Each test builds a dial-up modem peripheral on the MODEM port, with a simulated Hayes modem
// wired to the board's serial line. The tests act as the telephone party and step the controller
// by polling it.
class DialupModemTest : public EndpointsTest {
 protected:
  void BeforeEndpoints() override {
    {
      rtos::cpu_scope s;
      interrupt_power_on();
      board_control_power_on();
      timer_scheduler_tx_rtos::Instance();
    }
    {
      rtos::cpu_scope s;
      defaults_global_nv(*db_, 0);
      defaults_mib2_nv(*db_, 0);
      defaults_mib2_v(*db_);
    }
    ppp_module_install();
    // Protocol 4 on the MODEM row is one that CModem accepts; OtherPortsAndProtocolsAreRefused
    // swaps in 9 to provoke the error.
    SetNv(nv::quorCommConfigProtocol(kModemIndex), 4);
  }
  void SetUp() override {
    EndpointsTest::SetUp();
    trace_set_level(1);
    {
      // The port keeps its speed across starts: open it on this board.
      rtos::cpu_scope s;
      CSerialDriver* port = CNTCIP::PortDriver(COMM_PORT_MODEM);
      ASSERT_NE(nullptr, port);
      // 1 is the result the driver returns on success; the other arguments are passed as given.
      ASSERT_EQ(1u, port->Open(3, 9600, 8, 0x1021, 0, 2000));
      // So do its rings: what an earlier test queued for a silent modem
      // is no part of this one.
      port->Flush();
    }
    {
      rtos::cpu_scope s;
      db_->SetString(nv::chapSecret.offset, 4, pt::kSecret.data(), static_cast<uint32_t>(pt::kSecret.size()),
                     db_->mib_nv, DB_NO_VALIDATE);
    }
    // The simulated modem is attached to the serial port before the peripheral exists, so the
    // first poll's init string reaches it.
    modem_.connect_line(&board::serial(COMM_PORT_MODEM));
    // The parameter text starts with the port number. 3 is the MODEM port; 1 is refused as the
    // console in OtherPortsAndProtocolsAreRefused.
    Create(CModem::TYPE_INTERNAL, "3");
    ASSERT_NE(nullptr, peripheral_);
  }
  void TearDown() override {
    // Destroyed on the controller thread, where it was created, before the endpoints are torn
    // down.
    InThread([&] { peripheral_.reset(); });
    trace_set_level(0);
    // A global that the SNMP path sets. Clearing it stops one test's request from keeping the next
    // test's call up.
    g_modem_snmp_activity = 0;
    EndpointsTest::TearDown();
    // Undoes the Instance made in BeforeEndpoints, so each test gets a fresh scheduler.
    timer_scheduler_tx_rtos::DestroyInstance();
  }

  void Create(uint16_t type, const char* parameters) {
    InThread([&] {
      // Drops any earlier peripheral first. CModem::Create may return null, which the refusal test
      // checks.
      peripheral_.reset();
      pl_record record;
      record.type_id = type;
      record.class_code = CModem::CLASS_CODE;
      record.parameters = parameters;
      peripheral_.reset(static_cast<CModem*>(CModem::Create(record)));
    });
  }
  // A static cast, used only after Create has succeeded with a modem type.
  CModemDriver_Dialup* Driver() { return static_cast<CModemDriver_Dialup*>(peripheral_->Driver()); }

  // Bytes both ways between the controller and the modem until quiet.
  void Pump() {
    // At most eight rounds. The loop stops once the modem gives no bytes, but not before round 2,
    // so at least three rounds run and an answer to a controller write has time to come back.
    for (int round = 0; round < 8; ++round) {
      rtos::settle();
      const size_t in = modem_.pump();
      rtos::settle();
      if (!in && round > 1) break;
    }
  }
  void Poll(int n = 1) {
    for (int i = 0; i < n; ++i) {
      // Each poll runs on the controller thread and is then pumped, so a command the poll wrote is
      // answered before the next poll.
      InThread([&] { peripheral_->Poll(); });
      Pump();
    }
  }
  // Initialised and answering on the second ring.
  void Ready() {
    // Two polls: the first sends the init string and the second reads its answer, as
    // InitialisesAndAnswersOnTheSecondRing traces.
    Poll(2);
    ASSERT_TRUE(Driver()->IsReady());
  }
  void Answer(const std::string& number = "5551234") {
    modem_.incoming_call(number);
    // Two rings for S0=2 auto-answer. Each ring is pumped and then polled so that the controller
    // sees it.
    for (int r = 0; r < 2; ++r) {
      modem_.ring();
      Pump();
      Poll();
    }
    ASSERT_TRUE(modem_.online());
  }
  std::string NvText(db_object o) {
    rtos::cpu_scope s;
    uint32_t length = 0;
    const uint8_t* text = db_->GetString(o.offset, o.width, db_->mib_nv, &length);
    // A null text reads as the empty string.
    return text ? std::string(reinterpret_cast<const char*>(text), length) : std::string();
  }
  size_t Count(const std::string& command) {
    size_t n = 0;
    // Counts exact matches only, so a longer command that contains ATH0 is not counted.
    for (const std::string& c : modem_.commands()) n += c == command;
    return n;
  }

  // ---- the remote party's PPP
  std::vector<frame> Exchange(const std::string& bytes) {
    modem_.peer_send(bytes);
    return Collect();
  }
  std::vector<frame> Collect() {
    std::string wire;
    // Always eight rounds, gathering what the remote side received. The whole text is kept in
    // last_wire_ for the hex dumps in failure messages.
    for (int round = 0; round < 8; ++round) {
      Pump();
      wire += modem_.peer_take();
    }
    last_wire_ = wire;
    return pt::Parse(wire);
  }
  static const frame* Find(const std::vector<frame>& frames, uint16_t protocol, int code) {
    // The first frame with that protocol and code, or null when there is none.
    for (const frame& f : frames)
      if (f.protocol == protocol && pt::Code(f) == code) return &f;
    return nullptr;
  }
  // LCP both ways, CHAP when asked, IPCP both ways.
  void BringUpPpp() {
    using namespace pt;
    // Opens with an LCP Configure-Request (code 1, identifier 1) that carries one option of type
    // 2, length 6, with a value of zero.
    auto frames = Exchange(Frame(PPP_PROTOCOL_LCP, Packet(1, 1, Bytes({0x02, 0x06, 0, 0, 0, 0}))));
    std::vector<frame> seen = frames;
    // The link's own request may wait for its restart timer.
    for (int wait = 0; wait < 10 && !Find(seen, PPP_PROTOCOL_LCP, 1); ++wait) {
      rtos::advance(100);
      seen = Collect();
    }
    const frame* request = Find(seen, PPP_PROTOCOL_LCP, 1);
    ASSERT_NE(nullptr, request) << "no Configure-Request";
    // Acknowledges it by echoing its identifier and data unchanged, as a Configure-Ack must.
    frames = Exchange(Frame(PPP_PROTOCOL_LCP, Packet(2, Id(*request), Data(*request))));
    // CHAP runs only if the controller sent a Challenge; a Success (code 3) must then follow the
    // Response.
    if (const frame* challenge = Find(frames, PPP_PROTOCOL_CHAP, 1)) {
      frames = Exchange(Frame(PPP_PROTOCOL_CHAP, PppTest_Response(*challenge)));
      ASSERT_NE(nullptr, Find(frames, PPP_PROTOCOL_CHAP, 3)) << "no Success";
    }
    // An IPCP Configure-Request with option 3, the IP address 10.0.0.9.
    frames = Exchange(Frame(PPP_PROTOCOL_IPCP, Packet(1, 1, Bytes({3, 6, 10, 0, 0, 9}))));
    const frame* ipcp = Find(frames, PPP_PROTOCOL_IPCP, 1);
    ASSERT_NE(nullptr, ipcp) << "no IPCP Configure-Request";
    Exchange(Frame(PPP_PROTOCOL_IPCP, Packet(2, Id(*ipcp), Data(*ipcp))));
    // The session counts as up only when IPCP on the modem's PPP link reports opened.
    ASSERT_EQ(PPP_OPENED, ppp_find("modem_ppp")->ipcp_state);
  }
  // Builds a CHAP Response: code 2, the challenge's identifier, a two-byte length, value size 16,
  // the MD5 digest over identifier, secret and challenge value, then the name. For the name peer
  // the length is 4 + 1 + 16 + 4 = 25.
  static std::string PppTest_Response(const frame& challenge) {
    using namespace pt;
    const std::string data = Data(challenge);
    // The first data byte gives the size of the challenge value; the value follows it.
    const size_t size = data.empty() ? 0 : static_cast<uint8_t>(data[0]);
    const std::string digest = Md5(Id(challenge), kSecret, data.substr(1, size));
    const std::string name = "peer";
    return Bytes({2, Id(challenge)}) + U16(static_cast<uint32_t>(4 + 1 + 16 + name.size())) + Bytes({16}) + digest +
           name;
  }

  std::string last_wire_;
  sim::hayes_modem modem_;
  std::unique_ptr<CModem> peripheral_;
};

TEST_F(DialupModemTest, InitialisesAndAnswersOnTheSecondRing) {
  trace_capture trace;
  // Before the first poll the peripheral is still in its reading state.
  EXPECT_EQ(PERIPHERAL_READING, peripheral_->m_byState);
  Poll();
  ASSERT_FALSE(modem_.commands().empty());
  EXPECT_EQ("AT&F&K0&D0V0S0=2&W0+VCID=1", modem_.commands()[0]);
  EXPECT_EQ(2, modem_.auto_answer_rings());
  EXPECT_TRUE(modem_.caller_id_on());
  Poll();
  EXPECT_TRUE(Driver()->IsReady());
  EXPECT_EQ(PERIPHERAL_VALID, peripheral_->m_byState);
  EXPECT_TRUE(trace.contains("Initialized INTERNAL DIALUP MODEM\n"));
  EXPECT_EQ(COMM_PORT_MODEM, PortOf("modem_ppp")) << "the endpoint has its port back";

  modem_.incoming_call("5551234");
  modem_.ring();
  Pump();
  EXPECT_TRUE(trace.contains("ring\n"));
  EXPECT_FALSE(modem_.online()) << "S0=2: not on the first ring";
  // The poll between the rings lets the controller see the first ring; the modem itself answers
  // the second ring because of S0=2.
  Poll();
  modem_.ring();
  Pump();
  EXPECT_TRUE(modem_.online());
  EXPECT_TRUE(trace.contains("connect\n"));
  EXPECT_EQ(1, Driver()->m_byConnected);
  EXPECT_EQ(static_cast<ntcip_modem*>(Driver()), CNTCIP::LinkedModem(COMM_PORT_MODEM)) << "the callback dials through it";
}

TEST_F(DialupModemTest, ASilentModemGetsItsInitStringEvery32PollsAndReportsTheTimeout) {
  trace_capture trace;
  modem_.connect_line(nullptr);  // nobody answers
  // 33 polls cover one full 32-poll wait with no answer, and then the resend.
  Poll(33);
  EXPECT_EQ(PERIPHERAL_COMM_ERROR, peripheral_->m_byState);
  EXPECT_TRUE(trace.contains("Warning: Comm Timeout 005B\n"));
  EXPECT_EQ(CModemDriver_Dialup::STATE_WAITING, Driver()->InitState()) << "sent again on the 33rd poll";
}

TEST_F(DialupModemTest, AnExternalModemSendsOnlyItsParameterText) {
  modem_.connect_line(&board::serial(COMM_PORT_MODEM));
  // Port 3, then the init text after the comma. Only that text is sent, and no built-in string.
  Create(CModem::TYPE_EXTERNAL, "3,ATE1V0S0=3\r");
  ASSERT_NE(nullptr, peripheral_);
  const size_t before = modem_.commands().size();
  Poll(2);
  // Exactly one new command over two polls.
  ASSERT_EQ(before + 1, modem_.commands().size());
  EXPECT_EQ("ATE1V0S0=3", modem_.commands().back());
  EXPECT_EQ(3, modem_.auto_answer_rings());
  EXPECT_TRUE(Driver()->IsReady());
}

TEST_F(DialupModemTest, OtherPortsAndProtocolsAreRefused) {
  trace_capture trace;
  Create(CModem::TYPE_INTERNAL, "1");
  EXPECT_EQ(nullptr, peripheral_) << "the console is no modem port";
  Create(600, "3");
  EXPECT_EQ(nullptr, peripheral_) << "not a modem type";
  Create(CModem::TYPE_INTERNAL, "3");
  ASSERT_NE(nullptr, peripheral_);
  // Changed after creation: the protocol is checked when a poll asks for access, so the error
  // appears on that poll and nothing is sent to the modem.
  SetNv(nv::quorCommConfigProtocol(kModemIndex), 9);
  Poll();
  EXPECT_TRUE(trace.contains("CModem::RequestAccess: error protocol 9\n"));
  EXPECT_TRUE(modem_.commands().empty());
}

TEST_F(DialupModemTest, TheCallersNumberIsStoredWhenItFits) {
  Ready();
  Answer("5551234");
  EXPECT_EQ("5551234", NvText(nv::quorCallerIDNumber));
  EXPECT_EQ("UNKNOWN", NvText(nv::quorCallerIDName));
  // The stored time is the fixture's clock at the moment of the call.
  EXPECT_EQ(s_clock, Nv(nv::quorCallerIDTime));

  const struct {
    const char* line;
    const char* stored;  // what the number object holds afterwards
  } rows[] = {
      {"NMBR = 12345678901\r", "12345678901"},          // eleven: the whole area
      {"NMBR = 123456789012345\r", "12345678901"},      // too long: the last number stays
      {"NNMBR = 7\r", "7"},                             // N restarts the match
      {"NMBX = 8\rNMBR = 9\r", "9"},                    // a broken match starts over
      {"NAME = ABC\r", "9"},                            // not a number line
  };
  // The rows run in order against one stored number, so each row's expected text depends on what
  // the earlier rows left. Bytes go one at a time through ParseResponse on the controller thread.
  for (const auto& r : rows) {
    InThread([&] {
      for (const char* p = r.line; *p; ++p) Driver()->ParseResponse(static_cast<uint8_t>(*p));
    });
    EXPECT_EQ(r.stored, NvText(nv::quorCallerIDNumber)) << r.line;
  }
}

TEST_F(DialupModemTest, FiveMinutesWithoutSnmpHangUpTheCall) {
  Ready();
  Answer();
  Poll();
  // The inactivity timer starts with the answered call.
  ASSERT_TRUE(peripheral_->CommTimerRunning());
  // A request restarts the time: still on line past the first five minutes.
  rtos::advance(100);
  g_modem_snmp_activity = 1;
  Poll();
  // Now COMM_TIMEOUT - 50 after the restart but COMM_TIMEOUT + 50 after the call began. Without
  // the restart, the call would already be down.
  rtos::advance(CModem::COMM_TIMEOUT - 50);
  Poll();
  EXPECT_TRUE(modem_.online());
  EXPECT_EQ(0u, modem_.hang_ups());
  // Now 50 ticks past the timeout since the restart, so the call is hung up with a single ATH0.
  rtos::advance(100);
  Poll();
  EXPECT_FALSE(modem_.online());
  EXPECT_EQ(1u, modem_.hang_ups());
  EXPECT_EQ(1u, Count("ATH0"));
  // Two more polls let the driver finish the hang-up and stop the timer.
  Poll(2);
  EXPECT_FALSE(peripheral_->CommTimerRunning());
  EXPECT_EQ(0, Driver()->m_byConnected);
}

TEST_F(DialupModemTest, TheRemoteHangUpIsFollowedByEscapeAndHangUp) {
  trace_capture trace;
  Ready();
  Answer();
  modem_.remote_hang_up();
  // Pumping alone is enough for the controller to see the carrier loss; the ATH0 needs a poll.
  Pump();
  EXPECT_TRUE(trace.contains("disconnect\n"));
  EXPECT_EQ(0, Driver()->m_byConnected);
  Poll();
  EXPECT_EQ(1u, Count("ATH0"));
  EXPECT_EQ(COMM_PORT_MODEM, PortOf("modem_ppp"));
}

TEST_F(DialupModemTest, APppSessionOverTheAnsweredCallCarriesSnmp) {
  Ready();
  Answer();
  BringUpPpp();
  rtos::advance(2);
  std::vector<frame> frames = Exchange(pt::Frame(PPP_PROTOCOL_SNMP, pt::GetSysDescr(21)));
  // Up to five more waits of 10 ticks for the answer.
  for (int wait = 0; wait < 5 && frames.empty(); ++wait) {
    rtos::advance(10);
    frames = Collect();
  }
  const frame* answer = nullptr;
  // The last SNMP frame in the batch is the one checked.
  for (const frame& f : frames)
    if (f.protocol == PPP_PROTOCOL_SNMP) answer = &f;
  ASSERT_NE(nullptr, answer) << pt::Hex(last_wire_);
  EXPECT_NE(std::string::npos, answer->payload.find("Field Controller"));
  EXPECT_EQ(1, g_modem_snmp_activity) << "the request keeps the call up";
}

// With traps waiting and no carrier the controller dials central; once the
// PPP link is up the traps leave, and 17 and 20 steps after the last one the
// modem is escaped and hung up.
TEST_F(DialupModemTest, TheCallbackDialsSendsTheTrapsAndHangsUp) {
  trace_capture trace;
  Ready();
  // Traps are enabled on the MODEM row, with one generic trap bit, one minute between attempts and
  // at most two attempts.
  SetNv(nv::quorCommConfigTraps(kModemIndex), 1);
  SetNv(nv::quorTrapsGeneric, 0x01);
  SetNv(nv::quorCallbackMinTimeBetweenAttempts, 1);
  SetNv(nv::quorCallbackMaxAttempts, 2);
  {
    rtos::cpu_scope s;
    const std::string number = "5550199";
    db_->SetString(nv::quorCallbackNumber.offset, 4, number.data(), static_cast<uint32_t>(number.size()),
                   db_->mib_nv, DB_NO_VALIDATE);
    ++s_clock;
    // Queues one trap, which the callback then has to deliver.
    CNTCIP::SendTrap(0, 0, 0, nullptr);
  }
  // Each step runs the callback handler on the controller thread and then pumps.
  auto step = [&](int n) {
    for (int i = 0; i < n; ++i) {
      InThread([] { CNTCIP::ProcessPPPTrapsModem(); });
      Pump();
    }
  };
  step(1);
  ASSERT_EQ(std::vector<std::string>{"5550199"}, modem_.dialled());
  EXPECT_EQ(1u, Count("ATDTW5550199"));
  // Nobody answers: the next attempt comes a minute (30 steps) later.
  modem_.answer_dial(false);
  step(30);
  EXPECT_EQ(1u, modem_.dialled().size());
  // The 31st step after the first dial makes the second attempt, the last one allowed.
  step(1);
  ASSERT_EQ(2u, modem_.dialled().size());
  // This time the far end answers; pumping delivers the connect.
  modem_.answer_dial(true);
  Pump();
  ASSERT_TRUE(modem_.online());
  step(1);
  EXPECT_TRUE(trace.contains("CNTCIP::ProcessPPPTrapsModem: attempting callback...\n"));
  BringUpPpp();
  // Discards what the link sent before the trap step, so the later collects see only the trap.
  modem_.peer_take();
  step(1);
  EXPECT_TRUE(trace.contains("CNTCIP::ProcessPPPTrapsModem: ppp link up, send trap\n"));
  EXPECT_TRUE(g_trap_buffer.IsEmpty());
  bool trap_frame = false;
  // Up to four rounds of 2 ticks; either an IP frame or an SNMP frame counts as the trap.
  for (int round = 0; round < 4 && !trap_frame; ++round) {
    rtos::advance(2);
    for (const frame& f : Collect())
      trap_frame = trap_frame || f.protocol == PPP_PROTOCOL_IP || f.protocol == PPP_PROTOCOL_SNMP;
  }
  EXPECT_TRUE(trap_frame) << "the trap went out over the call" << pt::Hex(last_wire_);
  // Sixteen steps after the trap, the modem is still in data mode.
  step(16);
  EXPECT_TRUE(modem_.data_mode());
  step(1);  // the 17th step after the trap
  EXPECT_FALSE(modem_.data_mode()) << "escaped";
  // Steps 18 and 19 send no hang-up yet.
  step(2);
  EXPECT_EQ(0u, Count("ATH0"));
  step(1);  // the 20th
  EXPECT_EQ(1u, Count("ATH0"));
  EXPECT_FALSE(modem_.online());
  EXPECT_EQ(2u, modem_.dialled().size()) << "the queue is empty: no further call";
}

}  // namespace
