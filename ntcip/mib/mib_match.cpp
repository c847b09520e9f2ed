// OID comparison, the value checks of a set and the matching functions with
// which handlers accept or refuse a name.
#include <algorithm>
#include <cstring>

#include "frame/trace/trace.h"
#include "ntcip/mib/mib_registry.h"
#include "ntcip/mib/mib_walk_state.h"

namespace mib_walk {
// Set by header_index_n during a get-next when an index runs past its highest value, and read by
// fvars once a handler has returned nothing, to move the refused instance on. Each thread keeps
// its own copy, so walks on different threads do not disturb each other.
thread_local uint8_t t_carry_depth = 0;
// Set by header_index during a get-next when the name lies above the column's last instance; fvars
// clears it before each handler call.
thread_local uint8_t t_column_done = 0;
}  // namespace mib_walk

// Handlers reach the walk state only through these four calls and mib_walk_reset.
void mib_set_carry_depth(uint8_t depth) { mib_walk::t_carry_depth = depth; }
uint8_t mib_carry_depth() { return mib_walk::t_carry_depth; }
void mib_set_column_done() { mib_walk::t_column_done = 1; }
uint8_t mib_column_done() { return mib_walk::t_column_done; }

// Clears both flags, as fvars does itself before the first row and after each prepare_next.
void mib_walk_reset()
{
    mib_walk::t_carry_depth = 0;
    mib_walk::t_column_done = 0;
}

// Compares subid by subid; when one OID is a proper prefix of the other, the shorter sorts first:
// {1,3} against {1,3,6} gives -1.
int oid_compare(const uint32_t* a, uint32_t a_length, const uint32_t* b, uint32_t b_length)
{
    uint32_t n = std::min(a_length, b_length);
    for (uint32_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    if (a_length == b_length)
        return 0;
    return a_length < b_length ? -1 : 1;
}

// Looks at no more than the first n subids. With a={1,3,6,1}, b={1,3,6} and n=3, both have 3
// subids and all match, so the result is 0. With a={1,3}, b={1,3,6} and n=3, a stops short of n
// and the lengths differ, so the shorter sorts first: -1.
int oid_compare_n(const uint32_t* a, uint32_t a_length, const uint32_t* b, uint32_t b_length, uint32_t n)
{
    // Never past either OID.
    uint32_t common = std::min({n, a_length, b_length});
    for (uint32_t i = 0; i < common; ++i)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    if ((a_length >= n && b_length >= n) || a_length == b_length)
        return 0;
    return a_length >= b_length ? 1 : -1;
}

// Writes four bytes for each subid, most significant first (1206 becomes 00 00 04 B6), then a zero
// byte, so bytes must hold 4*count+1.
void oid_to_bytes(uint8_t* bytes, const uint32_t* subids, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        bytes[4 * i] = static_cast<uint8_t>(subids[i] >> 24);
        bytes[4 * i + 1] = static_cast<uint8_t>(subids[i] >> 16);
        bytes[4 * i + 2] = static_cast<uint8_t>(subids[i] >> 8);
        bytes[4 * i + 3] = static_cast<uint8_t>(subids[i]);
    }
    bytes[4 * count] = 0;
}

// Reverses oid_to_bytes. Bytes beyond a multiple of four are ignored, and the result is cut to
// capacity: 10 bytes with capacity 8 give 2 subids. Returns how many were written.
uint32_t bytes_to_oid(uint32_t* subids, uint32_t capacity, const uint8_t* bytes, uint32_t byte_count)
{
    uint32_t n = std::min(byte_count / 4, capacity);
    for (uint32_t i = 0; i < n; ++i)
        subids[i] = uint32_t(bytes[4 * i]) << 24 | uint32_t(bytes[4 * i + 1]) << 16 | uint32_t(bytes[4 * i + 2]) << 8 |
                    bytes[4 * i + 3];
    return n;
}

// The value's tag must name exactly the row's syntax, with no widening: a gauge value sent to a
// counter row fails. An unknown tag fails too.
bool snmp_check_syntax(uint16_t value_syntax, uint8_t row_syntax)
{
    switch (value_syntax) {
    case SNMP_INTEGER:
        return row_syntax == MIB_INTEGER;
    case SNMP_OCTET_STRING:
        return row_syntax == MIB_OCTET_STRING;
    case SNMP_OBJECT_ID:
        return row_syntax == MIB_OBJECT_ID;
    case SNMP_IPADDRESS:
        return row_syntax == MIB_IPADDRESS;
    case SNMP_COUNTER:
        return row_syntax == MIB_COUNTER;
    case SNMP_GAUGE:
        return row_syntax == MIB_GAUGE;
    case SNMP_TIMETICKS:
        return row_syntax == MIB_TIMETICKS;
    case SNMP_OPAQUE:
        return row_syntax == MIB_OPAQUE;
    default:
        return false;
    }
}

