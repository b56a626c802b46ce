// Opening and closing the channel to the Mote relay.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "common/utils/utils.h"
#include "core/wii/com_proc_internal.h"
#include "core/wii/wii_com.h"

namespace {

constexpr const char* contact_file = ".ovix_wii";
constexpr const char* lock_file = ".ovix_wii.lock";
constexpr size_t mapping_size = sizeof(comm_struct) + OVX_WII_IMAGE_SIZE;

// Guards the channel's opening and closing. The mapping itself changes only when the channel
// is opened on another file, never while a relay and a driver of one process share it.
std::mutex channel_mx;
mmap_s mmm{};
char* fullContactFile = nullptr;
// The process that took the instance lock: a child made by fork() inherits the record but not
// the lock.
pid_t lock_pid = 0;
// Whether this process opened the channel as the driver: only the driver's close says STOP.
// The command word is the driver's wish; a relay that closes must leave it for the next relay.
bool driver_side = false;
// Why the last opening failed, for the user; empty after a success.
std::string failure;

bool own_lock() { return mmm.lock_sem != nullptr && lock_pid == getpid(); }

// Drops an earlier mapping of this process before the channel is opened again. The shared
// file stays: the other side keeps using it (ovx_int_unmap_file would remove it).
void release_mapping() {
    if (mmm.data == nullptr)
        return;
    ovx_int_closeSemaphore(mmm.lock_sem);
    ovx_int_closeSemaphore(mmm.sem);
    munmap(mmm.data, mmm.size);
    free(mmm.fname);
    mmm = mmap_s{};
}

} // namespace

extern "C" {

bool ovx_int_initWiiCom(bool isServer, mmap_s** mmm_p) {
    std::lock_guard<std::mutex> lock(channel_mx);
    failure.clear();
    char* path = ovx_int_get_default_file_name(contact_file);
    // A relay and a driver in one process (as in tests) share the one mapping: opening the
    // same file again keeps it, so the other side's pointer and the relay's lock stay valid.
    const bool reuse = path != nullptr && mmm.data != nullptr && std::strcmp(mmm.fname, path) == 0;
    if (!reuse) {
        release_mapping(); // before the lock: closing an old descriptor would drop a new lock
    } else if (mmm.lock_sem != nullptr && !own_lock()) {
        ovx_int_closeSemaphore(mmm.lock_sem); // inherited; the lock stays with the parent
        mmm.lock_sem = nullptr;
    }
    semaphore_p instance = nullptr;
    if (isServer) {
        const int running = reuse && own_lock() ? 0 : ovx_int_server_running_already(lock_file, false, &instance, true);
        if (running != 0) {
            // 1: another process holds the lock; otherwise the lock file could not be made.
            if (running == 1) {
                ovx_int_log_message("Server is already running!\n");
                failure = "Another Mote relay is already running: use its window, or close it and start this one "
                          "again.";
            } else if (path == nullptr) {
                failure = "The HOME variable is not set, so the shared file cannot be found: set HOME and start "
                          "again.";
            } else {
                ovx_int_log_message("Can't take the relay's instance lock!\n");
                failure = std::string("The relay's lock file next to ") + path +
                          " cannot be created: check that its directory exists and is writable.";
            }
            ovx_int_closeSemaphore(instance);
            free(path);
            return false;
        }
    } else if (!(reuse && own_lock()) &&
               ovx_int_server_running_already(lock_file, false, nullptr, false) != 1) {
        // (When this process is the relay, the check would drop the relay's own lock.)
        ovx_int_log_message("Server not running yet!\n");
    }
    if (path == nullptr) {
        ovx_int_log_message("Can't determine contact file path!\n");
        failure = "The HOME variable is not set, so the shared file cannot be found: set HOME and start again.";
        ovx_int_closeSemaphore(instance);
        return false;
    }
    if (!reuse && !ovx_int_mmap_file(path, mapping_size, &mmm)) {
        ovx_int_log_message("Can't mmap comm file!\n");
        failure = std::string("The shared file ") + path +
                  " cannot be opened: check that its directory exists and is writable.";
        ovx_int_closeSemaphore(instance);
        free(path);
        return false;
    }
    ovx_wii_internal::sync_seen_counter(&mmm);
    // On a file mapped afresh only this opening counts; a relay and a driver sharing one
    // mapping in one process make it the driver's.
    driver_side = (reuse && driver_side) || !isServer;
    if (instance != nullptr) {
        mmm.lock_sem = instance;
        lock_pid = getpid();
    }
    free(fullContactFile);
    fullContactFile = path;
    if (mmm_p != nullptr)
        *mmm_p = &mmm;
    ovx_int_log_message("Wii com initialized @ %s!\n", fullContactFile);
    return true;
}

void ovx_int_closeWiiCom(void) {
    std::lock_guard<std::mutex> lock(channel_mx);
    if (mmm.data != nullptr && driver_side)
        ovx_int_setCommand(&mmm, STOP);
    driver_side = false;
    free(fullContactFile);
    fullContactFile = nullptr;
    ovx_int_log_message("Wii com Closed!\n");
}

const char* ovx_int_wiiComFailure(void) {
    std::lock_guard<std::mutex> lock(channel_mx);
    return failure.c_str();
}

void ovx_int_pauseWii(void) {
    if (mmm.data != nullptr)
        ovx_int_setCommand(&mmm, SLEEP);
    ovx_int_log_message("Wii com SLEEP!\n");
}

void ovx_int_resumeWii(void) {
    if (mmm.data != nullptr)
        ovx_int_setCommand(&mmm, WAKEUP);
    ovx_int_log_message("Wii com WAKEUP!\n");
}

} // extern "C"
