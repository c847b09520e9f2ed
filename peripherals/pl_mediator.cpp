/*
 * Owns the set of live peripherals in a fixed array of up to kCapacity pointers, kept in creation
 * order, together with the factory that builds them and a mutex that guards changes to the list.
 * Open creates the mutex and moves to STATE_OPEN. Create (built-ins) and Load (records from a
 * cursor) build objects through the factory and append them. UnloadConfigured, Remove, Close and
 * Abandon destroy them. Find, the class walk FindFirst/FindNext and the poll setters look objects
 * up by type id or class code. Every method that removes an entry deletes the object, so the list
 * is the sole owner of each pointer it holds.
 */
#include "peripherals/pl_mediator.h"

#include "frame/os/os.h"
#include "frame/peripheral/peripheral.h"
#include "frame/trace/trace.h"
#include "peripherals/pl_factory.h"
#include "peripherals/pl_iterator.h"
#include "peripherals/peripheral_types.h"

// Close refuses below STATE_OPEN, so destroying a mediator that was never opened touches no mutex.
pl_mediator::~pl_mediator() { Close(); }

bool pl_mediator::Lock() { return os_mutex_get(&m_Mutex, kMutexWait) == OS_SUCCESS; }
void pl_mediator::Unlock() { os_mutex_put(&m_Mutex); }

int pl_mediator::Open(pl_factory* factory, void* owner) {
  // A mediator can be opened again after Close or Abandon has put it in STATE_CLOSED. It cannot be
  // opened twice without closing in between.
  if (m_byState != STATE_CONSTRUCTED && m_byState != STATE_CLOSED) return 0;
  if (!factory || !owner) return 0;
  // On failure nothing has been stored and the state is unchanged, so Open can simply be retried.
  if (os_mutex_create(&m_Mutex, "pl_mediator", 1) != OS_SUCCESS) return 0;
  m_pFactory = factory;
  m_pOwner = owner;
  m_byState = STATE_OPEN;
  return 1;
}

int pl_mediator::Close() {
  if (m_byState < STATE_OPEN) return 0;
  // If the kernel refuses to delete the mutex, Close returns 0 with every peripheral still live
  // and the state unchanged.
  if (os_mutex_delete(&m_Mutex) != OS_SUCCESS) return 0;
  // Shut-down: no other thread reaches the list any more.
  while (m_uCount) {
    // Objects are destroyed tail to head, which is the reverse of creation order. Each slot is
    // nulled before its object is deleted.
    CPeripheral* p = m_apList[--m_uCount];
    m_apList[m_uCount] = nullptr;
    delete p;
  }
  m_byState = STATE_CLOSED;
  return 1;
}

void pl_mediator::Abandon() {
  // The peripherals' destructors leave the old kernel's tables alone.
  CPeripheral::SetAbandoning(true);
  // Same teardown as Close, but with no mutex call, because the kernel that owned the mutex is
  // gone.
  while (m_uCount) {
    CPeripheral* p = m_apList[--m_uCount];
    m_apList[m_uCount] = nullptr;
    delete p;
  }
  CPeripheral::SetAbandoning(false);
  // Clearing the control block lets a later Open create the mutex afresh on the new kernel.
  m_Mutex = TX_MUTEX{};
  // A mediator that was never opened stays in STATE_CONSTRUCTED rather than reporting closed.
  if (m_byState != STATE_CONSTRUCTED) m_byState = STATE_CLOSED;
}

bool pl_mediator::Contains(const CPeripheral* p) const {
  for (uint32_t i = 0; i < m_uCount; ++i)
    if (m_apList[i] == p) return true;
  return false;
}

int pl_mediator::Append(CPeripheral* p) {
  if (!Lock()) return 0;
  int ok = 0;
  // At kCapacity (320) entries the append fails, and the caller must delete the object it could
  // not store.
  if (m_uCount < kCapacity) {
    m_apList[m_uCount++] = p;
    ok = 1;
  }
  Unlock();
  return ok;
}

// Linear search that returns the first match. Since a type id is live at most once, that match is
// the only one.
int32_t pl_mediator::IndexOf(uint16_t type_id) const {
  for (uint32_t i = 0; i < m_uCount; ++i)
    if (m_apList[i]->m_wTypeId == type_id) return static_cast<int32_t>(i);
  return -1;
}

// The index must be below m_uCount. The entries after it move down one place so creation order is
// kept. For example, with count 3 and index 0, entries 1 and 2 become 0 and 1, slot 2 is nulled
// and count drops to 2.
void pl_mediator::RemoveAt(uint32_t index) {
  CPeripheral* p = m_apList[index];
  for (uint32_t i = index + 1; i < m_uCount; ++i) m_apList[i - 1] = m_apList[i];
  m_apList[--m_uCount] = nullptr;
  delete p;
}

int pl_mediator::Create(uint16_t type_id, const char* parameters) {
  if (m_byState < STATE_OPEN) {
    monitor_printf("Error creating menu %d, %s \n", type_id, parameters ? parameters : "");
    return 0;
  }
  pl_record record;
  // Tagging the object with the built-in slot is what makes UnloadConfigured leave it alone.
  record.slot = PL_SLOT_BUILTIN;
  record.type_id = type_id;
  record.class_code = peripheral_class_of_type(type_id);
  record.parameters = parameters;
  CPeripheral* p = nullptr;
  // A factory that reports success but hands back a null object is treated as a failure.
  if (!m_pFactory->Create(record, &p) || !p) return 0;
  if (!Append(p)) {
    // Not in the list, so nobody else would ever free it.
    delete p;
    return 0;
  }
  return 1;
}

