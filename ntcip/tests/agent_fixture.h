// A kernel on the manual clock with the parameter database and the SNMP
// engine started (database services, stub MIB), and an agent on the memory
// transport whose processing callback is the small request processing below.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "database/database.h"
#include "database/objects.h"
#include "frame/bus/post_office.h"
#include "frame/os/os.h"
#include "ntcip/mib/mib_registry.h"
#include "ntcip/mib/mib_stub.h"
#include "ntcip/snmp/agent/memory_transport.h"
#include "ntcip/snmp/agent/snmp_agent.h"
#include "ntcip/snmp/db/snmp_chap.h"
#include "ntcip/snmp/db/snmp_db.h"
#include "ntcip/snmp/snmp_counters.h"
#include "ntcip/tests/agent_test_util.h"
#include "rtos_host.h"

// What the test processing saw.
struct processing_log {
    // Reset to zero by SnmpDbTest::SetUp, so each count covers one test only.
    uint32_t processed = 0;         // calls of the processing callback
    uint32_t second = 0;            // calls of the second callback
    int last_response_result = -1;  // returnResponsePdu's result
};
// A function-local static gives one log that both the fixture and the free callbacks can reach,
// since the callbacks get no fixture pointer; SetUp resets it by assigning a fresh value.
inline processing_log& plog()
{
    static processing_log log;
    return log;
}

// The least request processing the agent needs to be driven end to end:
// the community's mask, the passes of a get, get-next or set through the
// registry, the response values, and the response. The controller's own
// request processing does much more.
inline void test_processor(snmp_agent* agent, uint32_t version, uint32_t version_tag, const char* community,
                           uint8_t flags, const char* engine, const char* context, uint32_t wrapper_tag,
                           snmp_record* record, int slot)
{
    // Counted before any check, so a request that is dropped for its community still counts as
    // processed.
    ++plog().processed;
    uint32_t mask = 0;
    // An unknown community ends the request here with no response; the counter call is its only
    // effect, and the agent must then free the slot on its own.
    if (snmp_community_access_mask(community, snmp_community_length(agent, record, community), &mask) ==
        SNMP_COMMUNITY_UNKNOWN) {
        snmp_inc_counter_25280();
        return;
    }
    snmp_request& r = record->request;
    uint32_t op = 0;
    // Only get, get-next and set are served; any other PDU type returns without a response, which
    // the tests use to see slots freed without an answer.
    switch (r.pdu_type) {
    case SNMP_PDU_GET:
        op = MIB_GET;
        break;
    case SNMP_PDU_GETNEXT:
        op = MIB_GETNEXT;
        break;
    case SNMP_PDU_SET:
        op = MIB_SET;
        break;
    default:
        return;
    }
    // The mask is set once, before any registry call, so every pass and varbind of this request
    // runs under it.
    g_snmp_community_mask = mask;
    bool last = false, stop = false;
    // Pass 0 checks and pass 1 commits or fetches; get-next starts at pass 1. A pass that flags
    // last or stop ends the loop, so for a set whose value is rejected on pass 0, pass 1 never
    // runs and nothing is committed.
    for (int pass = op == MIB_GETNEXT ? 1 : 0; pass < 2 && !last && !stop; ++pass) {
        // The commit indicator holds the pass number while the passes run.
        g_snmp_commit_indicator = static_cast<uint8_t>(pass);
        for (int i = 0; i < r.count && !stop; ++i) {
            snmp_varbind& v = r.varbinds[i];
            if (op == MIB_SET) {
                // The set value is staged in globals before each varbind's registry call: the
                // integer word always, the bytes only for an octet string, capped at
                // MIB_SET_BYTES; any other syntax gets length 4.
                g_snmp_set_value.integer = v.value_words[0];
                g_snmp_set_value.length = v.syntax == SNMP_OCTET_STRING ? std::min(v.value_length, MIB_SET_BYTES) : 4;
                if (v.syntax == SNMP_OCTET_STRING)
                    std::memcpy(g_snmp_set_value.bytes, v.value, g_snmp_set_value.length);
            }
            uint16_t type = v.syntax;
            uint32_t vlen = 0, err = 0, len = v.name_length;
            uint8_t access = 0;
            // len goes in as the varbind's name length; for get-next it comes back as the found
            // object's name length, and it is kept only when a cell was found.
            uintptr_t* cell = getStatPtr(v.name, &len, &type, &vlen, &access, op, &r, i, &err);
            if (op == MIB_GETNEXT && cell)
                v.name_length = len;
            uint32_t status = 0;
            // A bad value maps to status 3 (badValue), any other error to 2 (noSuchName), and a
            // set of a read-only object also to 2.
            if (err != 0)
                status = err == MIB_ERR_BAD_VALUE ? 3 : 2;
            else if (op == MIB_SET && access == MIB_READ_ONLY)
                status = 2;
            if (status != 0) {
                // Only the first failing varbind is recorded, with a one-based index, so a failure
                // in the second of two varbinds gives index 2.
                if (r.error_status == 0) {
                    r.error_status = status;
                    r.error_index = i + 1;
                }
                // Any error other than a bad value stops at once; a bad value or a read-only set
                // lets the rest of the pass run but prevents the next pass.
                if (err != 0 && err != MIB_ERR_BAD_VALUE)
                    stop = true;
                else
                    last = true;
                continue;
            }
            // Values are written back only on pass 1; pass 0 only checks.
            if (pass == 0)
                continue;
            if (type == MIB_OCTET_STRING) {
                v.syntax = SNMP_OCTET_STRING;
                // The cell holds a pointer to the string's bytes; vlen of them are copied and a
                // zero byte is written after them.
                std::memmove(v.value, reinterpret_cast<const uint8_t*>(*cell), vlen);
                v.value[vlen] = 0;
                v.value_length = vlen;
            } else {
                // Counters keep their syntax; any other non-string type is answered as an integer
                // from the cell's low 32 bits.
                v.syntax = type == MIB_COUNTER ? SNMP_COUNTER : SNMP_INTEGER;
                v.value_words[0] = static_cast<uint32_t>(*cell);
                v.value_length = 4;
            }
        }
    }
    // Left at 1 after the passes, also when pass 1 never ran.
    g_snmp_commit_indicator = 1;
    r.pdu_type = SNMP_PDU_RESPONSE;
    // Logged for the tests: they see 1 for a response that was sent and 0 for a failed send or a
    // slot that was not this request's.
    plog().last_response_result =
        returnResponsePdu(agent, version, version_tag, community, flags, engine, context, wrapper_tag, record, slot);
}

