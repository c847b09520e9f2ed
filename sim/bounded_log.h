// The logs in which the simulated devices keep what the controller told
// them, for the tests that read them. A device that runs for as long as the
// program needs a bound: it then keeps the latest entries.
#pragma once

#include <cstddef>
#include <vector>

namespace sim {

// Appends the entry; at the limit (0: none) the older half goes first.
template <typename T>
void log_keep(std::vector<T>& log, const T& entry, size_t limit) {
  if (limit && log.size() >= limit)
    log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(log.size() - limit / 2));
  log.push_back(entry);
}

}  // namespace sim