// A value list is searched as it stands. Otherwise the values are taken as pairs of bounds, and
// the count is capped at half the array. Signed ranges compare as int32, so 0xFFFFFFFF counts as
// -1 and falls inside -5..5. A constraint of any other kind, with a nonzero count, matches
// nothing.
bool snmp_check_int_constraint(uint32_t value, const mib_variable* row)
{
    uint32_t count = row->constraint_count;
    if (count == 0)
        return true;
    const uint32_t* v = row->constraint_values;
    if (row->constraint_list == MIB_LIST_VALUES) {
        count = std::min(count, MIB_CONSTRAINT_VALUES);
        return std::find(v, v + count, value) != v + count;
    }
    count = std::min(count, MIB_CONSTRAINT_VALUES / 2);
    for (uint32_t i = 0; i < count; ++i) {
        if (row->constraint_kind == MIB_UNSIGNED_RANGES && v[2 * i] <= value && value <= v[2 * i + 1])
            return true;
        if (row->constraint_kind == MIB_SIGNED_RANGES && int32_t(v[2 * i]) <= int32_t(value) &&
            int32_t(value) <= int32_t(v[2 * i + 1]))
            return true;
    }
    return false;
}

// Only the pair form counts, and only its first pair: a length of 5 passes 5..5. The bytes
// themselves are not looked at.
bool snmp_check_length_constraint(const uint8_t*, uint32_t length, const mib_variable* row)
{
    if (row->constraint_count == 0 || row->constraint_list != MIB_LIST_PAIRS)
        return true;
    return row->constraint_values[0] <= length && length <= row->constraint_values[1];
}

// The whole name, a scalar's trailing 0 included, must equal the row's OID.
int header_exact(const mib_variable* row, const uint32_t* name, uint32_t name_length)
{
    return oid_compare(name, name_length, row->oid, row->oid_length) == 0 ? 0 : -1;
}

// For a column with one index, p is the position of that index. With highest 9, the name
// ...4.1.1.10 returns -1 and, on a get-next, marks the column done.
int header_index(const mib_variable* row, const uint32_t* name, uint32_t name_length, uint32_t operation,
                 uint32_t* value_length, uint32_t highest)
{
    uint32_t p = row->oid_length - 1u;  // the column, without its index
    int prefix = oid_compare_n(name, name_length, row->oid, p, p);
    // name[p] is read only after name_length >= oid_length has been checked.
    if (prefix > 0 || (prefix == 0 && name_length >= row->oid_length && name[p] > highest)) {
        // Above the column's last instance: the walk goes on with the next column.
        if (operation == MIB_GETNEXT)
            mib_set_column_done();
        return -1;
    }
    // Only a whole instance of this column, index 1..highest, is served: a
    // name of another column or of index 0 addresses no element.
    if (prefix != 0 || name_length != row->oid_length || name[p] == 0)
        return -1;
    if (value_length)
        *value_length = 4;
    return 0;
}

// Takes one to three indexes, and the name must hold exactly p+n subids. With n=2, highest {3,500}
// and the name ...3.501, k=1 gives a carry of 1, so fvars tries ...4.1. Index 4 is then above 3,
// which gives a carry of 2 >= n, and prepare_next ends the column.
int header_index_n(const mib_variable* row, uint32_t* name, uint32_t* name_length, uint32_t operation,
                   uint32_t* value_length, const uint32_t* highest, uint32_t n)
{
    uint32_t p = row->oid_length - 1u;
    if (n == 0 || n > 3 || *name_length != p + n || oid_compare_n(name, *name_length, row->oid, p, p) != 0)
        return -1;
    for (uint32_t k = 0; k < n; ++k) {
        // The rewritten 1s are tested against highest[] on the later passes of this same loop.
        if (name[p + k] == 0) {
            // No element 0: get and set are refused, get-next takes the
            // first instance that follows.
            if (operation != MIB_GETNEXT)
                return -1;
            for (uint32_t j = k; j < n; ++j)
                name[p + j] = 1;
        }
        if (name[p + k] > highest[k]) {
            if (operation == MIB_GETNEXT)
                mib_set_carry_depth(static_cast<uint8_t>(n - k));
            return -1;
        }
    }
    if (value_length)
        *value_length = 4;
    return 0;
}

// For each interface that is present, builds a 16-subid name from the row's first 10 subids, the
// interface number i+1, a 1 and the four address octets. A get-next takes the first entry above
// the name; any other operation needs an exact match. Returns the interface number, or -1.
int header_at(const mib_variable* row, uint32_t* name, uint32_t* name_length, uint32_t operation,
              uint32_t* value_length)
{
    constexpr uint32_t kEntryLength = 16;
    // A row OID shorter than 10 subids never matches.
    if (row->oid_length >= 10) {
        for (uint32_t i = 0; i < MIB_INTERFACES; ++i) {
            const mib_interface_address* e = snmp_interface_address(i);
            if (!e)
                continue;
            uint32_t entry[kEntryLength];
            std::memcpy(entry, row->oid, 10 * sizeof(uint32_t));
            entry[10] = i + 1;
            entry[11] = 1;
            for (uint32_t b = 0; b < 4; ++b)
                entry[12 + b] = (e->address >> (24 - 8 * b)) & 0xFF;
            int c = oid_compare(entry, kEntryLength, name, *name_length);
            if ((operation == MIB_GETNEXT && c > 0) || (operation != MIB_GETNEXT && c == 0)) {
                // The caller's name buffer must hold kEntryLength subids.
                std::memcpy(name, entry, sizeof entry);
                *name_length = kEntryLength;
                if (value_length)
                    *value_length = 4;
                return static_cast<int>(i + 1);
            }
        }
    }
    monitor_printf_debug("header_at.. index out of range\n");
    return -1;
}
