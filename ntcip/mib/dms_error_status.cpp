// The error-status group (statError, node 9.7 of the sign subtree): the
// summary error word, the pixel-failure and pixel-status tables, the three
// test activations and the status maps and tables of power supplies,
// climate control and the light, humidity and temperature sensors.
//
// Everything here is written elsewhere (display task, peripherals, row
// services, communication task); the handlers serve it and store only the
// test requests and the climate-control type. Each table has a fixed
// number of rows, whatever its row count says.
#include <initializer_list>

#include "frame/trace/trace.h"
#include "ntcip/mib/dms_common.h"
#include "ntcip/mib/mib_groups.h"

using namespace dms_mib;

namespace {

// Scalars.
enum : uint8_t {
    // Each enumerator is the column value that kRows gives to mib_row and that var_statError reads
    // back as row->column. The order is not the order of the OID sub-ids: for example,
    // kPowerNumRows is sub-id 12 and kClimateCtrlStatusMap is sub-id 14.
    kShortErrorStatus,
    kPixelFailureTableNumRows,
    kPixelTestActivation,
    kLampFailureStuckOn,
    kLampFailureStuckOff,
    kLampTestActivation,
    kFanFailures,
    kFanTestActivation,
    kControllerErrorStatus,
    kPowerFailureStatusMap,
    kPowerNumRows,
    kClimateCtrlStatusMap,
    kClimateCtrlNumRows,
    kPixelFailureTestRows,
    kPixelFailureMessageRows,
    kLightSensorStatusMap,
    kLightSensorNumRows,
    kHumiditySensorStatusMap,
    kHumiditySensorNumRows,
    kTempSensorStatusMap,
    kTempSensorNumRows,
    // These two limits are the only scalars var_statError answers through answer_signed without a
    // db_object.
    kTempSensorMaxHighCritical,
    kTempSensorMinLowCritical,
};

// Table columns are selected by their column number.

#define ERR 1, 3, 6, 1, 4, 1, 1206, 4, 2, 3, 9, 7
// Each scalar OID is the group prefix, the object's sub-id and the instance 0. Sub-ids 3, 13, 17,
// 18, 30, 33 and 36 are the table entries defined further down.
constexpr uint32_t kShortErrorStatusOid[] = {ERR, 1, 0};
constexpr uint32_t kPixelFailureTableNumRowsOid[] = {ERR, 2, 0};
constexpr uint32_t kPixelTestActivationOid[] = {ERR, 4, 0};
constexpr uint32_t kLampFailureStuckOnOid[] = {ERR, 5, 0};
constexpr uint32_t kLampFailureStuckOffOid[] = {ERR, 6, 0};
constexpr uint32_t kLampTestActivationOid[] = {ERR, 7, 0};
constexpr uint32_t kFanFailuresOid[] = {ERR, 8, 0};
constexpr uint32_t kFanTestActivationOid[] = {ERR, 9, 0};
constexpr uint32_t kControllerErrorStatusOid[] = {ERR, 10, 0};
constexpr uint32_t kPowerFailureStatusMapOid[] = {ERR, 11, 0};
constexpr uint32_t kPowerNumRowsOid[] = {ERR, 12, 0};
constexpr uint32_t kClimateCtrlStatusMapOid[] = {ERR, 14, 0};
constexpr uint32_t kClimateCtrlNumRowsOid[] = {ERR, 16, 0};
constexpr uint32_t kPixelFailureTestRowsOid[] = {ERR, 19, 0};
constexpr uint32_t kPixelFailureMessageRowsOid[] = {ERR, 20, 0};
constexpr uint32_t kLightSensorStatusMapOid[] = {ERR, 28, 0};
constexpr uint32_t kLightSensorNumRowsOid[] = {ERR, 29, 0};
constexpr uint32_t kHumiditySensorStatusMapOid[] = {ERR, 31, 0};
constexpr uint32_t kHumiditySensorNumRowsOid[] = {ERR, 32, 0};
constexpr uint32_t kTempSensorStatusMapOid[] = {ERR, 34, 0};
constexpr uint32_t kTempSensorNumRowsOid[] = {ERR, 35, 0};
constexpr uint32_t kTempSensorMaxHighCriticalOid[] = {ERR, 37, 0};
constexpr uint32_t kTempSensorMinLowCriticalOid[] = {ERR, 38, 0};

// Each table column OID is the table sub-id, entry 1 and the column number, with MIB_PLACEHOLDER
// where the instance index goes. The pixel failure columns take two index parts, detection type
// and row.
constexpr uint32_t kPixelFailure1[] = {ERR, 3, 1, 1, MIB_PLACEHOLDER};
constexpr uint32_t kPixelFailure2[] = {ERR, 3, 1, 2, MIB_PLACEHOLDER};
constexpr uint32_t kPixelFailure3[] = {ERR, 3, 1, 3, MIB_PLACEHOLDER};
constexpr uint32_t kPixelFailure4[] = {ERR, 3, 1, 4, MIB_PLACEHOLDER};
constexpr uint32_t kPixelFailure5[] = {ERR, 3, 1, 5, MIB_PLACEHOLDER};
// Power table columns 1 to 6, served by var_dmsPowerEntry.
constexpr uint32_t kPower1[] = {ERR, 13, 1, 1, MIB_PLACEHOLDER};
constexpr uint32_t kPower2[] = {ERR, 13, 1, 2, MIB_PLACEHOLDER};
constexpr uint32_t kPower3[] = {ERR, 13, 1, 3, MIB_PLACEHOLDER};
constexpr uint32_t kPower4[] = {ERR, 13, 1, 4, MIB_PLACEHOLDER};
constexpr uint32_t kPower5[] = {ERR, 13, 1, 5, MIB_PLACEHOLDER};
constexpr uint32_t kPower6[] = {ERR, 13, 1, 6, MIB_PLACEHOLDER};
// Climate-control columns 1 to 8; only columns 6 and 8 are registered read-write.
constexpr uint32_t kClimate1[] = {ERR, 17, 1, 1, MIB_PLACEHOLDER};
constexpr uint32_t kClimate2[] = {ERR, 17, 1, 2, MIB_PLACEHOLDER};
constexpr uint32_t kClimate3[] = {ERR, 17, 1, 3, MIB_PLACEHOLDER};
constexpr uint32_t kClimate4[] = {ERR, 17, 1, 4, MIB_PLACEHOLDER};
constexpr uint32_t kClimate5[] = {ERR, 17, 1, 5, MIB_PLACEHOLDER};
constexpr uint32_t kClimate6[] = {ERR, 17, 1, 6, MIB_PLACEHOLDER};
constexpr uint32_t kClimate7[] = {ERR, 17, 1, 7, MIB_PLACEHOLDER};
constexpr uint32_t kClimate8[] = {ERR, 17, 1, 8, MIB_PLACEHOLDER};
// Pixel status has two columns: the index and a string.
constexpr uint32_t kPixelStatus1[] = {ERR, 18, 1, 1, MIB_PLACEHOLDER};
constexpr uint32_t kPixelStatus2[] = {ERR, 18, 1, 2, MIB_PLACEHOLDER};
// The light, humidity and temperature tables follow the same column layout: index, description,
// then readings and status.
constexpr uint32_t kLight1[] = {ERR, 30, 1, 1, MIB_PLACEHOLDER};
constexpr uint32_t kLight2[] = {ERR, 30, 1, 2, MIB_PLACEHOLDER};
constexpr uint32_t kLight3[] = {ERR, 30, 1, 3, MIB_PLACEHOLDER};
constexpr uint32_t kLight4[] = {ERR, 30, 1, 4, MIB_PLACEHOLDER};
constexpr uint32_t kHumidity1[] = {ERR, 33, 1, 1, MIB_PLACEHOLDER};
constexpr uint32_t kHumidity2[] = {ERR, 33, 1, 2, MIB_PLACEHOLDER};
constexpr uint32_t kHumidity3[] = {ERR, 33, 1, 3, MIB_PLACEHOLDER};
constexpr uint32_t kHumidity4[] = {ERR, 33, 1, 4, MIB_PLACEHOLDER};
constexpr uint32_t kTemp1[] = {ERR, 36, 1, 1, MIB_PLACEHOLDER};
constexpr uint32_t kTemp2[] = {ERR, 36, 1, 2, MIB_PLACEHOLDER};
constexpr uint32_t kTemp3[] = {ERR, 36, 1, 3, MIB_PLACEHOLDER};
constexpr uint32_t kTemp4[] = {ERR, 36, 1, 4, MIB_PLACEHOLDER};
constexpr uint32_t kTemp5[] = {ERR, 36, 1, 5, MIB_PLACEHOLDER};
constexpr uint32_t kTemp6[] = {ERR, 36, 1, 6, MIB_PLACEHOLDER};
constexpr uint32_t kTemp7[] = {ERR, 36, 1, 7, MIB_PLACEHOLDER};
constexpr uint32_t kTemp8[] = {ERR, 36, 1, 8, MIB_PLACEHOLDER};
#undef ERR

// Fixed row counts of the tables.
constexpr uint32_t kPowerRows = 300;
// These counts bound the index that table_index accepts, e.g. a climate index of 33 gets no
// answer.
constexpr uint32_t kClimateRows = 32;
constexpr uint32_t kPixelStatusRows = 11;
constexpr uint32_t kLightRows = 12;
constexpr uint32_t kHumidityRows = 6;
constexpr uint32_t kTempRows = 12;
// This caps each detection type separately in failure_rows: a stored count of 620 test rows walks
// only rows 1 to 500.
constexpr uint32_t kPixelFailureRows = 500;
// Detection types with rows: 2 pixel test, 3 message display.
constexpr uint32_t kPixelTestType = 2;
// A type minus one is the first zero-based argument of the vol pixel-failure accessors, so type 2
// becomes 1 and type 3 becomes 2.
constexpr uint32_t kMessageDisplayType = 3;

// This value is passed as the mask argument of mib_row for every read-write row in this table; all
// read-only rows pass 0.
constexpr uint32_t kMaskTests = 0x100000;

// Commit of a test request or a climate type. A refusal leaves the object as
// it was; the answer (read back) shows it.
uint32_t store(const db_object& o) { return write_value(o, false, g_snmp_set_value.integer); }

// This handler serves every scalar of the group. header_exact must accept the name as this row's
// exact instance. The switch then picks the database object and flags whether it is a string or
// writable. Two columns are computed or signed and return from inside the switch.
uintptr_t* var_statError(mib_variable* row, uint32_t* name, uint32_t* name_length, uint32_t operation,
                         uint32_t* value_length, snmp_request* record, int index)
{
    // With no database, or a name that is not this scalar's instance, there is no answer. Every
    // handler in this file makes the same database check first.
    if (!g_pDataBase || header_exact(row, name, *name_length) != 0)
        return nullptr;
    // o is set by every case that falls through to the answer; cases that do not set it return on
    // their own.
    db_object o{};
    // text selects answer_string over answer_object.
    bool text = false;
    // writable marks the three test activations, which are the only scalars this handler stores.
    bool writable = false;
    switch (row->column) {
    case kShortErrorStatus:
        o = vol::shortErrorStatus;
        break;
    case kPixelFailureTableNumRows: {
        // The count is the sum of the two stored counts, e.g. 7 test rows and 3 message rows give
        // 10. This sum uses the stored values as they are, while failure_rows limits each one to
        // kPixelFailureRows.
        const uint32_t rows =
            read_value(vol::dmsPixelFailureTestRows, false) + read_value(vol::dmsPixelFailureMessageRows, false);
        // This value is answered as a plain integer with no db_object behind it. The row is
        // read-only, so nothing is stored here.
        return answer_integer(rows, value_length, record, index);
    }
    case kPixelTestActivation:
        o = vol::pixelTestActivation;
        writable = true;
        break;
    case kLampFailureStuckOn:
        o = vol::lampFailureStuckOn;
        text = true;
        break;
    case kLampFailureStuckOff:
        o = vol::lampFailureStuckOff;
        text = true;
        break;
    case kLampTestActivation:
        o = vol::lampTestActivation;
        writable = true;
        break;
    case kFanFailures:
        o = vol::fanFailures;
        text = true;
        break;
    case kFanTestActivation:
        // The fan test column is served from the climate-control test activation object.
        o = vol::climateCtrlTestActivation;
        writable = true;
        break;
    case kControllerErrorStatus:
        o = vol::controllerErrorStatus;
        break;
    case kPowerFailureStatusMap:
        o = vol::dmsPowerFailureStatusMap;
        text = true;
        break;
    case kPowerNumRows:
        o = vol::dmsPowerNumRows;
        break;
    case kClimateCtrlStatusMap:
        o = vol::climateFailureMap;
        text = true;
        break;
    case kClimateCtrlNumRows:
        o = vol::climateNumRows;
        break;
    case kPixelFailureTestRows:
        o = vol::dmsPixelFailureTestRows;
        break;
    case kPixelFailureMessageRows:
        o = vol::dmsPixelFailureMessageRows;
        break;
    case kLightSensorStatusMap:
        o = vol::lightFailureMap;
        text = true;
        break;
    case kLightSensorNumRows:
        o = vol::lightNumRows;
        break;
    case kHumiditySensorStatusMap:
        o = vol::humidityFailureMap;
        text = true;
        break;
    case kHumiditySensorNumRows:
        o = vol::humidityNumRows;
        break;
    case kTempSensorStatusMap:
        o = vol::tempFailureMap;
        text = true;
        break;
    case kTempSensorNumRows:
        o = vol::dmsTempSensorNumRows;
        break;
    case kTempSensorMaxHighCritical:
        // Both critical limits go through answer_signed, like columns 3 to 7 of the temperature
        // table. Their rows carry no constraint (kNone).
        return answer_signed(vol::dmsTempSensorMaxHighCritical, false, value_length, record, index);
    case kTempSensorMinLowCritical:
        return answer_signed(vol::dmsTempSensorMinLowCritical, false, value_length, record, index);
    // A column outside the enum gets no answer.
    default:
        return nullptr;
    }
    // The pixel test's request starts the display's test on its notice; the
    // lamp test's goes to the peripheral task, the fan test's is polled.
    if (writable && committing(operation))
        store(o);
    // The answer is read after any store, so a set replies with the value the database now holds.
    return text ? answer_string(o, false, value_length, record, index)
                : answer_object(o, false, value_length, record, index);
}

// --- pixel failures: two indexes, detection type and row

uint32_t failure_rows(uint32_t type)
{
    // Detection types other than 2 and 3 keep n at 0, so they have no rows.
    uint32_t n = 0;
    if (type == kPixelTestType)
        n = read_value(vol::dmsPixelFailureTestRows, false);
    else if (type == kMessageDisplayType)
        n = read_value(vol::dmsPixelFailureMessageRows, false);
    // The result is min(n, kPixelFailureRows): for example 620 becomes 500 and 12 stays 12.
    return n < kPixelFailureRows ? n : kPixelFailureRows;
}

// This handler serves the two-index pixel failure table. A name must be exactly two parts longer
// than the column prefix and match that prefix. GETNEXT moves the name forward in place to the
// instance to answer. Get and set must name an existing row.
uintptr_t* var_pixelFailureEntry(mib_variable* row, uint32_t* name, uint32_t* name_length, uint32_t operation,
                                 uint32_t* value_length, snmp_request* record, int index)
{
    // The row OID ends in one MIB_PLACEHOLDER, so p is where the instance starts; a full instance
    // name is therefore p + 2 parts long.
    const uint32_t p = row->oid_length - 1u;
    if (!g_pDataBase || *name_length != p + 2 || oid_compare_n(name, *name_length, row->oid, p, p) != 0)
        return nullptr;
    // These are references into name, so the GETNEXT adjustments below rewrite the caller's name
    // to the instance actually answered.
    uint32_t& type = name[p];
    uint32_t& r = name[p + 1];
    if (operation == MIB_GETNEXT) {
        // The walk has made the name the first instance at or after the
        // request; detection type 1 has no rows, and the pixel-test rows are
        // followed by the message-display rows.
        if (type < kPixelTestType) {
            type = kPixelTestType;
            // r is reset together with type, because a row number from a type with no rows is
            // meaningless after the move.
            r = 1;
        }
        // Row 0 precedes every row, so it becomes row 1 of the same type.
        if (r == 0)
            r = 1;
        // Example: with 3 test rows, type 2 row 4 moves to type 3 row 1. If there are 0 message
        // rows, the check below then ends the column.
        if (type == kPixelTestType && r > failure_rows(type)) {
            type = kMessageDisplayType;
            r = 1;
        }
        // Past the last row: the walk goes on with the next column.
        if (type > kMessageDisplayType || r > failure_rows(type))
            return nullptr;
    } else if (type < kPixelTestType || type > kMessageDisplayType || r == 0 || r > failure_rows(type)) {
        return nullptr;
    }
    // Both indexes become zero-based for the vol accessors: type 3 row 5 reads index (2, 4).
    const uint32_t t = type - 1, i = r - 1;
    switch (row->column) {
    // Columns 1 and 2 echo the two indexes themselves.
    case 1:
        return answer_integer(type, value_length, record, index);
    case 2:
        return answer_integer(r, value_length, record, index);
    case 3:
        // Columns 3 to 5 are read-only objects indexed by (t, i); nothing in this handler writes.
        return answer_object(vol::pixelFailureXLocation(t, i), false, value_length, record, index);
    case 4:
        return answer_object(vol::pixelFailureYLocation(t, i), false, value_length, record, index);
    case 5:
        return answer_object(vol::pixelFailureStatus(t, i), false, value_length, record, index);
    default:
        return nullptr;
    }
}

// --- single-index tables

// The row index of a column instance within 1..rows, or 0.
uint32_t table_index(mib_variable* row, uint32_t* name, uint32_t* name_length, uint32_t operation,
                     uint32_t* value_length, uint32_t rows)
{
    // header_index is given rows as the bound of the index. Any nonzero result maps to 0, which
    // each caller treats as no instance; a valid index is never 0.
    if (!g_pDataBase || header_index(row, name, *name_length, operation, value_length, rows) != 0)
        return 0;
    // The single index is the last part of the name as header_index leaves it.
    return name[row->oid_length - 1u];
}

// This handler serves the power table. x is the one-based index that column 1 echoes, and i = x -
// 1 is what the vol accessors take. The walk covers indexes 1 to kPowerRows.
uintptr_t* var_dmsPowerEntry(mib_variable* row, uint32_t* name, uint32_t* name_length, uint32_t operation,
                             uint32_t* value_length, snmp_request* record, int index)
{
    const uint32_t x = table_index(row, name, name_length, operation, value_length, kPowerRows);
    if (x == 0)
        return nullptr;
    const uint32_t i = x - 1;
    switch (row->column) {
    case 1:
        return answer_integer(x, value_length, record, index);
    case 2:
        // Description and manufacturer status are strings; status, voltage and type are answered
        // as objects.
        return answer_string(vol::dmsPowerDescription(i), false, value_length, record, index);
    case 3:
        return answer_string(vol::dmsPowerMfrStatus(i), false, value_length, record, index);
    case 4:
        return answer_object(vol::dmsPowerStatus(i), false, value_length, record, index);
    case 5:
        return answer_object(vol::dmsPowerVoltage(i), false, value_length, record, index);
    case 6:
        return answer_object(vol::dmsPowerType(i), false, value_length, record, index);
    default:
        return nullptr;
    }
}

// This handler serves the climate-control table, with the same x and i scheme as the power table.
// It is the only table handler that stores: columns 6 and 8 write in the commit pass.
uintptr_t* var_dmsClimateCtrlEntry(mib_variable* row, uint32_t* name, uint32_t* name_length, uint32_t operation,
                                   uint32_t* value_length, snmp_request* record, int index)
{
    const uint32_t x = table_index(row, name, name_length, operation, value_length, kClimateRows);
    if (x == 0)
        return nullptr;
    const uint32_t i = x - 1;
    switch (row->column) {
    case 1:
        return answer_integer(x, value_length, record, index);
    case 2:
        return answer_string(vol::climateDescription(i), false, value_length, record, index);
    case 3:
        return answer_string(vol::climateStatusText(i), false, value_length, record, index);
    case 4:
        return answer_object(vol::climateState(i), false, value_length, record, index);
    case 5:
        return answer_object(vol::climateOn(i), false, value_length, record, index);
    case 6:
        // The device carries the test out; the database refuses a stop
        // request (4), which is reported.
        if (committing(operation) && store(vol::climateTestActivation(i)) != DB_OK)
            fail(record, DB_BAD_VALUE);
        return answer_object(vol::climateTestActivation(i), false, value_length, record, index);
    case 7:
        return answer_string(vol::climateText(i), false, value_length, record, index);
    case 8:
        // The type's store result is not checked; the read-back that follows shows whatever the
        // database kept.
        if (committing(operation))
            store(vol::climateType(i));
        return answer_object(vol::climateType(i), false, value_length, record, index);
    default:
        return nullptr;
    }
}

// This handler serves the pixel status table, indexes 1 to kPixelStatusRows. Column 2 is a string
// read at the zero-based x - 1.
uintptr_t* var_dmsPixelStatusEntry(mib_variable* row, uint32_t* name, uint32_t* name_length, uint32_t operation,
                                   uint32_t* value_length, snmp_request* record, int index)
{
    const uint32_t x = table_index(row, name, name_length, operation, value_length, kPixelStatusRows);
    if (x == 0)
        return nullptr;
    switch (row->column) {
    case 1:
        // A get visits the handler in both passes; the line is for the read.
        if (g_snmp_commit_indicator == 1)
            monitor_printf_debug("inside var_pixelFailureEntry: DMSPIXELSTATUSINDEX\n");
        return answer_integer(x, value_length, record, index);
    case 2:
        // The zero-based index is computed inline; this handler has no i.
        return answer_string(vol::dmsPixelStatus(x - 1), false, value_length, record, index);
    default:
        return nullptr;
    }
}

// This handler serves the light sensor table, indexes 1 to kLightRows. The description is a
// string, while reading and status are objects.
uintptr_t* var_dmsLightSensorStatusEntry(mib_variable* row, uint32_t* name, uint32_t* name_length,
                                         uint32_t operation, uint32_t* value_length, snmp_request* record, int index)
{
    const uint32_t x = table_index(row, name, name_length, operation, value_length, kLightRows);
    if (x == 0)
        return nullptr;
    const uint32_t i = x - 1;
    switch (row->column) {
    case 1:
        return answer_integer(x, value_length, record, index);
    case 2:
        return answer_string(vol::lightDescription(i), false, value_length, record, index);
    case 3:
        return answer_object(vol::lightReading(i), false, value_length, record, index);
    case 4:
        return answer_object(vol::lightStatus(i), false, value_length, record, index);
    default:
        return nullptr;
    }
}

// This handler serves the humidity sensor table, indexes 1 to kHumidityRows, with the same column
// layout as the light table.
uintptr_t* var_dmsHumiditySensorStatusEntry(mib_variable* row, uint32_t* name, uint32_t* name_length,
                                            uint32_t operation, uint32_t* value_length, snmp_request* record,
                                            int index)
{
    const uint32_t x = table_index(row, name, name_length, operation, value_length, kHumidityRows);
    if (x == 0)
        return nullptr;
    const uint32_t i = x - 1;
    switch (row->column) {
    case 1:
        return answer_integer(x, value_length, record, index);
    case 2:
        return answer_string(vol::humidityDescription(i), false, value_length, record, index);
    case 3:
        return answer_object(vol::humidityReading(i), false, value_length, record, index);
    case 4:
        return answer_object(vol::humidityStatus(i), false, value_length, record, index);
    default:
        return nullptr;
    }
}

// This handler serves the temperature sensor table, indexes 1 to kTempRows. The reading and the
// four thresholds go through answer_signed, and status (column 8) through answer_object.
uintptr_t* var_dmsTempSensorStatusEntry(mib_variable* row, uint32_t* name, uint32_t* name_length, uint32_t operation,
                                        uint32_t* value_length, snmp_request* record, int index)
{
    const uint32_t x = table_index(row, name, name_length, operation, value_length, kTempRows);
    if (x == 0)
        return nullptr;
    const uint32_t i = x - 1;
    switch (row->column) {
    case 1:
        return answer_integer(x, value_length, record, index);
    case 2:
        return answer_string(vol::dmsTempSensorDescription(i), false, value_length, record, index);
    case 3:
        // Columns 3 to 7 carry the kSignedByte constraint in kRows, i.e. -128 to 127.
        return answer_signed(vol::tempReading(i), false, value_length, record, index);
    case 4:
        return answer_signed(vol::dmsTempSensorHighWarningTemperature(i), false, value_length, record, index);
    case 5:
        return answer_signed(vol::dmsTempSensorLowWarningTemperature(i), false, value_length, record, index);
    case 6:
        return answer_signed(vol::dmsTempSensorHighCriticalTemperature(i), false, value_length, record, index);
    case 7:
        return answer_signed(vol::dmsTempSensorLowCriticalTemperature(i), false, value_length, record, index);
    case 8:
        return answer_object(vol::tempStatus(i), false, value_length, record, index);
    default:
        return nullptr;
    }
}

// These are short aliases so that each kRows entry fits on one line.
constexpr uint8_t RO = MIB_READ_ONLY;
constexpr uint8_t RW = MIB_READ_WRITE;
constexpr uint8_t INT = MIB_INTEGER;
constexpr uint8_t STR = MIB_OCTET_STRING;

// This builds a list-of-values constraint whose count is the list size, e.g. values({1, 2, 3, 4})
// holds count 4 and the values 1 to 4 in order.
constexpr mib_constraint values(std::initializer_list<uint32_t> list)
{
    // The size is narrowed to uint8_t to fit the count field.
    mib_constraint c{MIB_UNSIGNED_RANGES, MIB_LIST_VALUES, static_cast<uint8_t>(list.size()), {}};
    uint32_t k = 0;
    for (uint32_t v : list)
        c.values[k++] = v;
    return c;
}
// These are thin wrappers over the mib helpers, for an unsigned range and for a string length
// range.
constexpr mib_constraint range(uint32_t a, uint32_t b) { return mib_unsigned_range(a, b); }
constexpr mib_constraint length(uint32_t a, uint32_t b) { return mib_length_range(a, b); }
// kSignedByte is shared by the temperature columns 3 to 7.
constexpr mib_constraint kSignedByte = mib_signed_range(-128, 127);
constexpr mib_constraint kNone = mib_no_constraint();

// S is the handler of every scalar row in kRows.
constexpr var_handler S = var_statError;

// Each entry gives: OID, syntax, column value (the enum for scalars, the column number for
// tables), access, handler, an index count (0 for scalars, 1 for single-index tables, 2 for the
// pixel failure table), mask, and constraint.
const mib_variable kRows[] = {
    mib_row(kShortErrorStatusOid, INT, kShortErrorStatus, RO, S, 0, 0, range(0, 65535)),
    mib_row(kPixelFailureTableNumRowsOid, INT, kPixelFailureTableNumRows, RO, S, 0, 0, range(0, 65535)),
    mib_row(kPixelTestActivationOid, INT, kPixelTestActivation, RW, S, 0, kMaskTests, values({1, 2, 3, 4})),
    mib_row(kLampFailureStuckOnOid, STR, kLampFailureStuckOn, RO, S, 0, 0, length(0, 255)),
    mib_row(kLampFailureStuckOffOid, STR, kLampFailureStuckOff, RO, S, 0, 0, length(0, 255)),
    mib_row(kLampTestActivationOid, INT, kLampTestActivation, RW, S, 0, kMaskTests, values({1, 2, 3})),
    mib_row(kFanFailuresOid, STR, kFanFailures, RO, S, 0, 0, length(0, 4)),
    mib_row(kFanTestActivationOid, INT, kFanTestActivation, RW, S, 0, kMaskTests, values({1, 2, 3})),
    mib_row(kControllerErrorStatusOid, INT, kControllerErrorStatus, RO, S, 0, 0, range(0, 255)),
    mib_row(kPowerFailureStatusMapOid, STR, kPowerFailureStatusMap, RO, S, 0, 0, kNone),
    mib_row(kPowerNumRowsOid, INT, kPowerNumRows, RO, S, 0, 0, range(0, 512)),
    mib_row(kClimateCtrlStatusMapOid, STR, kClimateCtrlStatusMap, RO, S, 0, 0, length(0, 64)),
    mib_row(kClimateCtrlNumRowsOid, INT, kClimateCtrlNumRows, RO, S, 0, 0, range(0, 512)),
    mib_row(kPixelFailureTestRowsOid, INT, kPixelFailureTestRows, RO, S, 0, 0, range(0, 65535)),
    mib_row(kPixelFailureMessageRowsOid, INT, kPixelFailureMessageRows, RO, S, 0, 0, range(0, 65535)),
    mib_row(kLightSensorStatusMapOid, STR, kLightSensorStatusMap, RO, S, 0, 0, length(0, 2)),
    mib_row(kLightSensorNumRowsOid, INT, kLightSensorNumRows, RO, S, 0, 0, range(0, 16)),
    mib_row(kHumiditySensorStatusMapOid, STR, kHumiditySensorStatusMap, RO, S, 0, 0, length(0, 2)),
    mib_row(kHumiditySensorNumRowsOid, INT, kHumiditySensorNumRows, RO, S, 0, 0, range(0, 16)),
    mib_row(kTempSensorStatusMapOid, STR, kTempSensorStatusMap, RO, S, 0, 0, length(0, 2)),
    mib_row(kTempSensorNumRowsOid, INT, kTempSensorNumRows, RO, S, 0, 0, range(0, 16)),
    mib_row(kTempSensorMaxHighCriticalOid, INT, kTempSensorMaxHighCritical, RO, S, 0, 0, kNone),
    mib_row(kTempSensorMinLowCriticalOid, INT, kTempSensorMinLowCritical, RO, S, 0, 0, kNone),

    mib_row(kPixelFailure1, INT, 1, RO, var_pixelFailureEntry, 2, 0, values({1, 2, 3})),
    mib_row(kPixelFailure2, INT, 2, RO, var_pixelFailureEntry, 2, 0, range(1, 65535)),
    mib_row(kPixelFailure3, INT, 3, RO, var_pixelFailureEntry, 2, 0, range(1, 65535)),
    mib_row(kPixelFailure4, INT, 4, RO, var_pixelFailureEntry, 2, 0, range(1, 65535)),
    mib_row(kPixelFailure5, INT, 5, RO, var_pixelFailureEntry, 2, 0, range(0, 255)),

    mib_row(kPower1, INT, 1, RO, var_dmsPowerEntry, 1, 0, range(1, 512)),
    mib_row(kPower2, STR, 2, RO, var_dmsPowerEntry, 1, 0, kNone),
    mib_row(kPower3, STR, 3, RO, var_dmsPowerEntry, 1, 0, length(0, 64)),
    mib_row(kPower4, INT, 4, RO, var_dmsPowerEntry, 1, 0, values({2, 3, 4, 5})),
    mib_row(kPower5, INT, 5, RO, var_dmsPowerEntry, 1, 0, range(0, 65535)),
    mib_row(kPower6, INT, 6, RO, var_dmsPowerEntry, 1, 0, range(1, 10)),

    mib_row(kClimate1, INT, 1, RO, var_dmsClimateCtrlEntry, 1, 0, range(1, 512)),
    mib_row(kClimate2, STR, 2, RO, var_dmsClimateCtrlEntry, 1, 0, kNone),
    mib_row(kClimate3, STR, 3, RO, var_dmsClimateCtrlEntry, 1, 0, length(0, 64)),
    mib_row(kClimate4, INT, 4, RO, var_dmsClimateCtrlEntry, 1, 0, values({2, 3})),
    mib_row(kClimate5, INT, 5, RO, var_dmsClimateCtrlEntry, 1, 0, range(0, 1)),
    mib_row(kClimate6, INT, 6, RW, var_dmsClimateCtrlEntry, 1, kMaskTests, values({2, 3, 4})),
    mib_row(kClimate7, STR, 7, RO, var_dmsClimateCtrlEntry, 1, 0, length(0, 64)),
    mib_row(kClimate8, INT, 8, RW, var_dmsClimateCtrlEntry, 1, kMaskTests, range(1, 9)),

    mib_row(kPixelStatus1, INT, 1, RO, var_dmsPixelStatusEntry, 1, 0, range(1, 255)),
    mib_row(kPixelStatus2, STR, 2, RO, var_dmsPixelStatusEntry, 1, 0, length(1, 400)),

    mib_row(kLight1, INT, 1, RO, var_dmsLightSensorStatusEntry, 1, 0, range(1, 16)),
    mib_row(kLight2, STR, 2, RO, var_dmsLightSensorStatusEntry, 1, 0, kNone),
    mib_row(kLight3, INT, 3, RO, var_dmsLightSensorStatusEntry, 1, 0, range(1, 65535)),
    mib_row(kLight4, INT, 4, RO, var_dmsLightSensorStatusEntry, 1, 0, kNone),

    mib_row(kHumidity1, INT, 1, RO, var_dmsHumiditySensorStatusEntry, 1, 0, range(1, 16)),
    mib_row(kHumidity2, STR, 2, RO, var_dmsHumiditySensorStatusEntry, 1, 0, kNone),
    mib_row(kHumidity3, INT, 3, RO, var_dmsHumiditySensorStatusEntry, 1, 0, range(1, 100)),
    mib_row(kHumidity4, INT, 4, RO, var_dmsHumiditySensorStatusEntry, 1, 0, kNone),

    mib_row(kTemp1, INT, 1, RO, var_dmsTempSensorStatusEntry, 1, 0, range(1, 16)),
    mib_row(kTemp2, STR, 2, RO, var_dmsTempSensorStatusEntry, 1, 0, length(0, 64)),
    mib_row(kTemp3, INT, 3, RO, var_dmsTempSensorStatusEntry, 1, 0, kSignedByte),
    mib_row(kTemp4, INT, 4, RO, var_dmsTempSensorStatusEntry, 1, 0, kSignedByte),
    mib_row(kTemp5, INT, 5, RO, var_dmsTempSensorStatusEntry, 1, 0, kSignedByte),
    mib_row(kTemp6, INT, 6, RO, var_dmsTempSensorStatusEntry, 1, 0, kSignedByte),
    mib_row(kTemp7, INT, 7, RO, var_dmsTempSensorStatusEntry, 1, 0, kSignedByte),
    mib_row(kTemp8, INT, 8, RO, var_dmsTempSensorStatusEntry, 1, 0, kNone),
};

}  // namespace

// The row count comes from sizeof, so adding an entry to kRows needs no other change here.
const mib_group g_dms_error_status_group = {"dms", kRows, sizeof kRows / sizeof kRows[0]};