int pl_mediator::Load(pl_iterator* cursor) {
  // Load runs once per load cycle. It is refused in STATE_LOADED and allowed again after
  // UnloadConfigured has moved to STATE_UNLOADED.
  if (m_byState < STATE_OPEN || m_byState >= STATE_LOADED || !cursor) return 0;
  cursor->Rewind();
  pl_record record;
  while (cursor->Next(&record)) {
    const char* name = peripheral_name_of_type(record.type_id);
    // Exists takes and releases the lock for each record. A type that was already created earlier
    // in the same walk is also caught here.
    if (Exists(record.type_id)) {
      monitor_printf("skip duplicate %s\n", name);
      continue;
    }
    record.class_code = peripheral_class_of_type(record.type_id);
    CPeripheral* p = nullptr;
    // The status writes below walk the records with a cursor of their own.
    pl_iterator status;
    // The conditions short-circuit. When the factory fails, p may still be set, and the else
    // branch deletes it; deleting a null pointer does nothing.
    if (m_pFactory->Create(record, &p) && p && Append(p)) {
      status.SetStatus(record.type_id, 0);
    } else {
      delete p;
      monitor_printf("load failure on %s\n", name);
      status.SetStatus(record.type_id, 1);
    }
  }
  // The state becomes LOADED even when every record failed. Failures show only in the per-record
  // status and the monitor output.
  m_byState = STATE_LOADED;
  return 1;
}

int pl_mediator::UnloadConfigured() {
  if (m_byState != STATE_LOADED) return 0;
  // Without the lock nothing was unloaded: stay loaded and say so.
  if (!Lock()) return 0;
  // The walk goes from the tail because RemoveAt shifts later entries down. Walking from the head
  // would skip the entry that moves into the freed index.
  for (uint32_t i = m_uCount; i-- > 0;)
    if (m_apList[i]->m_wConfigSlot != PL_SLOT_BUILTIN) RemoveAt(i);
  Unlock();
  m_byState = STATE_UNLOADED;
  return 1;
}

int pl_mediator::Remove(uint16_t type_id) {
  if (m_byState < STATE_OPEN || !Lock()) return 0;
  int32_t i = IndexOf(type_id);
  if (i >= 0) RemoveAt(static_cast<uint32_t>(i));
  Unlock();
  return i >= 0 ? 1 : 0;
}

int pl_mediator::Find(uint16_t type_id, CPeripheral** out) {
  if (out) *out = nullptr;
  // An empty list returns 0 without trying the lock.
  if (m_byState < STATE_OPEN || m_uCount == 0 || !Lock()) return 0;
  int32_t i = IndexOf(type_id);
  CPeripheral* p = i >= 0 ? m_apList[i] : nullptr;
  Unlock();
  if (out) *out = p;
  return p ? 1 : 0;
}

int pl_mediator::FindFirst(uint8_t class_code, cursor* it, CPeripheral** out) {
  if (it) *it = 0;
  return FindNext(class_code, it, out);
}

int pl_mediator::FindNext(uint8_t class_code, cursor* it, CPeripheral** out) {
  if (out) *out = nullptr;
  if (!it) return 0;
  // The cursor is advanced past each entry it inspects, matched or not. The next FindNext
  // therefore resumes just after the last hit.
  while (*it < m_uCount) {
    CPeripheral* p = m_apList[(*it)++];
    if (class_code != PCLASS_ANY && p->m_byClass != class_code) continue;
    if (out) *out = p;
    return 1;
  }
  return 0;
}

int pl_mediator::Enable(uint16_t type_id) {
  CPeripheral* p = nullptr;
  if (!Find(type_id, &p)) return 0;
  p->SetEnabled(1);
  return 1;
}

int pl_mediator::Disable(uint16_t type_id) {
  CPeripheral* p = nullptr;
  if (!Find(type_id, &p)) return 0;
  p->SetEnabled(0);
  return 1;
}

int pl_mediator::SetPollInterval(uint16_t type_id, uint16_t interval, uint16_t* old_interval) {
  if (m_byState < STATE_OPEN || !Lock()) return 0;
  CPeripheral* p = nullptr;
  // Find takes the mutex again while this call already holds it; the header states the mutex lets
  // its owner do that. Holding it across Find and the writes keeps the object in the list until
  // both fields are set.
  int found = Find(type_id, &p);
  if (found) {
    if (old_interval) *old_interval = p->m_wPollInterval;
    p->m_wPollCountdown = 0;
    p->m_wPollInterval = interval;
  }
  Unlock();
  return found;
}

int pl_mediator::SetPollCountdown(uint16_t type_id, uint16_t value) {
  if (m_byState < STATE_OPEN || !Lock()) return 0;
  CPeripheral* p = nullptr;
  int found = Find(type_id, &p);
  if (found) p->m_wPollCountdown = value;
  Unlock();
  return found;
}
