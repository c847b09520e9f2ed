// GetBulk through request processing: the non-repeaters once, then rounds
// of get-next of the repeaters, endOfMibView where the tree ends, the
// record's room, the protected nodes, and answers cut at the last whole
// round that fits the message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ntcip/tests/request_fixture.h"

namespace {

using namespace rq;

class BulkTest : public RequestTest {
protected:
    // Wraps each name in a null varbind and sends one GetBulk with request id 7. The fixture's
    // request_message takes non-repeaters and max-repetitions as its last two arguments. At most
    // one response may come back; when none was sent, a default-constructed response is returned,
    // so each test checks ok first.
    response Bulk(uint32_t non_repeaters, uint32_t max_repetitions, const std::vector<oid_t>& names,
                  const std::string& community = "administrator")
    {
        std::vector<vb> vbs;
        for (const oid_t& n : names)
            vbs.push_back(vb_null(n));
        std::vector<response> out =
            Process(request_message(1, community, SNMP_PDU_GETBULK, vbs, 7, non_repeaters, max_repetitions));
        EXPECT_LE(out.size(), 1u);
        return out.empty() ? response{} : out[0];
    }
};

// Keeps only the names, in answer order, so a case can compare a whole sequence of rounds against
// one expected list.
std::vector<oid_t> names_of(const response& r)
{
    std::vector<oid_t> out;
    for (const vb& v : r.varbinds)
        out.push_back(v.name);
    return out;
}

// The system node itself, not an instance, so get-next from it lands on kDescr.
const oid_t kSystem = O("1.3.6.1.2.1.1");
const oid_t kLast = O("ENT.4.2.6.7.3.1.5.2.24");  // nothing follows it

TEST_F(BulkTest, NonRepeatersOnceThenRoundsOfTheRepeaters)
{
    // Traced for the second case: kSystem is answered once with kDescr; then kByte and kA step
    // together, giving kA and kB in round one and kB and kText in round two. Non-repeaters of
    // 0xFFFFFFFF behave as zero, and max-repetitions of 0x80000000 yields no rounds.
    struct {
        const char* what;
        uint32_t non_repeaters, max_repetitions;
        std::vector<oid_t> names;
        std::vector<oid_t> expected;
    } cases[] = {
        {"one repeater, three rounds", 0, 3, {Oid(kDescr)}, {Oid(kByte), Oid(kA), Oid(kB)}},
        {"a non-repeater, two repeaters in two rounds", 1, 2, {kSystem, Oid(kByte), Oid(kA)},
         {Oid(kDescr), Oid(kA), Oid(kB), Oid(kB), Oid(kText)}},
        {"more non-repeaters than varbinds", 5, 9, {Oid(kDescr), Oid(kByte)}, {Oid(kByte), Oid(kA)}},
        {"no repetitions", 1, 0, {Oid(kDescr), Oid(kByte)}, {Oid(kByte)}},
        {"negative non-repeaters mean none", 0xFFFFFFFF, 2, {Oid(kDescr)}, {Oid(kByte), Oid(kA)}},
        {"negative max-repetitions mean none", 0, 0x80000000, {Oid(kDescr)}, {}},
    };
    for (const auto& c : cases) {
        response r = Bulk(c.non_repeaters, c.max_repetitions, c.names);
        ASSERT_TRUE(r.ok) << c.what;
        EXPECT_EQ(SNMP_PDU_RESPONSE, r.pdu_type) << c.what;
        EXPECT_EQ(7u, r.request_id) << c.what;
        // The counts of the request are not echoed as an error.
        EXPECT_EQ(0u, r.error_status) << c.what;
        EXPECT_EQ(0u, r.error_index) << c.what;
        EXPECT_EQ(c.expected, names_of(r)) << c.what;
    }
    // The values are those a get-next answers.
    response r = Bulk(0, 4, {Oid(kDescr)});
    // Four rounds from kDescr reach kByte, kA, kB and kText, whose stub values build() set to 17,
    // 0x0A000009, 200 and "old".
    ASSERT_EQ(4u, r.varbinds.size());
    EXPECT_EQ(SNMP_INTEGER, r.varbinds[0].syntax);
    EXPECT_EQ(17u, r.varbinds[0].integer);
    EXPECT_EQ(0x0A000009u, r.varbinds[1].integer);
    EXPECT_EQ(200u, r.varbinds[2].integer);
    EXPECT_EQ(SNMP_OCTET_STRING, r.varbinds[3].syntax);
    EXPECT_EQ("old", r.varbinds[3].text);
    EXPECT_EQ(0u, V(vol::snmpInGenErrs));
}

// Where nothing follows, the name comes back as it was with endOfMibView,
// and stays so in later rounds; a round where every repeater has ended is
// the last.
TEST_F(BulkTest, EndOfTheTreeIsEndOfMibView)
{
    response r = Bulk(0, 5, {kLast});
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(0u, r.error_status);
    ASSERT_EQ(1u, r.varbinds.size());
    EXPECT_EQ(kLast, r.varbinds[0].name);
    EXPECT_EQ(SNMP_END_OF_MIB_VIEW, r.varbinds[0].syntax);

    // kLast stays at endOfMibView while kDescr's repeater keeps advancing, so kLast fills every
    // even slot for all three rounds.
    r = Bulk(0, 3, {kLast, Oid(kDescr)});
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(0u, r.error_status);
    EXPECT_EQ((std::vector<oid_t>{kLast, Oid(kByte), kLast, Oid(kA), kLast, Oid(kB)}), names_of(r));
    for (size_t i = 0; i < r.varbinds.size(); i += 2)
        EXPECT_EQ(SNMP_END_OF_MIB_VIEW, r.varbinds[i].syntax) << i;

    // A non-repeater at the end, and the repeater reaching it midway.
    const oid_t before_last = O("ENT.4.2.6.7.3.1.5.2.23");
    // The non-repeater kLast ends at once. The repeater reaches kLast as an integer in round one,
    // then ends in round two. Every repeater has now ended, so three varbinds come back although
    // four rounds were asked.
    r = Bulk(1, 4, {kLast, before_last});
    EXPECT_EQ((std::vector<oid_t>{kLast, kLast, kLast}), names_of(r));
    ASSERT_EQ(3u, r.varbinds.size());
    EXPECT_EQ(SNMP_END_OF_MIB_VIEW, r.varbinds[0].syntax);
    EXPECT_EQ(SNMP_INTEGER, r.varbinds[1].syntax);
    EXPECT_EQ(SNMP_END_OF_MIB_VIEW, r.varbinds[2].syntax);
}

// As many rounds as the record holds, whatever max-repetitions asks.
TEST_F(BulkTest, RoundsAreHeldToTheRecordsRoom)
{
    const oid_t column = O("ENT.4.2.6.7.3.1.5");
    // Both repeaters walk the same column, so round k fills slots 2k and 2k+1 with one instance.
    // Round 23 (slot 46) is row 1, index 24, and round 24 (slot 48) moves to row 2, index 1. The
    // answer stops at SNMP_MAX_VARBINDS, far short of 100 rounds.
    response r = Bulk(0, 100, {column, column});
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(0u, r.error_status);
    ASSERT_EQ(SNMP_MAX_VARBINDS, r.varbinds.size());
    EXPECT_EQ(Instance(kAux, {1, 1}), r.varbinds[0].name);
    EXPECT_EQ(Instance(kAux, {1, 24}), r.varbinds[46].name);
    EXPECT_EQ(Instance(kAux, {2, 1}), r.varbinds[48].name);
    EXPECT_EQ(Instance(kAux, {2, 1}), r.varbinds[49].name);
}

TEST_F(BulkTest, UsersWalkPastTheProtectedNodes)
{
    for (const char* user : {"public", "private"}) {
        // From ENT.4.2.6.5 a user skips kSecurity and reaches kAfter, then the first aux row.
        response r = Bulk(0, 2, {O("ENT.4.2.6.5")}, user);
        EXPECT_EQ((std::vector<oid_t>{Oid(kAfter), Instance(kAux, {1, 1})}), names_of(r)) << user;
        // ENT.4.1 skips kChap and lands on the first message-status instance; ENT.3.11 skips both
        // panel objects and reaches kCompat.
        r = Bulk(1, 1, {O("ENT.4.1"), O("ENT.3.11")}, user);
        EXPECT_EQ((std::vector<oid_t>{Instance(kMsgStatus, {1, 1}), Oid(kCompat)}), names_of(r)) << user;
    }
    // The administrator sees the security object itself.
    response r = Bulk(0, 2, {O("ENT.4.2.6.5")});
    EXPECT_EQ((std::vector<oid_t>{Oid(kSecurity), Oid(kAfter)}), names_of(r));
    EXPECT_EQ("secret", r.varbinds[0].text);
}

// Long strings: an answer keeps the whole rounds that fit the message.
uint32_t g_lengths[9];
uint8_t g_long[4000];

// Answers only exact names. Every row points its varbind's value cell at the one shared g_long
// buffer, with a length taken from g_lengths for that column.
uintptr_t* var_long(mib_variable* row, uint32_t* name, uint32_t* name_length, uint32_t, uint32_t* value_length,
                    snmp_request* record, int index)
{
    if (header_exact(row, name, *name_length) != 0)
        return nullptr;
    uintptr_t* cell = &record->varbinds[index].value_cell;
    *cell = reinterpret_cast<uintptr_t>(g_long);
    *value_length = g_lengths[row->column];
    return cell;
}

TEST_F(BulkTest, AnswerKeepsTheWholeRoundsThatFit)
{
    static constexpr uint32_t kL1[] = {1, 3, 6, 1, 2, 1, 1, 1, 0};
    static constexpr uint32_t kL2[] = {1, 3, 6, 1, 2, 1, 1, 2, 0};
    static constexpr uint32_t kL3[] = {1, 3, 6, 1, 2, 1, 1, 3, 0};
    static constexpr uint32_t kL4[] = {1, 3, 6, 1, 2, 1, 1, 4, 0};
    static constexpr uint32_t kL5[] = {1, 3, 6, 1, 2, 1, 1, 5, 0};
    static const mib_variable rows[] = {
        mib_row(kL1, MIB_OCTET_STRING, 1, MIB_READ_ONLY, var_long),
        mib_row(kL2, MIB_OCTET_STRING, 2, MIB_READ_ONLY, var_long),
        mib_row(kL3, MIB_OCTET_STRING, 3, MIB_READ_ONLY, var_long),
        mib_row(kL4, MIB_OCTET_STRING, 4, MIB_READ_ONLY, var_long),
        mib_row(kL5, MIB_OCTET_STRING, 5, MIB_READ_ONLY, var_long),
    };
    static const mib_group group = {"cls b", rows, 5};
    static const mib_group* const list[] = {&group};
    // From here the tree holds only these five rows, so get-next of kSystem reaches l1 and nothing
    // follows l5.
    ASSERT_EQ(1, snmp_mib_build(list, 1));
    std::memset(g_long, 'x', sizeof g_long);
    const oid_t l1 = Oid(kL1), l2 = Oid(kL2), l3 = Oid(kL3);

    // Traced: in "a non-repeater and its rounds", kSystem gives l1, then l1 repeats to l2 and l3;
    // l4 would make four varbinds, so the answer stops. In "a round alone too long", round one is
    // l1 and l2 at 2990 bytes each, so even one round is tooBig. In "down to the non-repeaters",
    // only the non-repeater's 10-byte l1 fits.
    struct {
        const char* what;
        std::vector<uint32_t> lengths;  // of rows 1..5
        uint32_t non_repeaters, max_repetitions;
        std::vector<oid_t> names;
        uint32_t status;
        std::vector<oid_t> expected;
    } cases[] = {
        // About 1020 bytes a varbind: three fit the message, four do not.
        {"rounds of one", {1000, 1000, 1000, 1000, 1000}, 0, 5, {kSystem}, 0, {l1, l2, l3}},
        {"rounds of two", {1000, 1000, 1000, 1000, 1000}, 0, 5, {kSystem, l1}, 0, {l1, l2}},
        {"a non-repeater and its rounds", {1000, 1000, 1000, 1000, 1000}, 1, 5, {kSystem, l1}, 0, {l1, l2, l3}},
        {"a round alone too long", {2990, 2990, 2990, 10, 10}, 0, 5, {kSystem, l1}, 1, {}},
        {"down to the non-repeaters", {10, 2990, 2990, 10, 10}, 1, 5, {kSystem, l1, l1}, 0, {l1}},
        // A value of more than 3000 bytes ends the answer before its round,
        // or is tooBig in the first.
        {"too large in a later round", {10, 10, 3001, 10, 10}, 0, 5, {kSystem}, 0, {l1, l2}},
        {"too large in the first round", {10, 10, 3001, 10, 10}, 0, 5, {l2}, 1, {l2}},
        {"small values, every round", {10, 10, 10, 10, 10}, 0, 3, {kSystem}, 0, {l1, l2, l3}},
    };
    for (const auto& c : cases) {
        // Lengths go to slots 1 to 5, matching the column arguments given to mib_row.
        for (size_t i = 0; i < c.lengths.size(); ++i)
            g_lengths[i + 1] = c.lengths[i];
        response r = Bulk(c.non_repeaters, c.max_repetitions, c.names);
        ASSERT_TRUE(r.ok) << c.what;
        EXPECT_EQ(c.status, r.error_status) << c.what;
        EXPECT_EQ(c.expected, names_of(r)) << c.what;
        // A tooBig answer carries no values read from the handler, so only the names were
        // compared.
        if (c.status != 0)
            continue;
        // name[7] is the row number in each kL name, which is also its column, so it selects that
        // row's length.
        for (const vb& v : r.varbinds)
            EXPECT_EQ(std::string(g_lengths[v.name[7]], 'x'), v.text) << c.what;
    }
}

}  // namespace
