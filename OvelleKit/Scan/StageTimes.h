#pragma once

#include <chrono>

// Where a page's reading time went, in milliseconds of wall time on the thread that did
// each stage. Carried with a page's read and outcome (never stored) so tools and
// benchmarks can tell which stage holds a run back.
struct StageTimes {
    double render = 0;      // PDF page to gray pixels (the run's calling thread)
    double qr = 0;          // finding and parsing the sheet code
    double corners = 0;     // threshold and both corner routes
    double straighten = 0;  // the perspective warp
    double sample = 0;      // bubble darkness, calibration and decisions
    double name = 0;        // the handwritten name line
    double encode = 0;      // preview and crops (JPEG, PNG)

    double total() const { return render + qr + corners + straighten + sample + name + encode; }

    StageTimes& operator+=(const StageTimes& other)
    {
        render += other.render;
        qr += other.qr;
        corners += other.corners;
        straighten += other.straighten;
        sample += other.sample;
        name += other.name;
        encode += other.encode;
        return *this;
    }

    friend bool operator==(const StageTimes&, const StageTimes&) = default;
};

// Milliseconds since `start`, and restarts it.
inline double lap(std::chrono::steady_clock::time_point& start)
{
    const auto now = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - start).count();
    start = now;
    return ms;
}
