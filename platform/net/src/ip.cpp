// IP instances: the instance's own thread (which runs the driver's
// initialise and enable requests, then the deferred work of the back-end and
// the delayed callbacks), addresses, status and the enabled services.
#include <algorithm>

#include "nx_internal.h"

namespace nx_impl {

namespace {

// The instances by the index their threads are started with.
std::vector<ip*>& instances() {
  // The vector is allocated once and never freed, so it stays usable at any time; instances_clear
  // only empties it. A thread's entry argument is its instance's position here.
  static auto* v = new std::vector<ip*>;
  return *v;
}

// The request is value-initialised, so any field the driver does not set reads as zero. The driver
// is called synchronously, and the status it leaves in the request is copied to status_out.
void driver_request(NX_IP* cb, UINT command, ULONG* status_out) {
  NX_IP_DRIVER req{};
  req.nx_driver_command = command;
  req.nx_driver_ip = cb;
  cb->nx_ip_driver_entry(&req);
  *status_out = req.nx_driver_status;
}

// Gives the ticks until the earliest delayed callback: 0 for one already due, TX_WAIT_FOREVER when
// none is queued. The signed difference survives tick wrap-around: with due = 5 and now =
// 0xFFFFFFFE, until is 7.
ULONG next_due_wait(ip* i) {
  if (i->delayed.empty()) return TX_WAIT_FOREVER;
  ULONG now = tx_time_get();
  ULONG best = TX_WAIT_FOREVER;
  for (const delayed_callback& d : i->delayed) {
    int32_t until = static_cast<int32_t>(d.due - now);
    ULONG w = until <= 0 ? 0 : static_cast<ULONG>(until);
    best = std::min(best, w);
  }
  return best;
}

// The index is the one nx_ip_create passed, so the instance must already be in instances() when
// the thread starts. The driver is initialised, then enabled, and then the loop runs until the
// thread is terminated.
void ip_thread_entry(ULONG index) {
  ip* i = instances()[index];
  NX_IP* cb = i->cb;
  driver_request(cb, NX_DRIVER_INITIALIZE, &cb->nx_ip_driver_status_initialize);
  // The flag is set before the wake, so status waiters that look again see NX_IP_INITIALIZED.
  i->initialized = true;
  i->status_waiters.wake_all();
  // A point-to-point link carries the instance's datagrams itself.
  if (!i->be && cb->nx_ip_driver_status_initialize == NX_SUCCESS && cb->nx_ip_driver_datagrams)
    i->be = make_link_backend(i);
  // A failed initialise or enable is only traced: the thread still goes on to enable and to its
  // loop.
  if (cb->nx_ip_driver_status_initialize != NX_SUCCESS)
    trace("nx_ip_thread: %s driver initialise failed:0x%02X\n", cb->nx_ip_name,
          (unsigned)cb->nx_ip_driver_status_initialize);
  // A link driver may block here until its link is up.
  driver_request(cb, NX_DRIVER_ENABLE, &cb->nx_ip_driver_status_enable);
  if (cb->nx_ip_driver_status_enable != NX_SUCCESS)
    trace("nx_ip_thread: %s driver enable failed:0x%02X\n", cb->nx_ip_name,
          (unsigned)cb->nx_ip_driver_status_enable);
  // Each pass sleeps on the wake semaphore at most until the nearest delayed callback or back-end
  // deadline. Any ip_wake ends the sleep early. Extra semaphore counts only cause extra passes,
  // because every step below checks for work first.
  for (;;) {
    ULONG wait = next_due_wait(i);
    // The link back-end's next_wait is 0 while datagrams wait to go out, so the thread does not
    // sleep on them.
    if (i->be) wait = std::min(wait, i->be->next_wait());
    tx_semaphore_get(&i->wake, wait);
    // Each event is moved out and popped before it is handled. Events appended while handling are
    // taken in this same pass.
    while (!i->deferred.empty()) {
      event e = std::move(i->deferred.front());
      i->deferred.pop_front();
      if (e.kind == ev_kind::udp_datagram)
        udp_event(i, e);
      else
        tcp_event(i, e);
    }
    // The flag is cleared before the call, so a retry requested during tcp_retry_held is kept for
    // the next pass.
    if (i->retry) {
      i->retry = false;
      tcp_retry_held(i);
    }
    tcp_run_delayed(i);
    if (i->be) i->be->service();
  }
}

// The mask is rebuilt from the current state on every call. The address bit is set whenever the
// address is nonzero.
ULONG status_bits(ip* i) {
  ULONG bits = 0;
  if (i->initialized) bits |= NX_IP_INITIALIZED;
  if (i->cb->nx_ip_link_up) bits |= NX_IP_LINK_ENABLED;
  if (i->cb->nx_ip_address) bits |= NX_IP_ADDRESS_RESOLVED;
  if (i->arp) bits |= NX_IP_ARP_ENABLED;
  if (i->icmp) bits |= NX_IP_ICMP_ENABLED;
  if (i->udp) bits |= NX_IP_UDP_ENABLED;
  if (i->tcp) bits |= NX_IP_TCP_ENABLED;
  return bits;
}

// flag picks which service to enable. A second enable answers NX_ALREADY_ENABLED and leaves the
// flag unchanged. The wake lets nx_ip_status_check waiters see the new bit.
UINT enable(NX_IP* cb, bool ip::*flag) {
  enter e;
  ip* i = find<ip>(cb);
  if (!i) return NX_PTR_ERROR;
  if (i->*flag) return NX_ALREADY_ENABLED;
  i->*flag = true;
  i->status_waiters.wake_all();
  return NX_SUCCESS;
}

void drop_frame(NX_IP* cb, NX_PACKET* packet) {
  enter e;
  ip* i = find<ip>(cb);
  // Every frame of a known instance is counted, including frames dropped below.
  if (i) ++i->cb->nx_ip_frames_received;
  // The link engine takes the datagrams of its instance; the host sockets
  // carry the traffic of the others, whose frames have no one to go to.
  if (i && !i->dead && i->be && packet && i->be->input(packet)) return;
  // The packet is released here when the link engine refuses it, for example when its input queue
  // is full.
  if (packet) nx_packet_release(packet);
}

}  // namespace

// Each put adds one count to the semaphore, so a wake given before the thread waits is not lost.
void ip_wake(ip* owner) { tx_semaphore_put(&owner->wake); }

backend* backend_of(ip* owner) {
  // A host back-end is made only on first use, and only if the instance's thread has not already
  // installed the link engine.
  if (!owner->be) owner->be = make_host_backend(owner);
  return owner->be.get();
}

void instances_clear() { instances().clear(); }

// At most 16384 ports are probed, starting at next_port and wrapping inside
// kFirstClientPort..kFirstClientPort+16383. next_port advances on every probe. For example,
// next_port = 16383 tries kFirstClientPort+16383 first; the next search starts at
// kFirstClientPort. For TCP, a port with a listener counts as used too. 0 means every port is
// taken.
UINT ip_free_port(ip* owner, bool tcp) {
  for (UINT n = 0; n < 16384; ++n) {
    UINT port = kFirstClientPort + (owner->next_port++ % 16384);
    bool used = tcp ? (owner->tcp_ports.count(port) || owner->listeners.count(port)) : owner->udp_ports.count(port);
    if (!used) return port;
  }
  return 0;
}

void deliver(ip* owner, std::vector<event>&& events) {
  // Nothing is delivered to an instance marked dead.
  if (owner->dead) return;
  bool deferred = false;
  for (event& e : events) {
    // The datagram goes to its socket's queue here, as the board's receive
    // path does it; connections keep their order on the instance's thread.
    if (e.kind == ev_kind::udp_datagram) {
      udp_event(owner, e);
    } else {
      owner->deferred.push_back(std::move(e));
      deferred = true;
    }
  }
  // The thread is woken only when connection events were queued for it.
  if (deferred) ip_wake(owner);
}

}  // namespace nx_impl

