// Fuzz target: what a speed radar on the AUX port sends. The first byte is
// the speed limit (0: none), the second how many bytes arrive between two
// polls; the rest is the line. The radar message is stored, so a fast
// vehicle puts it on the sign.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "database/fuzz/fuzz_database.h"
#include "frame/fuzz/fuzz_thread.h"
#include "database/objects.h"
#include "display/codes/msg_codes.h"
#include "frame/timer/timer_scheduler.h"
#include "monitor_host.h"
#include "peripherals/devices/radar.h"
#include "peripherals/fuzz/fuzz_aux_port.h"
#include "peripherals/pdb.h"
#include "rtos_host.h"

namespace {

fuzz_thread* g_worker;

FuzzAuxPort* g_port;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  monitor::reset();
  CDataBase* db = fuzz_database_start(2u << 20, [] { timer_scheduler_tx_rtos::Instance(); });
  g_port = new FuzzAuxPort;
  FuzzAuxPort::Install(g_port);
  rtos::run_in_thread([db] {
    CMsgIDCode id;
    id.Set(3, 1, 0x1234);
    db->SetString(95084, 4, id.m_encoded, MSG_ID_CODE_SIZE, db->mib_nv, 0);
  });
  g_worker = new fuzz_thread;
  g_worker->start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t chunk = data[1] ? data[1] : 1;
  g_port->Load(data + 2, size - 2);
  g_worker->run([&] {
    pdb::set_nv(nv::dmsCurrentSpeedLimit, data[0]);
    pl_record record;
    record.slot = 3;
    record.type_id = CRadar::TYPE_ID;
    record.class_code = CRadar::CLASS_CODE;
    std::unique_ptr<CPeripheral> p(CRadar::Create(record));
    if (!p) std::abort();
    auto* radar = static_cast<CRadar*>(p.get());
    // A few quiet polls after the line's end: the message's hold runs down.
    for (int quiet = 0; quiet < 4;) {
      if (!g_port->Arrive(chunk)) ++quiet;
      p->Poll();
      if (radar->HoldCount() > CRadar::HOLD_POLLS) std::abort();
    }
    if (pdb::get_v(vol::dmsCurrentSpeed) > 255) std::abort();
  });
  return 0;
}
