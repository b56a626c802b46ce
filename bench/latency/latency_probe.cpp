// Preloaded into ovx_server1 by the latency benchmark: it becomes the test driver's frame
// source, delivering a cap at rest whose blobs carry the frame's number, and stamps the time
// each frame is handed to the run loop.
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "bench/latency/stamp_channel.h"
#include "testing/scene/projection.h"
#include "testing/testdriver/testdriver.h"

namespace {

ovx_bench::StampChannel* channel = nullptr;

// The benchmark's cap, at rest at the scene's reference pose.
blob_type rest_blobs[3];

uint64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

int stamped_frame(void*, frame_type* f) {
    uint64_t n = channel->frames.load(std::memory_order_relaxed) + 1;
    f->width = 640;
    f->height = 480;
    f->bloblist.num_blobs = 3;
    for (unsigned i = 0; i < 3; ++i) {
        f->bloblist.blobs[i] = rest_blobs[i];
        f->bloblist.blobs[i].score = static_cast<unsigned>(n); // exact in a float up to 2^24
    }
    channel->handed_ns[n % ovx_bench::stamp_slots] = now_ns();
    channel->frames.store(n, std::memory_order_release);
    return 1;
}

__attribute__((constructor)) void attach_probe() {
    const char* path = std::getenv(ovx_bench::stamp_file_env);
    if (path == nullptr)
        return;
    int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return;
    void* p = mmap(nullptr, sizeof(ovx_bench::StampChannel), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (p == MAP_FAILED)
        return;
    channel = static_cast<ovx_bench::StampChannel*>(p);
    ovx_scene::scene s;
    s.model = ovx_scene::make_cap(130, 80, 100, 160, 50);
    ovx_scene::projection view = ovx_scene::project(s, ovx_scene::head_pose{});
    for (unsigned i = 0; i < 3; ++i)
        rest_blobs[i] = view.blobs[i];
    const char* interval = std::getenv(ovx_bench::interval_env);
    ovx_testdrv_set_interval(interval != nullptr ? static_cast<uint32_t>(std::atoi(interval)) : 1000u);
    ovx_testdrv_set_source(&stamped_frame, nullptr);
}

} // namespace
