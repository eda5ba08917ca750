#pragma once
// Millisecond stopwatch. The argument-less forms share one program-wide pair of
// stamps (not for use from several threads at once); the forms taking a timeb
// work on the caller's own stamps.

#include <cstdint>
#include <sys/timeb.h>

namespace orx {

class Timer {
public:
    static timeb start_t;
    static timeb stop_t;

    static void start();
    static void stop();
    static int64_t get_ms(); // stop_t - start_t

    static void start(timeb* t);
    static int64_t get_ms(timeb* t);       // now - *t
    static int64_t get_ms(timeb a, timeb b); // b - a

    static timeb now();
};

} // namespace orx
