// The client library's view of a shared record that holds garbage: the fuzz input is written
// into the mapped 108-byte file the way the server writes it, and the application calls read it
// back through the library's own mapping and lock.
//
// What must hold: the state answered is one of the five states, ERROR for a state byte beyond
// the known ones and STOPPED while the start is still being prepared; a pose is handed out, bit
// for bit as stored, exactly when the state is not ERROR; and the client's own commands change
// only the byte they own. Bytes after the first 108 are such commands.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/init_helper.h"
#include "client/ovlib.h"
#include "ovix/comm.h"
#include "fuzz/support/fuzz_support.h"

namespace {

uint8_t* server_view = nullptr; // the server's side of the same file

void shut_down() { ovx_shutdown(); }

ovx_state_type expected_state(const uint8_t* rec) {
    const uint8_t state = rec[offsetof(ovx_comm, state)];
    if (state >= ERROR)
        return ERROR;
    if (rec[offsetof(ovx_comm, preparing_start)] != 0)
        return STOPPED;
    return static_cast<ovx_state_type>(state);
}

void check_reads(const uint8_t* rec) {
    const ovx_state_type want = expected_state(rec);
    const ovx_state_type got = ovx_get_tracking_state();
    FUZZ_REQUIRE(got == want);

    const bool served = rec[offsetof(ovx_comm, state)] < ERROR;
    pose_t pose;
    std::memset(&pose, 0xa5, sizeof pose);
    const int full = ovx_get_pose_full(&pose);
    FUZZ_REQUIRE(full == (served ? 0 : -1));
    if (served)
        FUZZ_REQUIRE(std::memcmp(&pose, rec + offsetof(ovx_comm, pose), sizeof pose) == 0);

    float v[6];
    uint32_t counter = 0x5a5a5a5a;
    std::memset(v, 0x5a, sizeof v);
    const int brief = ovx_get_pose(&v[1], &v[0], &v[2], &v[3], &v[4], &v[5], &counter);
    FUZZ_REQUIRE(brief == full);
    if (served) {
        // pitch, yaw, roll, tx, ty, tz lie in this order at the head of the pose.
        FUZZ_REQUIRE(std::memcmp(v, rec + offsetof(ovx_comm, pose), sizeof v) == 0);
        FUZZ_REQUIRE(std::memcmp(&counter, rec + offsetof(ovx_comm, pose) + 24, 4) == 0);
    } else {
        FUZZ_REQUIRE(counter == 0x5a5a5a5a);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string scratch = ovix_fuzz::make_scratch_dir("client");
    ovix_fuzz::redirect_log(scratch);
    // Without the server: the record is made and mapped exactly as ovx_init makes it.
    const char* path = ovx_int_init_helper(nullptr, false);
    if (path == nullptr) {
        std::fprintf(stderr, "could not create the shared record\n");
        std::abort();
    }
    const int fd = open(path, O_RDWR | O_CLOEXEC);
    void* view = fd < 0 ? MAP_FAILED
                        : mmap(nullptr, sizeof(ovx_comm), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        std::perror(path);
        std::abort();
    }
    close(fd);
    server_view = static_cast<uint8_t*>(view);
    std::atexit(shut_down);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t n = size < sizeof(ovx_comm) ? size : sizeof(ovx_comm);
    std::memset(server_view, 0, sizeof(ovx_comm));
    std::memcpy(server_view, data, n);
    check_reads(server_view);

    for (size_t i = sizeof(ovx_comm); i < size; ++i) {
        uint8_t before[sizeof(ovx_comm)];
        std::memcpy(before, server_view, sizeof before);
        size_t owned = offsetof(ovx_comm, cmd);
        uint8_t value = 0;
        switch (data[i] % 4) {
        case 0:
            FUZZ_REQUIRE(ovx_suspend() == 0);
            value = PAUSE_CMD;
            break;
        case 1:
            FUZZ_REQUIRE(ovx_wakeup() == 0);
            value = RUN_CMD;
            break;
        case 2:
            ovx_recenter();
            owned = offsetof(ovx_comm, recenter);
            value = 1;
            break;
        default:
            // The server rewrites the record between two calls.
            server_view[data[i] % sizeof(ovx_comm)] ^= data[i];
            check_reads(server_view);
            continue;
        }
        before[owned] = value;
        FUZZ_REQUIRE(std::memcmp(before, server_view, sizeof before) == 0);
        check_reads(server_view);
    }
    ovix_fuzz::trim_log();
    return 0;
}
