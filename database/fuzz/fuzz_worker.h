// A kernel thread that runs each input's work for a fuzz target, created
// once: rtos::run_in_thread makes a new thread per call, which costs more
// than most decoders take for a whole input. Start it with the kernel
// running; Run() lets the system run (on the manual clock, advanced as
// needed) until the work is done.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "rtos_host.h"
#include "tx_api.h"

class fuzz_worker {
 public:
  static constexpr ULONG STACK = 64 * 1024;

  explicit fuzz_worker(UINT priority = 16) {
    s_self = this;
    rtos::cpu_scope s;
    tx_semaphore_create(&m_go, const_cast<CHAR*>("fuzz go"), 0);
    tx_thread_create(&m_thread, const_cast<CHAR*>("fuzz worker"), entry, 0, m_stack.get(), STACK, priority, priority,
                     TX_NO_TIME_SLICE, TX_AUTO_START);
  }
  fuzz_worker(const fuzz_worker&) = delete;
  fuzz_worker& operator=(const fuzz_worker&) = delete;

  // False when the work did not end within max_ticks of the clock.
  bool Run(std::function<void()> work, uint32_t max_ticks = 100000) {
    m_work = std::move(work);
    m_done = false;
    {
      rtos::cpu_scope s;
      tx_semaphore_put(&m_go);
    }
    rtos::settle();
    for (uint32_t t = 0; !m_done && t < max_ticks; ++t) rtos::advance(1);
    return m_done;
  }

 private:
  static void entry(ULONG) {
    fuzz_worker* w = s_self;
    for (;;) {
      if (tx_semaphore_get(&w->m_go, TX_WAIT_FOREVER) != TX_SUCCESS) return;
      w->m_work();
      w->m_done = true;
    }
  }

  static inline fuzz_worker* s_self = nullptr;
  std::unique_ptr<uint8_t[]> m_stack{new uint8_t[STACK]};
  TX_SEMAPHORE m_go{};
  TX_THREAD m_thread{};
  std::function<void()> m_work;
  std::atomic<bool> m_done{false};
};
