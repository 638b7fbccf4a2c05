#pragma once

#include <cstddef>
#include <functional>

// Work spread over the cores this process may run on.
namespace Parallel {

// The cores this process may run on: its CPU set, not every core of the machine (under
// `taskset -c 0,1` more threads would only take turns). At least 1.
int availableCores();

// Calls `work(i)` once for every i in [0, count), on up to `threads` threads (0: one per
// available core), the calling thread among them; returns when every call has returned.
// Indexes are handed out in order, so the first ones start first. `work` must not throw
// and must write only to what belongs to its own index.
void forEachIndex(std::size_t count, const std::function<void(std::size_t index)>& work, int threads = 0);

} // namespace Parallel
