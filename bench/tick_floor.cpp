// The floor of the processor-use figures: a loop that does nothing but sleep to absolute
// deadlines at a given period, as a program woken at every tick of the music would at
// the least.   tick_floor PERIOD_US
#include <time.h>

#include <cstdint>
#include <cstdlib>

int main(int argc, char** argv) {
    const int64_t period_ns = (argc > 1 ? std::atoll(argv[1]) : 16000) * 1000;
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (;;) {
        next.tv_nsec += period_ns;
        while (next.tv_nsec >= 1'000'000'000) {
            next.tv_nsec -= 1'000'000'000;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
}
