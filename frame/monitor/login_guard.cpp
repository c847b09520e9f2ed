#include "frame/monitor/login_guard.h"

bool CLoginGuard::Locked(const window& w, ULONG now) { return w.failures >= LIMIT && now - w.since < WINDOW; }

// A failure in the window, or the first of a new one; true when it is the
// one that locks.
bool CLoginGuard::Count(window& w, ULONG now) {
  if (w.failures == 0 || now - w.since >= WINDOW) {
    w.since = now;
    w.failures = 0;
  }
  return ++w.failures == LIMIT;
}

const CLoginGuard::window* CLoginGuard::Find(ULONG address) const {
  for (const window& w : m_aSources)
    if (w.failures && w.address == address) return &w;
  return nullptr;
}

// The address's window; a new one replaces a window that is over, or the
// oldest (the count over all still holds what it loses).
CLoginGuard::window& CLoginGuard::Take(ULONG address, ULONG now) {
  if (const window* w = Find(address)) return const_cast<window&>(*w);
  window* oldest = &m_aSources[0];
  for (window& w : m_aSources) {
    if (w.failures == 0 || now - w.since >= WINDOW) {
      oldest = &w;
      break;
    }
    if (now - w.since > now - oldest->since) oldest = &w;
  }
  *oldest = window{};
  oldest->address = address;
  return *oldest;
}

bool CLoginGuard::MayCheck(ULONG address, ULONG now) const {
  if (Locked(m_All, now)) return false;
  const window* w = Find(address);
  return !w || !Locked(*w, now);
}

CLoginGuard::lockout CLoginGuard::Failed(ULONG address, ULONG now) {
  const bool source = Count(Take(address, now), now);
  const bool all = Count(m_All, now);
  return all ? ALL : source ? SOURCE : NONE;
}
