// statPower and statTemp: the supply voltages and power source a UPS
// reports, the low-fuel threshold a central may set, and the minimum and
// maximum temperatures of the controller cabinet, the ambient air and the
// sign housing with the two temperature alarm maps. The peripherals write
// the values; the handlers serve them.
#include "ntcip/mib/dms_power_temp.h"

#include <atomic>

#include "ntcip/mib/dms_common.h"
#include "ntcip/mib/mib_groups.h"

using namespace dms_mib;

namespace {

// The presence callback that snmp_set_peripheral_presence installs, read by any_live. It is atomic
// so that the store and the loads need no lock. It stays null until a callback is installed, and
// while it is null no group counts as having a live sensor.
std::atomic<snmp_peripheral_presence> g_presence{nullptr};

// Column selectors that each kRows entry stores and that var_statPower and var_statTemp switch on.
// They count from 0 across both groups, so they are not the OID's last arcs: kSignVolts is 0 but
// sits at 8.1, and kTempMinCtrlCabinet is 6 but sits at 9.1.
enum : uint8_t {
    kSignVolts,
    kLowFuelThreshold,
    kFuelLevel,
    kEngineRPM,
    kLineVolts,
    kPowerSource,
    kTempMinCtrlCabinet,
    kTempMaxCtrlCabinet,
    kTempMinAmbient,
    kTempMaxAmbient,
    kTempMinSignHousing,
    kTempMaxSignHousing,
    kTempWarningMap,
    kTempCriticalMap,
};

// The common prefix of every OID here. Each scalar adds the group arc (8 for power, 9 for
// temperature), the object arc and a trailing 0 for the single instance. The macro is undefined
// right after the list so that it stays local to it.
#define STAT 1, 3, 6, 1, 4, 1, 1206, 4, 2, 3, 9
constexpr uint32_t kSignVoltsOid[] = {STAT, 8, 1, 0};
constexpr uint32_t kLowFuelThresholdOid[] = {STAT, 8, 2, 0};
constexpr uint32_t kFuelLevelOid[] = {STAT, 8, 3, 0};
constexpr uint32_t kEngineRPMOid[] = {STAT, 8, 4, 0};
constexpr uint32_t kLineVoltsOid[] = {STAT, 8, 5, 0};
constexpr uint32_t kPowerSourceOid[] = {STAT, 8, 6, 0};
constexpr uint32_t kTempMinCtrlCabinetOid[] = {STAT, 9, 1, 0};
constexpr uint32_t kTempMaxCtrlCabinetOid[] = {STAT, 9, 2, 0};
constexpr uint32_t kTempMinAmbientOid[] = {STAT, 9, 3, 0};
constexpr uint32_t kTempMaxAmbientOid[] = {STAT, 9, 4, 0};
constexpr uint32_t kTempMinSignHousingOid[] = {STAT, 9, 5, 0};
constexpr uint32_t kTempMaxSignHousingOid[] = {STAT, 9, 6, 0};
constexpr uint32_t kTempWarningMapOid[] = {STAT, 9, 7, 0};
constexpr uint32_t kTempCriticalMapOid[] = {STAT, 9, 8, 0};
#undef STAT

// quorSpecialFeatureSet: temperatures of groups without a live sensor are
// no such name rather than 0.
constexpr uint32_t kFeatureNoSuchNameOnSensors = 0x1000;

// The sensor types that feed each group.
constexpr uint16_t kCabinetSensors[] = {10, 11};
// The single ambient sensor type. Lists may hold any number of types, because any_live takes the
// array by reference and N follows from its initializer.
constexpr uint16_t kAmbientSensors[] = {12};
constexpr uint16_t kHousingSensors[] = {13, 14, 15, 160, 161, 162, 163, 164, 165, 16};

// True as soon as one type in the list is reported present, and false for a null callback or when
// no type is present. Example: a cabinet with only type 11 fitted gives presence(10) false, then
// presence(11) true, so the result is true.
template <size_t N>
bool any_live(const uint16_t (&types)[N])
{
    // The callback is loaded once, so a replacement stored while the loop runs cannot change which
    // function answers partway through one list.
    snmp_peripheral_presence presence = g_presence.load();
    if (!presence)
        return false;
    for (uint16_t t : types)
        if (presence(t))
            return true;
    return false;
}

// A temperature of a group, or nothing while the option hides groups whose
// sensors are not fitted.
template <size_t N>
uintptr_t* temperature(const db_object& o, const uint16_t (&types)[N], uint32_t* value_length, snmp_request* record,
                       int index)
{
    // The option is read from the stored settings (nv true) on each request. A group is hidden
    // only when bit 0x1000 is set and none of its sensor types is live. Example: the option is set
    // and neither 10 nor 11 is present, so both cabinet temperatures return null. With the bit
    // clear, every group is answered whatever the sensors report.
    if ((read_value(nv::quorSpecialFeatureSet, true) & kFeatureNoSuchNameOnSensors) && !any_live(types))
        return nullptr;
    // Read back as signed, to match the kDegrees range of -128..127 that every temperature row
    // carries.
    return answer_signed(o, false, value_length, record, index);
}

// Handler for the six power scalars. header_exact must accept the name as this row's exact
// instance, and a database must be loaded; otherwise nothing is served. Only the low-fuel
// threshold is writable, and every column answers from its volatile object.
uintptr_t* var_statPower(mib_variable* row, uint32_t* name, uint32_t* name_length, uint32_t operation,
                         uint32_t* value_length, snmp_request* record, int index)
{
    if (!g_pDataBase || header_exact(row, name, *name_length) != 0)
        return nullptr;
    switch (row->column) {
    case kSignVolts:
        return answer_object(vol::signVolts, false, value_length, record, index);
    case kLowFuelThreshold:
        // The threshold is stored only in the commit pass. The registry's read-write flag and the
        // 0..100 range on its row are the limits it is given. The answer below reads the object
        // again, so the reply carries what is now stored.
        if (committing(operation))
            write_value(vol::lowFuelThreshold, false, g_snmp_set_value.integer);
        return answer_object(vol::lowFuelThreshold, false, value_length, record, index);
    case kFuelLevel:
        return answer_object(vol::fuelLevel, false, value_length, record, index);
    case kEngineRPM:
        return answer_object(vol::engineRPM, false, value_length, record, index);
    case kLineVolts:
        return answer_object(vol::lineVolts, false, value_length, record, index);
    case kPowerSource:
        return answer_object(vol::powerSource, false, value_length, record, index);
    // Any selector that belongs to no power row is not served by this handler.
    default:
        return nullptr;
    }
}

// Handler for the eight temperature scalars. The operation is ignored, because each of its rows is
// registered read-only. Each min/max pair is passed its group's sensor list, so the feature bit
// can hide that group on its own.
uintptr_t* var_statTemp(mib_variable* row, uint32_t* name, uint32_t* name_length, uint32_t,
                        uint32_t* value_length, snmp_request* record, int index)
{
    if (!g_pDataBase || header_exact(row, name, *name_length) != 0)
        return nullptr;
    switch (row->column) {
    case kTempMinCtrlCabinet:
        return temperature(vol::tempMinCtrlCabinet, kCabinetSensors, value_length, record, index);
    case kTempMaxCtrlCabinet:
        return temperature(vol::tempMaxCtrlCabinet, kCabinetSensors, value_length, record, index);
    case kTempMinAmbient:
        return temperature(vol::tempMinAmbient, kAmbientSensors, value_length, record, index);
    case kTempMaxAmbient:
        return temperature(vol::tempMaxAmbient, kAmbientSensors, value_length, record, index);
    case kTempMinSignHousing:
        return temperature(vol::tempMinSignHousing, kHousingSensors, value_length, record, index);
    case kTempMaxSignHousing:
        return temperature(vol::tempMaxSignHousing, kHousingSensors, value_length, record, index);
    // The two alarm maps are answered as strings of up to 2 bytes whatever the option or the
    // sensors say. Only the six temperatures can be hidden.
    case kTempWarningMap:
        return answer_string(vol::tempWarningMap, false, value_length, record, index);
    case kTempCriticalMap:
        return answer_string(vol::tempCriticalMap, false, value_length, record, index);
    default:
        return nullptr;
    }
}

constexpr uint8_t RO = MIB_READ_ONLY;
// One signed one-byte range, shared by the six temperature rows.
constexpr mib_constraint kDegrees = mib_signed_range(-128, 127);

// The registered rows in OID order, 8.1 through 9.8. Each row gives the OID, syntax, column
// selector, access, handler, two zero fields and the value constraint. The power rows go to
// var_statPower and the temperature rows to var_statTemp.
const mib_variable kRows[] = {
    mib_row(kSignVoltsOid, MIB_INTEGER, kSignVolts, RO, var_statPower, 0, 0, mib_unsigned_range(0, 65535)),
    mib_row(kLowFuelThresholdOid, MIB_INTEGER, kLowFuelThreshold, MIB_READ_WRITE, var_statPower, 0, 0,
            mib_unsigned_range(0, 100)),
    mib_row(kFuelLevelOid, MIB_INTEGER, kFuelLevel, RO, var_statPower, 0, 0, mib_unsigned_range(0, 100)),
    mib_row(kEngineRPMOid, MIB_INTEGER, kEngineRPM, RO, var_statPower, 0, 0, mib_unsigned_range(0, 255)),
    mib_row(kLineVoltsOid, MIB_INTEGER, kLineVolts, RO, var_statPower, 0, 0, mib_unsigned_range(0, 255)),
    mib_row(kPowerSourceOid, MIB_INTEGER, kPowerSource, RO, var_statPower, 0, 0, mib_unsigned_range(1, 7)),
    mib_row(kTempMinCtrlCabinetOid, MIB_INTEGER, kTempMinCtrlCabinet, RO, var_statTemp, 0, 0, kDegrees),
    mib_row(kTempMaxCtrlCabinetOid, MIB_INTEGER, kTempMaxCtrlCabinet, RO, var_statTemp, 0, 0, kDegrees),
    mib_row(kTempMinAmbientOid, MIB_INTEGER, kTempMinAmbient, RO, var_statTemp, 0, 0, kDegrees),
    mib_row(kTempMaxAmbientOid, MIB_INTEGER, kTempMaxAmbient, RO, var_statTemp, 0, 0, kDegrees),
    mib_row(kTempMinSignHousingOid, MIB_INTEGER, kTempMinSignHousing, RO, var_statTemp, 0, 0, kDegrees),
    mib_row(kTempMaxSignHousingOid, MIB_INTEGER, kTempMaxSignHousing, RO, var_statTemp, 0, 0, kDegrees),
    mib_row(kTempWarningMapOid, MIB_OCTET_STRING, kTempWarningMap, RO, var_statTemp, 0, 0, mib_length_range(0, 2)),
    mib_row(kTempCriticalMapOid, MIB_OCTET_STRING, kTempCriticalMap, RO, var_statTemp, 0, 0,
            mib_length_range(0, 2)),
};

}  // namespace

// Installs or replaces the presence callback. Passing null makes every group count as unfitted, so
// the six temperatures disappear while the feature bit is set.
void snmp_set_peripheral_presence(snmp_peripheral_presence presence) { g_presence.store(presence); }

// The count is computed from kRows, so adding or removing a row needs no other change.
const mib_group g_dms_power_temp_group = {"dms", kRows, sizeof kRows / sizeof kRows[0]};