inline void test_second(snmp_agent*, uint32_t, uint32_t, const char*, uint8_t, const char*, const char*, uint32_t,
                        snmp_record*, int)
{
    ++plog().second;
}

// The parameter database and the engine's start.
class SnmpDbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rtos::kernel_config c;
        // Four MiB of kernel memory; half of it becomes the database's string pool.
        c.memory_size = 4u << 20;
        rtos::kernel_start(c, [this](void* mem) {
            // The pool and the event are created inside the start callback, before the database
            // that uses them is built.
            ASSERT_EQ(os_byte_pool_create(&pool_, "dynamic database", mem, 2u << 20), OS_SUCCESS);
            ASSERT_EQ(os_event_create(&g_database_flags, "database"), OS_SUCCESS);
        });
        db_ = std::make_unique<CDataBase>(&g_post_office);
        db_->SetStringPool(&pool_);
        db_->SetNotifyEnabled(true);
        // The engine is started only after the database exists and has its pool and notifications.
        snmp_entry();
        plog() = processing_log{};
    }

    void TearDown() override
    {
        // Services and hooks are released before the database they use, the database before the
        // kernel, and AfterKernelStop runs last.
        snmp_db_services_shutdown();
        snmp_set_activation_check(nullptr);
        chap_set_random(nullptr);
        db_.reset();
        rtos::kernel_stop();
        AfterKernelStop();
    }

    virtual void AfterKernelStop() {}

    // Nv reads the nonvolatile table and V the volatile one.
    uint32_t Nv(const db_object& o) { return db_->GetValue(o.offset, o.width, db_->mib_nv, 0); }
    uint32_t V(const db_object& o) { return db_->GetValue(o.offset, o.width, db_->mib_v, 0); }
    void SetNv(const db_object& o, uint32_t v) { ASSERT_EQ(DB_OK, db_->SetValue(o.offset, o.width, v, db_->mib_nv, 0)); }
    // Test state is set up around the database's write hooks.
    void SetV(const db_object& o, uint32_t v)
    {
        ASSERT_EQ(DB_OK, db_->SetValue(o.offset, o.width, v, db_->mib_v, DB_NO_VALIDATE));
    }
    void SetNvText(const db_object& o, const std::string& s)
    {
        ASSERT_EQ(DB_OK, db_->SetString(o.offset, o.width, s.data(), static_cast<uint32_t>(s.size()), db_->mib_nv, 0));
    }
    std::string VText(const db_object& o)
    {
        uint32_t n = 0;
        const uint8_t* p = db_->GetString(o.offset, o.width, db_->mib_v, &n);
        return std::string(reinterpret_cast<const char*>(p), n);
    }
    // Counters live in the volatile table as 4-byte values at the offset the engine gives.
    uint32_t Counter(snmp_counter c) { return db_->GetValue(snmp_counter_offset(c), 4, db_->mib_v, 0); }

    TX_BYTE_POOL pool_{};
    std::unique_ptr<CDataBase> db_;
};

