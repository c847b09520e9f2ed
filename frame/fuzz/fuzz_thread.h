// One kernel thread kept for a fuzz target's whole run: each input's work
// runs on it as rtos::run_in_thread would run it, without starting a thread
// per input (a thread start costs far more than most inputs).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "rtos_host.h"
#include "tx_api.h"

class fuzz_thread {
 public:
  // Once the kernel runs.
  void start(UINT priority = 16) {
    s_self = this;
    rtos::cpu_scope scope;
    tx_semaphore_create(&m_go, "fuzz input", 0);
    tx_thread_create(&m_thread, "fuzz input", entry, 0, m_stack, sizeof m_stack, priority,
                     priority, 0, TX_AUTO_START);
  }
  // Runs fn on the thread and lets the system run, the manual clock advanced
  // as needed, until fn has returned. An input that keeps it longer than
  // max_ticks hangs the decoder: a finding, so the run stops there.
  void run(const std::function<void()>& fn, uint32_t max_ticks = 100000) {
    {
      rtos::cpu_scope scope;
      m_job = &fn;
      m_done = false;
      tx_semaphore_put(&m_go);
    }
    rtos::settle();
    for (uint32_t i = 0; !m_done; ++i) {
      if (i > max_ticks) {
        std::fprintf(stderr, "fuzz input still running after %u ticks\n", max_ticks);
        std::abort();
      }
      rtos::advance(1);
    }
  }

 private:
  static void entry(ULONG) {
    fuzz_thread* self = s_self;
    for (;;) {
      tx_semaphore_get(&self->m_go, TX_WAIT_FOREVER);
      (*self->m_job)();
      self->m_done = true;
    }
  }
  static inline fuzz_thread* s_self = nullptr;
  TX_THREAD m_thread{};
  TX_SEMAPHORE m_go{};
  uint8_t m_stack[64 * 1024] = {};
  const std::function<void()>* m_job = nullptr;
  std::atomic<bool> m_done{true};
};
