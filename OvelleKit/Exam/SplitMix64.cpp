/*
 * Steps a 64-bit state by a fixed odd constant and mixes it into outputs, from which bounded
 * integers and unit reals are drawn.
 */
#include "SplitMix64.h"

std::uint64_t SplitMix64::next()
{
    state += gamma;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

std::uint64_t SplitMix64::nextBelow(std::uint64_t n)
{
    unsigned __int128 m = static_cast<unsigned __int128>(next()) * n;
    std::uint64_t low = static_cast<std::uint64_t>(m);
    if (low < n) {
        // t = 2^64 mod n, computed in 64 bits as (−n) mod n.
        const std::uint64_t t = (0 - n) % n;
        // For n = 3, t is 1, so a low half of 0 is redrawn.
        while (low < t) {
            m = static_cast<unsigned __int128>(next()) * n;
            low = static_cast<std::uint64_t>(m);
        }
    }
    return static_cast<std::uint64_t>(m >> 64);
}

double SplitMix64::nextUniform()
{
    return static_cast<double>(next() >> 11) * 0x1.0p-53;
}
