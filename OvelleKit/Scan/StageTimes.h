#pragma once

#include <ctime>

// Where a page's reading time went, in milliseconds of CPU time of the thread that did
// each stage. Carried with a page's read and outcome (never stored) so tools and
// benchmarks can tell where the work goes. CPU time rather than wall time: on a busy
// machine a thread's wall time counts the other programs' turns too, and waiting (for a
// free text recognizer, say) is no work.
struct StageTimes {
    double render = 0;      // PDF page to gray pixels (on the thread that renders it)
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

// The calling thread's CPU time, taken in laps. Used on one thread only.
class StageClock {
public:
    StageClock()
        : m_last(now())
    {
    }

    // Milliseconds of the thread's CPU time since the last lap (or since the clock was made).
    double lap()
    {
        const double time = now();
        const double ms = time - m_last;
        m_last = time;
        return ms;
    }

private:
    static double now()
    {
        timespec time{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
        return double(time.tv_sec) * 1e3 + double(time.tv_nsec) / 1e6;
    }

    double m_last;
};