using namespace nx_impl;

UINT nx_ip_create(NX_IP* cb, const CHAR* name, ULONG address, ULONG network_mask, NX_PACKET_POOL* pool_cb,
                  VOID (*driver)(NX_IP_DRIVER*), VOID* stack, ULONG stack_size, UINT priority) {
  // Null arguments are rejected before anything is looked up. The registry check comes next, so a
  // control block already in use is not zeroed.
  if (!cb || !pool_cb || !driver || !stack) return NX_PTR_ERROR;
  enter e;
  if (registry_find(cb)) return NX_ALREADY_CREATED;
  if (!find<pool>(pool_cb)) return NX_PTR_ERROR;
  if (stack_size < 200) return NX_SIZE_ERROR;
  if (priority >= TX_MAX_PRIORITIES) return NX_OPTION_ERROR;
  *cb = NX_IP{};
  cb->nx_ip_name = name;
  cb->nx_ip_address = address;
  cb->nx_ip_network_mask = network_mask;
  cb->nx_ip_default_pool = pool_cb;
  cb->nx_ip_driver_entry = driver;
  auto owned = std::make_unique<ip>();
  ip* i = owned.get();
  i->cb = cb;
  // The index equals the vector's size before push_back, so it is the instance's position once
  // pushed.
  i->index = static_cast<ULONG>(instances().size());
  // The semaphore must exist before the thread starts, because the thread waits on it at once.
  if (tx_semaphore_create(&i->wake, "nx ip wake", 0) != TX_SUCCESS) return NX_NOT_SUCCESSFUL;
  instances().push_back(i);
  cb->impl = i;
  registry_add(cb, std::move(owned));
  // With TX_AUTO_START the thread may run before this call returns, which is why the instance is
  // registered first. The preemption threshold equals the priority, and there is no time slice.
  UINT s = tx_thread_create(&cb->nx_ip_thread, name, ip_thread_entry, i->index, stack, stack_size, priority,
                            priority, TX_NO_TIME_SLICE, TX_AUTO_START);
  // The undo mirrors the steps above: back-end, semaphore, then registry.
  if (s != TX_SUCCESS) {
    trace("nx_ip_create: tx_thread_create failed:0x%02X\n", s);
    if (i->be) i->be->stop();
    tx_semaphore_delete(&i->wake);
    registry_retire(cb);
    cb->impl = nullptr;
    return NX_NOT_SUCCESSFUL;
  }
  return NX_SUCCESS;
}

