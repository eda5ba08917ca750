/*
 * Takes wall-clock stamps and gives the milliseconds between two of them.
 */
#include "core/image/timer.h"

#include <time.h>

namespace orx {

timeb Timer::start_t{};
timeb Timer::stop_t{};

timeb Timer::now()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    timeb t{};
    t.time = ts.tv_sec;
    // Whole milliseconds only: 1,999,999 ns gives 1.
    t.millitm = static_cast<unsigned short>(ts.tv_nsec / 1000000);
    return t;
}

void Timer::start() { start_t = now(); }
void Timer::stop() { stop_t = now(); }
int64_t Timer::get_ms() { return get_ms(start_t, stop_t); }
void Timer::start(timeb* t) { *t = now(); }
int64_t Timer::get_ms(timeb* t) { return get_ms(*t, now()); }

int64_t Timer::get_ms(timeb a, timeb b)
{
    // Seconds are widened before multiplying; 10 s 900 ms to 12 s 100 ms gives 12100 - 10900 =
    // 1200.
    return (int64_t(b.time) * 1000 + b.millitm) - (int64_t(a.time) * 1000 + a.millitm);
}

} // namespace orx
