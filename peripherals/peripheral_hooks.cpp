/*
 * Keeps one pointer per operation table, each starting at an empty table, so callers always get a
 * table and only have to test each function pointer before calling it. Every setter maps null back
 * to its empty table. The module-temperature and brightness helpers use the display table's
 * function when one is installed, and otherwise fixed defaults or g_pDisplay under its lock.
 * Driver attain and release go to the port table, or fall back to the communication task's
 * AttainDriver and ReleaseDriver.
 */
#include "peripherals/peripheral_hooks.h"

#include "comm/ports.h"
#include "display/task/display.h"
#include "display/task/display_lock.h"
#include "frame/bus/post_office.h"
#include "frame/bus/subscriber.h"
#include "peripherals/peripheral_types.h"

namespace {

// True as soon as one occupied post-office slot has a subscriber for `id`; empty slots are
// skipped.
bool anyone_takes(uint32_t id) {
  for (uint32_t i = 0; i < post_office::SLOTS; ++i) {
    const subscriber* s = g_post_office.Slot(i);
    if (s && s->IsSubscribed(id)) return true;
  }
  return false;
}

const peripheral_panel_ops kNoPanel = {};
const peripheral_device_ops kNoDevices = {};
const peripheral_display_ops kNoDisplay = {};
const peripheral_port_ops kNoPorts = {};
// Starting at the empty tables means peripheral_panel() and the other getters never dereference
// null, even before any owner installs its functions.
const peripheral_panel_ops* s_panel = &kNoPanel;
const peripheral_device_ops* s_devices = &kNoDevices;
const peripheral_display_ops* s_display = &kNoDisplay;
const peripheral_port_ops* s_ports = &kNoPorts;

constexpr int32_t kStage1On = 32;
constexpr int32_t kStage2On = 49;
// Each off threshold sits 3 below its on threshold: with no display ops, stage 1 switches on at 32
// and off at 29, and stage 2 at 49 and 46.
constexpr int32_t kHysteresis = 3;

// The display takes the limit as a signed byte: a limit beyond it is one no
// module can pass, and must not wrap round into one that every module does.
int8_t module_limit(int32_t limit) {
  // Clamping instead of casting: a limit of 200 becomes 127 and -300 becomes -128.
  if (limit > 127) return 127;
  if (limit < -128) return -128;
  return static_cast<int8_t>(limit);
}

}  // namespace

void peripheral_set_panel_ops(const peripheral_panel_ops* ops) { s_panel = ops ? ops : &kNoPanel; }

namespace {
pl_create_function s_panel_creator = nullptr;
pl_creator s_panel_row = {PCLASS_LCD_MANAGER, nullptr};
}  // namespace

// The row's create points at peripheral_panel_create, which forwards to the stored creator, so the
// same row object serves whichever creator is installed.
void peripheral_set_panel_creator(pl_create_function create) {
  s_panel_creator = create;
  s_panel_row.create = create ? peripheral_panel_create : nullptr;
}
CPeripheral* peripheral_panel_create(const pl_record& record) {
  return s_panel_creator ? s_panel_creator(record) : nullptr;
}
// With no creator the row is null, so the factory has no row to register for the panel's class.
const pl_creator* peripheral_panel_row() { return s_panel_creator ? &s_panel_row : nullptr; }
void peripheral_set_device_ops(const peripheral_device_ops* ops) { s_devices = ops ? ops : &kNoDevices; }
void peripheral_set_display_ops(const peripheral_display_ops* ops) { s_display = ops ? ops : &kNoDisplay; }
void peripheral_set_port_ops(const peripheral_port_ops* ops) { s_ports = ops ? ops : &kNoPorts; }
const peripheral_panel_ops& peripheral_panel() { return *s_panel; }
const peripheral_device_ops& peripheral_devices() { return *s_devices; }
const peripheral_display_ops& peripheral_display() { return *s_display; }
const peripheral_port_ops& peripheral_ports() { return *s_ports; }

int32_t module_temp_stage1_on() { return s_display->stage1_on ? s_display->stage1_on() : kStage1On; }
// Derived from the current on value, so an installed stage1_on also moves the off point: on at 40
// gives off at 37.
int32_t module_temp_stage1_off() { return module_temp_stage1_on() - kHysteresis; }
int32_t module_temp_stage2_on() { return s_display->stage2_on ? s_display->stage2_on() : kStage2On; }
int32_t module_temp_stage2_off() { return module_temp_stage2_on() - kHysteresis; }
// Both are false when the function is missing.
bool module_temp_stages_defined() { return s_display->stages_defined && s_display->stages_defined(); }
bool module_temp_warning_defined() { return s_display->warning_defined && s_display->warning_defined(); }

bool modules_over_temperature(int32_t limit) {
  // An installed function gets the limit unclamped; only the g_pDisplay path narrows it through
  // module_limit.
  if (s_display->modules_over_temperature) return s_display->modules_over_temperature(limit);
  CDisplay* display = g_pDisplay;
  if (!display) return false;
  // When the lock is not obtained, the result is false, as if no module were over the limit.
  display_lock lock(display);
  return lock.ok() && display->ModulesOverTemperature(module_limit(limit));
}

void display_update_brightness() {
  if (s_display->update_brightness) {
    s_display->update_brightness();
    return;
  }
  CDisplay* display = g_pDisplay;
  if (!display) return;
  display_lock lock(display);
  // The true argument forces the recomputation.
  if (lock.ok()) display->UpdateBrightness(true);
}

CSerialDriver* peripheral_attain_driver(uint32_t id, const void* holder) {
  // With port ops installed the holder is not passed on, so the id alone decides.
  return s_ports->attain ? s_ports->attain(id) : AttainDriver(id, holder);
}

uint32_t peripheral_release_driver(uint32_t id, const void* holder) {
  return s_ports->release ? s_ports->release(id) : ReleaseDriver(id, holder);
}

bool peripheral_claim_aux_port() {
  letter_s query(MSG_COMM_RUNNING_QUERY), answer;
  // Comm counts as running only when SendAndWait returns 1 and the answer has the reply id, kind
  // LETTER_KIND_NONE and a first payload byte of 1.
  const bool comm_running = g_post_office.SendAndWait(&query, &answer) == 1 && answer.Id() == MSG_COMM_RUNNING_REPLY &&
                            answer.kind == LETTER_KIND_NONE && answer.payload[0] == 1;
  // If comm is not running, or nobody subscribes to the claim, the port is treated as free and
  // true is returned without asking.
  if (!comm_running || !anyone_takes(MSG_PORT_CLAIM)) return true;
  letter_s claim(MSG_PORT_CLAIM), granted;
  // A time-out leaves `granted` as constructed: no claim reply.
  g_post_office.SendAndWait(&claim, &granted);
  // Only an answer carrying the claim-reply id counts as granted.
  return granted.Id() == MSG_PORT_CLAIM_REPLY;
}