UINT nx_ip_delete(NX_IP* cb) {
  enter e;
  ip* i = find<ip>(cb);
  if (!i) return NX_PTR_ERROR;
  // Deleting from the instance's own thread is refused, because that thread is terminated below.
  if (tx_thread_identify() == &cb->nx_ip_thread) return NX_CALLER_ERROR;
  // Sockets are closed and queues cleared before the thread is terminated and the semaphore
  // deleted, the order that teardown here needs.
  if (i->be) i->be->stop();
  udp_close_all(i);
  tcp_close_all(i);
  i->status_waiters.wake_all();
  i->deferred.clear();
  i->delayed.clear();
  tx_thread_terminate(&cb->nx_ip_thread);
  tx_thread_delete(&cb->nx_ip_thread);
  tx_semaphore_delete(&i->wake);
  registry_retire(cb);
  cb->impl = nullptr;
  return NX_SUCCESS;
}

UINT nx_ip_address_set(NX_IP* cb, ULONG address, ULONG network_mask) {
  enter e;
  ip* i = find<ip>(cb);
  if (!i) return NX_PTR_ERROR;
  cb->nx_ip_address = address;
  cb->nx_ip_network_mask = network_mask;
  // The wake lets waiters on NX_IP_ADDRESS_RESOLVED look again.
  i->status_waiters.wake_all();
  return NX_SUCCESS;
}

UINT _nx_ip_address_set(NX_IP* cb, ULONG address, ULONG network_mask) {
  return nx_ip_address_set(cb, address, network_mask);
}

