#pragma once
// Frame rates of the view benchmarks, measured one way for all of them.
#include <chrono>
#include <ctime>

inline double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// Frames per wall-clock second, and per second of the process's processor
// time (on one thread the figure a free core would give; the machine may be
// shared).
struct Rate {
    double wall, cpu;
};

template <typename F>
Rate fps(F&& frame)
{
    frame();
    int n = 0;
    const auto start = std::chrono::steady_clock::now();
    const double c0 = cpuSeconds();
    double s = 0;
    do {
        frame();
        ++n;
        s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (s < 2.0 && n < 2000);
    return {n / s, n / (cpuSeconds() - c0)};
}
