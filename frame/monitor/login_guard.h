// Failed telnet logins, counted across connections per source address and
// over all: after LIMIT failures within a minute, further passwords are
// refused without being checked until that minute is over. A new
// connection starts no new count, so hanging up and dialling again gains
// nothing.
#pragma once

#include <cstdint>

#include "tx_api.h"

class CLoginGuard {
 public:
  static constexpr uint32_t LIMIT = 5;
  static constexpr ULONG WINDOW = 6000;  // ticks: a minute
  static constexpr uint32_t SOURCES = 8;
  enum lockout : uint8_t { NONE = 0, SOURCE = 1, ALL = 2 };

  // Whether a password from this address may be checked at `now`.
  bool MayCheck(ULONG address, ULONG now) const;
  // Counts a failed password; what it locked out, when it began a lock-out.
  lockout Failed(ULONG address, ULONG now);

 private:
  struct window {
    ULONG address = 0;
    ULONG since = 0;  // the first failure of the window
    uint32_t failures = 0;
  };
  static bool Locked(const window& w, ULONG now);
  static bool Count(window& w, ULONG now);
  const window* Find(ULONG address) const;
  window& Take(ULONG address, ULONG now);

  window m_All;
  window m_aSources[SOURCES];
};