// An agent on the memory transport over the stub MIB, with the communities
// "administrator", "public" (mask 0x400000), "private" (0x800000) and
// "nobody" (0).
class AgentTest : public SnmpDbTest {
protected:
    static constexpr uint32_t kMemory = 64 * 1024;

    void SetUp() override
    {
        SnmpDbTest::SetUp();
        stub::build();
        SetNvText(nv::communityNameAdmin, "administrator");
        const char* users[] = {"public", "private", "nobody"};
        const uint32_t masks[] = {0x400000, 0x800000, 0};
        // User i gets users[i] and masks[i].
        for (uint32_t i = 0; i < 3; ++i) {
            SetNvText(nv::communityNameUser(i), users[i]);
            SetNv(nv::communityNameAccessMask(i), masks[i]);
        }
        ASSERT_EQ(0, Create());
    }

    // The transport's waits have unwound with the kernel.
    void AfterKernelStop() override { snmp_memory_transport_destroy(&agent_); }

    // Defaults give no dispatch threads, the test callbacks and the memory transport; any of them
    // can be replaced per test.
    int Create(snmp_dispatch_entry udp = nullptr, snmp_dispatch_entry tcp = nullptr,
               snmp_request_callback process = test_processor, snmp_request_callback second = test_second,
               snmp_net_drv transport = snmp_memory_net_drv, uint32_t memory = kMemory)
    {
        // An earlier transport is destroyed first, so Create can be called again within a test to
        // rebuild the agent.
        if (agent_.transport_area)
            snmp_memory_transport_destroy(&agent_);
        memory_.reset(new uint8_t[memory]);
        const uint8_t own[4] = {10, 0, 0, 9};
        used_ = 0;
        // used_ receives the bytes of the buffer the agent carves, and each dispatch thread gets a
        // 2048-byte stack.
        return snmp_agent_create(&agent_, "ethernet_udp", 161, 162, own, memory_.get(), memory, &used_, 2048, process,
                                 second, transport, udp, tcp);
    }

    snmp_memory_transport& Transport() { return *snmp_memory_transport_of(&agent_); }

    // Processes one message in this thread; the responses sent for it.
    std::vector<response> Process(const std::vector<uint8_t>& message)
    {
        snmp_agent_process(&agent_, message.data(), static_cast<uint32_t>(message.size()));
        std::vector<response> out;
        for (const auto& m : Transport().Take())
            out.push_back(read_response(m.bytes));
        return out;
    }

    int SlotsInUse() const
    {
        // Counts the slots whose in_use flag is set.
        int n = 0;
        for (const auto& s : agent_.slots)
            n += s.in_use;
        return n;
    }

    snmp_agent agent_{};
    std::unique_ptr<uint8_t[]> memory_;
    uint32_t used_ = 0;
};
