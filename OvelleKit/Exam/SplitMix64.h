#pragma once

#include <cstdint>
#include <utility>
#include <vector>

// The seeded generator behind every reproducible choice: version orders, the scan
// simulator and the sample class. It is the published SplitMix64 exactly; a value type,
// so two copies continue independently from the same state.
struct SplitMix64 {
    static constexpr std::uint64_t gamma = 0x9E3779B97F4A7C15ULL;

    std::uint64_t state = 0;

    SplitMix64() = default;
    explicit SplitMix64(std::uint64_t seed) : state(seed) {}

    // Advances the state and returns the mixed output.
    std::uint64_t next();

    // A uniform integer in 0 ..< n (n ≥ 1), free of modulo bias: multiply and reject.
    std::uint64_t nextBelow(std::uint64_t n);

    // A uniform real in [0, 1): the top 53 bits of one output times 2^-53.
    double nextUniform();
    // A uniform real in [lo, hi).
    double nextUniform(double lo, double hi) { return nextUniform() * (hi - lo) + lo; }

    // Fisher–Yates from the front: L − 1 draws for a list of L ≥ 2 elements, none for
    // shorter ones.
    template <typename T>
    void shuffle(std::vector<T>& list)
    {
        std::size_t k = 0;
        std::size_t j = list.size();
        while (j >= 2) {
            const std::size_t r = static_cast<std::size_t>(nextBelow(j));
            if (r != 0)
                std::swap(list[k], list[k + r]);
            ++k;
            --j;
        }
    }

    friend bool operator==(const SplitMix64&, const SplitMix64&) = default;
};
