#include "Parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace Parallel {

int availableCores()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) == 0)
        return std::max(1, CPU_COUNT(&cores));
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

void forEachIndex(std::size_t count, const std::function<void(std::size_t index)>& work, int threads)
{
    if (count == 0)
        return;
    const std::size_t wanted = threads > 0 ? static_cast<std::size_t>(threads)
                                           : static_cast<std::size_t>(availableCores());
    const std::size_t used = std::min(count, std::max<std::size_t>(1, wanted));
    std::atomic<std::size_t> next{0};
    const auto drain = [&] {
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;)
            work(i);
    };
    // This thread works too, so it starts one fewer than it uses.
    std::vector<std::jthread> helpers;
    helpers.reserve(used - 1);
    for (std::size_t k = 1; k < used; ++k) {
        try {
            helpers.emplace_back(drain);
        } catch (const std::system_error&) {
            // No thread to be had (a process limit): the ones started, and this one, do it all.
            break;
        }
    }
    drain();
}

} // namespace Parallel
