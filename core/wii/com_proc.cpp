// Accessors of the shared Wii record.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/utils/check.h"
#include "core/wii/com_proc.h"
#include "core/wii/com_proc_internal.h"

namespace {

// The file lock keeps the other process out but not the other threads of this one (the relay's
// window and callback threads, or a relay and a driver sharing a test process).
std::mutex process_mx;

// Frame counter last seen by this process.
std::atomic<int32_t> last_val{0};

comm_struct* record(mmap_s* mmm) {
    OVX_CHECK("com_proc", mmm != nullptr && mmm->data != nullptr);
    return static_cast<comm_struct*>(mmm->data);
}

class RecordLock {
  public:
    explicit RecordLock(mmap_s* mmm) : guard_(process_mx), sem_(mmm->sem) { ovx_int_lockSemaphore(sem_); }
    ~RecordLock() { ovx_int_unlockSemaphore(sem_); }
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;

  private:
    std::lock_guard<std::mutex> guard_;
    semaphore_p sem_;
};

template <typename T>
void locked_set(mmap_s* mmm, T comm_struct::*field, T value) {
    comm_struct* r = record(mmm);
    RecordLock lock(mmm);
    r->*field = value;
}

template <typename T>
T locked_get(mmap_s* mmm, T comm_struct::*field) {
    comm_struct* r = record(mmm);
    RecordLock lock(mmm);
    return r->*field;
}

// The flag and the counter are also touched outside the lock, by the other side: atomic access
// orders the image and the blob set against them.
std::atomic_ref<uint8_t> frame_flag(comm_struct* r) { return std::atomic_ref<uint8_t>(r->frame_filled); }
std::atomic_ref<int32_t> frame_counter(comm_struct* r) { return std::atomic_ref<int32_t>(r->frame_counter); }

} // namespace

void ovx_wii_internal::sync_seen_counter(mmap_s* mmm) {
    last_val.store(frame_counter(record(mmm)).load(std::memory_order_acquire));
}

extern "C" {

void ovx_int_setCommand(mmap_s* mmm, command_t cmd) { locked_set(mmm, &comm_struct::command, cmd); }
// The word is read as a plain integer: a damaged or foreign record may hold any value, and one
// outside the enumeration must not be loaded as a command_t. Such a word names no live driver,
// so the relay is told to stop, as when the driver closes the channel.
command_t ovx_int_getCommand(mmap_s* mmm) {
    comm_struct* r = record(mmm);
    int32_t word = 0;
    {
        RecordLock lock(mmm);
        std::memcpy(&word, &r->command, sizeof word);
    }
    switch (word) {
    case SLEEP: return SLEEP;
    case WAKEUP: return WAKEUP;
    default: return STOP;
    }
}

void ovx_int_setWiiIndication(mmap_s* mmm, int new_ind) {
    locked_set<int32_t>(mmm, &comm_struct::wii_indication, new_ind);
}
int ovx_int_getWiiIndication(mmap_s* mmm) { return locked_get(mmm, &comm_struct::wii_indication); }

void ovx_int_setThreshold(mmap_s* mmm, int val) { locked_set<int32_t>(mmm, &comm_struct::threshold, val); }
int ovx_int_getThreshold(mmap_s* mmm) { return locked_get(mmm, &comm_struct::threshold); }
void ovx_int_setMinBlob(mmap_s* mmm, int val) { locked_set<int32_t>(mmm, &comm_struct::min_blob, val); }
int ovx_int_getMinBlob(mmap_s* mmm) { return locked_get(mmm, &comm_struct::min_blob); }
void ovx_int_setMaxBlob(mmap_s* mmm, int val) { locked_set<int32_t>(mmm, &comm_struct::max_blob, val); }
int ovx_int_getMaxBlob(mmap_s* mmm) { return locked_get(mmm, &comm_struct::max_blob); }
void ovx_int_setEff(mmap_s* mmm, float val) { locked_set(mmm, &comm_struct::exp_filt_factor, val); }
float ovx_int_getEff(mmap_s* mmm) { return locked_get(mmm, &comm_struct::exp_filt_factor); }
void ovx_int_setOptLevel(mmap_s* mmm, int val) { locked_set<int32_t>(mmm, &comm_struct::opt_level, val); }
int ovx_int_getOptLevel(mmap_s* mmm) { return locked_get(mmm, &comm_struct::opt_level); }

void ovx_int_setBlobs(mmap_s* mmm, blob_type* b, int num_blobs) {
    OVX_CHECK("com_proc", b != nullptr);
    comm_struct* r = record(mmm);
    RecordLock lock(mmm);
    std::memcpy(r->blobs, b, sizeof(r->blobs));
    r->num_blobs = num_blobs;
    frame_counter(r).fetch_add(1, std::memory_order_release);
}

int ovx_int_getBlobs(mmap_s* mmm, blob_type* b) {
    OVX_CHECK("com_proc", b != nullptr);
    comm_struct* r = record(mmm);
    RecordLock lock(mmm);
    std::memcpy(b, r->blobs, sizeof(r->blobs));
    last_val.store(frame_counter(r).load(std::memory_order_acquire));
    return r->num_blobs;
}

bool ovx_int_haveNewBlobs(mmap_s* mmm) {
    const int32_t now = frame_counter(record(mmm)).load(std::memory_order_acquire);
    if (now == last_val.load())
        return false;
    last_val.store(now);
    return true;
}

bool ovx_int_getFrameFlag(mmap_s* mmm) { return frame_flag(record(mmm)).load(std::memory_order_acquire) != 0; }
void ovx_int_setFrameFlag(mmap_s* mmm) { frame_flag(record(mmm)).store(1, std::memory_order_release); }
void ovx_int_resetFrameFlag(mmap_s* mmm) { frame_flag(record(mmm)).store(0, std::memory_order_release); }

uint8_t* ovx_int_getFramePtr(mmap_s* mmm) { return &record(mmm)->frame; }

int ovx_int_get_com_size(void) { return static_cast<int>(sizeof(comm_struct)); }

void ovx_int_printCmd(const char* prefix, command_t cmd) {
    const char* name = nullptr;
    switch (cmd) {
    case STOP: name = "STOP"; break;
    case SLEEP: name = "SLEEP"; break;
    case WAKEUP: name = "WAKEUP"; break;
    }
    if (name != nullptr) {
        std::printf("%s cmd: %s\n", prefix, name);
        std::fflush(stdout);
    }
}

} // extern "C"