UINT nx_ip_address_get(NX_IP* cb, ULONG* address, ULONG* network_mask) {
  if (!address || !network_mask) return NX_PTR_ERROR;
  enter e;
  if (!find<ip>(cb)) return NX_PTR_ERROR;
  *address = cb->nx_ip_address;
  *network_mask = cb->nx_ip_network_mask;
  return NX_SUCCESS;
}

UINT nx_ip_gateway_address_set(NX_IP* cb, ULONG address) {
  enter e;
  if (!find<ip>(cb)) return NX_PTR_ERROR;
  cb->nx_ip_gateway_address = address;
  return NX_SUCCESS;
}

UINT nx_ip_gateway_address_get(NX_IP* cb, ULONG* address) {
  if (!address) return NX_PTR_ERROR;
  enter e;
  if (!find<ip>(cb)) return NX_PTR_ERROR;
  *address = cb->nx_ip_gateway_address;
  return NX_SUCCESS;
}

UINT nx_ip_status_check(NX_IP* cb, ULONG needed, ULONG* actual, ULONG wait_option) {
  if (!actual) return NX_PTR_ERROR;
  *actual = 0;
  enter e;
  if (!find<ip>(cb)) return NX_PTR_ERROR;
  return wait_loop(
      wait_option, NX_NOT_SUCCESSFUL,
      [cb]() -> waitq* {
        ip* i = find<ip>(cb);
        return i ? &i->status_waiters : nullptr;
      },
      [cb, needed, actual]() -> UINT {
        ip* i = find<ip>(cb);
        if (!i) return NX_DELETED;
        *actual = status_bits(i);
        // Every needed bit must be set: for needed = INITIALIZED|LINK_ENABLED with the link down,
        // this returns NX_IN_PROGRESS and wait_loop keeps waiting.
        return (*actual & needed) == needed ? NX_SUCCESS : NX_IN_PROGRESS;
      });
}

void nx_ip_link_changed() {
  // Drivers write the state of a link from its own code; every instance's
  // waiters look again, as link changes are rare.
  enter e;
  for (ip* i : instances())
    if (!i->dead) i->status_waiters.wake_all();
}

UINT nx_ip_driver_direct_command(NX_IP* cb, UINT command, ULONG* return_value) {
  enter e;
  if (!find<ip>(cb)) return NX_PTR_ERROR;
  ULONG value = 0;
  NX_IP_DRIVER req{};
  req.nx_driver_command = command;
  req.nx_driver_ip = cb;
  // The driver writes into a local, so a null return_value is harmless. The call returns the
  // driver's own status.
  req.nx_driver_return_ptr = &value;
  cb->nx_ip_driver_entry(&req);
  if (return_value) *return_value = value;
  return req.nx_driver_status;
}

UINT nx_arp_enable(NX_IP* cb, VOID* cache_memory, ULONG cache_size) {
  if (!cache_memory) return NX_PTR_ERROR;
  // Only the cache's pointer and minimum size are checked; the memory itself is not used.
  if (cache_size < 64) return NX_SIZE_ERROR;
  return enable(cb, &ip::arp);
}

UINT nx_icmp_enable(NX_IP* cb) { return enable(cb, &ip::icmp); }
UINT nx_udp_enable(NX_IP* cb) { return enable(cb, &ip::udp); }
UINT nx_tcp_enable(NX_IP* cb) { return enable(cb, &ip::tcp); }

// Both receive paths go to drop_frame.
VOID _nx_ip_packet_deferred_receive(NX_IP* ip, NX_PACKET* packet) { drop_frame(ip, packet); }
VOID _nx_rarp_packet_deferred_receive(NX_IP* ip, NX_PACKET* packet) { drop_frame(ip, packet); }

uint16_t net_host_port(NX_IP* cb, net_proto proto, UINT port) {
  enter e;
  ip* i = find<ip>(cb);
  if (!i) return 0;
  // 0 when the instance is unknown or has no back-end yet; the link engine always answers 0.
  return i->be ? i->be->host_port(proto, port) : 0;
}

bool net_host_serving(NX_IP* cb, net_proto proto, UINT port) {
  enter e;
  ip* i = find<ip>(cb);
  return i && i->be && i->be->serving(proto, port);
}
