// A sleep that a signal does not cut short.
#include <cerrno>
#include <ctime>

#include "common/utils/utils.h"

extern "C" void ovx_int_usleep(uint32_t usec) {
    timespec request{static_cast<time_t>(usec / 1000000), static_cast<long>(usec % 1000000) * 1000};
    timespec remaining{};
    while (nanosleep(&request, &remaining) != 0) {
        if (errno != EINTR) {
            ovx_int_my_perror("nanosleep");
            return;
        }
        request = remaining;
    }
}
