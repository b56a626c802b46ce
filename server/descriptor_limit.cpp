/*
 * Raises the soft limit of open files and words the complaint for a limit that is still too low;
 * both functions ask the kernel afresh, so the second sees what the first achieved.
 */
#include "server/descriptor_limit.h"

#include <sys/resource.h>

#include <algorithm>

#include "common/utils/utils.h"

namespace ovx_server {
namespace {

constexpr rlim_t most_wanted = 4096;

} // namespace

void raise_descriptor_limit() {
    struct rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0)
        return;
    // An unlimited hard limit is the largest rlim_t, so the minimum gives 4096; with a soft limit
    // of 1024 and a hard one of 2048, wanted is 2048.
    const rlim_t wanted = std::min(lim.rlim_max, most_wanted);
    if (lim.rlim_cur >= wanted)
        return;
    const rlim_t before = lim.rlim_cur;
    lim.rlim_cur = wanted;
    if (setrlimit(RLIMIT_NOFILE, &lim) == 0)
        ovx_int_log_message("Raised the limit of open files from %llu to %llu\n",
                            static_cast<unsigned long long>(before), static_cast<unsigned long long>(wanted));
}

std::string descriptor_shortage() {
    struct rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur >= descriptors_needed)
        return {};
    return "the tracking server may open only " + std::to_string(static_cast<unsigned long long>(lim.rlim_cur)) +
           " file descriptors, the limit it inherited from this program, and needs " +
           std::to_string(descriptors_needed) + ": raise the program's limit (ulimit -n)";
}

} // namespace ovx_server
