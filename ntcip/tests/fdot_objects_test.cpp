// The fdot subtree as a customer's central system sees it: its factory
// values, the objects it shares with the sign control and private groups,
// the compact power-supply table, the message source and its write masks.
#include <gtest/gtest.h>

#include "frame/bus/letter.h"
#include "ntcip/tests/mib_group_fixture.h"

namespace {

using namespace mg;

// F(12) gives 1.3.6.1.4.1.1206.3.6.11.12.0. Row names column `column` of the power table under
// ENT.3.6.11.3.1 for row i.
oid_t F(uint32_t n) { return O("ENT.3.6.11." + std::to_string(n) + ".0"); }
oid_t Row(uint32_t column, uint32_t i) { return At("ENT.3.6.11.3.1." + std::to_string(column), {i}); }

// These are the scalar arcs under ENT.3.6.11. Arc 3 is absent because it holds the power table,
// which Row reaches.
enum : uint32_t {
    kFailureMap = 1,
    kNumRows = 2,
    kShutOffTemp = 4,
    kMaxPollTime = 5,
    kMaxPollTimeEnable = 6,
    kMaxNumPixelFailure = 7,
    kShortPowerLossTime = 8,
    kLongPowerRecoveryMessage = 9,
    kNearlyFull = 10,
    kPanelLogoutTime = 11,
    kMessageSource = 12,
};

using FdotTest = MibGroupTest;

TEST_F(FdotTest, FactoryValuesAndSharedObjects)
{
    EXPECT_EQ(0u, Integer(F(kMaxPollTime)));
    EXPECT_EQ(0u, Integer(F(kMaxPollTimeEnable)));
    EXPECT_EQ(0xFFFFFFFFu, Integer(F(kMaxNumPixelFailure)));
    EXPECT_EQ(3600u, Integer(F(kPanelLogoutTime)));
    EXPECT_EQ(0u, Integer(F(kNearlyFull)));
    // The fdot value is read from the same store as the sign control group's, so no separate
    // factory value is expected.
    EXPECT_EQ(Nv(nv::dmsShortPowerLossTime), Integer(F(kShortPowerLossTime)));

    // The same objects as the sign control group's, both ways.
    EXPECT_EQ(0u, Set({Int(F(kShortPowerLossTime), 45)}).status);
    EXPECT_EQ(45u, Nv(nv::dmsShortPowerLossTime));
    SetNv(nv::dmsShortPowerLossTime, 90);
    EXPECT_EQ(90u, Integer(F(kShortPowerLossTime)));
    EXPECT_EQ(0u, Set({Str(F(kLongPowerRecoveryMessage), std::string("\x03\x00\x07\x12\x34", 5))}).status);
    EXPECT_EQ(std::string("\x03\x00\x07\x12\x34", 5), NvText(nv::dmsLongPowerRecoveryMessage));
    // A four-byte value is refused with status 3, and the five bytes written before stay in place.
    reply r = Set({Str(F(kLongPowerRecoveryMessage), "abcd")});
    EXPECT_EQ(3u, r.status);
    EXPECT_EQ(std::string("\x03\x00\x07\x12\x34", 5), Text(F(kLongPowerRecoveryMessage)));

    SetV(vol::dmsPowerNumRows, 2);
    EXPECT_EQ(2u, Integer(F(kNumRows)));
    SetV(vol::eventLogNearlyFullSent, 1);
    EXPECT_EQ(1u, Integer(F(kNearlyFull)));

    // All four objects in one request reach their stores together.
    EXPECT_EQ(0u, Set({Int(F(kMaxPollTime), 10), Int(F(kMaxPollTimeEnable), 1), Int(F(kPanelLogoutTime), 0),
                       Int(F(kMaxNumPixelFailure), 250)})
                      .status);
    EXPECT_EQ(10u, Nv(nv::fdotDmsMaxPollTime));
    EXPECT_EQ(1u, Nv(nv::fdotDmsMaxPollTimeEnable));
    EXPECT_EQ(0u, Nv(nv::fdotDmsPanelLogoutTime));
    EXPECT_EQ(250u, Nv(nv::fdotMaxNumPixelFailure));
    // 2 is outside the enable values and gets status 3. The read-only nearly-full flag and message
    // source answer status 2.
    EXPECT_EQ(3u, Set({Int(F(kMaxPollTimeEnable), 2)}).status);
    EXPECT_EQ(2u, Set({Int(F(kNearlyFull), 0)}).status);
    EXPECT_EQ(2u, Set({Int(F(kMessageSource), 1)}).status);
}

TEST_F(FdotTest, ShutOffTemperatureFollowsTheDatabasesRule)
{
    // The listener collects the letters posted while the test runs; Take hands over what has
    // arrived so far.
    letter_listener letters({MSG_SHUTOFF_TEMP_CHANGED});
    reply r = Set({Int(F(kShutOffTemp), 95)});
    EXPECT_EQ(0u, r.status);
    EXPECT_EQ(95u, r.at(0).integer);
    EXPECT_EQ(95u, Nv(nv::quorShutOffTemp));
    EXPECT_EQ(std::vector<uint32_t>{MSG_SHUTOFF_TEMP_CHANGED}, letters.Take());

    // Outside the registry's -128..127.
    EXPECT_EQ(3u, Set({Int(F(kShutOffTemp), 200)}).status);
    // Outside the modules' critical limits: the database's refusal is the answer.
    r = Set({Int(F(kShutOffTemp), static_cast<uint32_t>(-5))});
    EXPECT_EQ(3u, r.status);
    EXPECT_EQ(1u, r.index);
    EXPECT_EQ(95u, Nv(nv::quorShutOffTemp));
    // A refused write posts no letter.
    EXPECT_TRUE(letters.Take().empty());

    // Stored in one byte, read back signed as it was written: a manager
    // that writes back what it read stays within the object's own range.
    db_->SetHooksEnabled(false);
    for (int32_t degrees : {-5, -128, 127}) {
        r = Set({Int(F(kShutOffTemp), static_cast<uint32_t>(degrees))});
        EXPECT_EQ(0u, r.status) << degrees;
        EXPECT_EQ(static_cast<uint32_t>(degrees), r.at(0).integer) << degrees;
        const uint32_t read = Integer(F(kShutOffTemp));
        EXPECT_EQ(static_cast<uint32_t>(degrees), read) << degrees;
        // Writing back the value just read must pass, so the read must come back signed.
        EXPECT_EQ(0u, Set({Int(F(kShutOffTemp), read)}).status) << degrees;
    }
    db_->SetHooksEnabled(true);
}

TEST_F(FdotTest, PowerTableShowsTheFirstHundredRows)
{
    // The table expects type 6 to read as fdot type 2, 5 as 4, and 1 and 3 as 1. Status 2 reads as
    // fault 0, while 3 and 4 read as fault 1.
    struct {
        uint32_t type, status, voltage;
        const char* description;
        uint32_t fdot_type, fault;
    } rows[] = {
        {6, 2, 120, "AC mains", 2, 0},
        {5, 3, 240, "Battery", 4, 1},
        {1, 4, 12, "Solar", 1, 1},
        {3, 2, 48, "Generator", 1, 0},
    };
    for (uint32_t i = 0; i < 4; ++i) {
        SetV(vol::dmsPowerType(i), rows[i].type);
        SetV(vol::dmsPowerStatus(i), rows[i].status);
        SetV(vol::dmsPowerVoltage(i), rows[i].voltage);
        ASSERT_EQ(DB_OK, db_->SetString(vol::dmsPowerDescription(i).offset, 4, rows[i].description,
                                        static_cast<uint32_t>(std::strlen(rows[i].description)), db_->mib_v,
                                        DB_NO_VALIDATE));
    }
    SetV(vol::dmsPowerNumRows, 4);
    for (uint32_t i = 0; i < 4; ++i) {
        // Columns 1 to 5 answer the row index, fdot type, description, voltage and fault.
        reply r = Get({Row(1, i + 1), Row(2, i + 1), Row(3, i + 1), Row(4, i + 1), Row(5, i + 1)});
        ASSERT_EQ(0u, r.status);
        EXPECT_EQ(i + 1, r.at(0).integer);
        EXPECT_EQ(rows[i].fdot_type, r.at(1).integer) << i;
        EXPECT_EQ(rows[i].description, r.at(2).text);
        EXPECT_EQ(rows[i].voltage, r.at(3).integer);
        EXPECT_EQ(rows[i].fault, r.at(4).integer) << i;
    }
    // A row nothing registered is still served.
    reply r = Get({Row(1, 50), Row(3, 50), Row(4, 50)});
    ASSERT_EQ(0u, r.status);
    EXPECT_EQ(50u, r.at(0).integer);
    EXPECT_EQ("", r.at(1).text);
    EXPECT_EQ(0u, r.at(2).integer);
    // Indexes 0, 101 and 300 answer status 2, while row 100 is the last one served.
    for (uint32_t i : {0u, 101u, 300u})
        EXPECT_EQ(2u, GetStatus(Row(4, i))) << i;
    EXPECT_EQ(0u, GetStatus(Row(5, 100)));

    // A walk of a column ends at row 100 and goes on with the next column.
    EXPECT_EQ(Row(2, 1), Next(Row(1, 100)).at(0).name);
    std::vector<value> column = Walk(O("ENT.3.6.11.3.1.5"), O("ENT.3.6.11.3.1.5"));
    EXPECT_EQ(100u, column.size());

    // The failure map is the power table's, as it stands.
    const std::string map("\x0E", 1);
    // The failure map is written straight into the volatile store and read back unchanged through
    // fdot object 1.
    ASSERT_EQ(DB_OK, db_->SetString(vol::dmsPowerFailureStatusMap.offset, 4, map.data(), 1, db_->mib_v, 0));
    EXPECT_EQ(map, Text(F(kFailureMap)));
}

TEST_F(FdotTest, MessageSourceFromTheRecordedRequester)
{
    // Each pair is {activation reason, expected message source}: 5 gives 3, 7 gives 4, and the
    // other reasons listed give 1.
    const uint32_t cases[][2] = {{5, 3}, {7, 4}, {1, 1}, {0, 1}, {2, 1}, {6, 1}};
    for (const auto& c : cases) {
        SetV(vol::quorActivationReason, c[0]);
        EXPECT_EQ(c[1], Integer(F(kMessageSource))) << c[0];
    }
}

// Each read-write object carries its write mask.
TEST_F(FdotTest, WriteMasks)
{
    // Each user gets one mask bit. A write is accepted only where the object's write mask shares
    // that bit; otherwise it is refused with status 2.
    AddUser(4, "polling", 0x02000000);
    AddUser(5, "signtech", 0x08000000);
    AddUser(6, "messages", 0x20000000);
    struct {
        const char* community;
        uint32_t object;
        uint32_t value;
        uint32_t status;
    } cases[] = {
        {"polling", kMaxPollTime, 5, 0},        {"polling", kPanelLogoutTime, 60, 0},
        {"polling", kShutOffTemp, 90, 2},       {"polling", kShortPowerLossTime, 5, 2},
        {"signtech", kShutOffTemp, 90, 0},      {"signtech", kMaxNumPixelFailure, 7, 0},
        {"signtech", kMaxPollTimeEnable, 1, 2}, {"messages", kShortPowerLossTime, 5, 0},
        {"messages", kMaxNumPixelFailure, 7, 2}, {"Fernly", kPanelLogoutTime, 61, 0},
        {"fernly", kPanelLogoutTime, 62, 2},
    };
    // The community is matched case by case, so the spelling that differs only in case is refused.
    for (const auto& c : cases)
        EXPECT_EQ(c.status, Set({Int(F(c.object), c.value)}, c.community).status) << c.community << " " << c.object;
    // Only 61 is stored, because the write of 62 was refused.
    EXPECT_EQ(61u, Nv(nv::fdotDmsPanelLogoutTime));
    // Everyone may read.
    EXPECT_EQ(5u, One(F(kMaxPollTime), "fernly").integer);
}

}  // namespace
