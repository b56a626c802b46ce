// Feeds the test driver with frames of the synthetic scene, one pose at a time: the host hands
// over a pose and waits until the tracking thread has processed its frame.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "testing/scene/projection.h"
#include "testing/support/deadline.h"
#include "testing/testdriver/testdriver.h"

namespace ovx_entry_test {

class SceneSource {
  public:
    SceneSource()
    {
        scene_.model = ovx_scene::default_cap();
        // Lower and farther than the scene's default, so the whole cap stays in the image.
        scene_.reference.center = {0.0, -80.0, 800.0};
    }

    void install() { ovx_testdrv_set_source(&SceneSource::fill, this); }

    // Queues the frame of pose; the driver delivers it on its next call.
    void show(const ovx_scene::head_pose& pose)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_ = pose;
    }

    // Tells the source a frame was processed (from the new-frame callback).
    void frame_done() { processed_.fetch_add(1); }
    unsigned processed() const { return processed_.load(); }

    // Shows the pose and waits until its frame went through the pipeline.
    bool step(const ovx_scene::head_pose& pose,
              std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        const unsigned before = processed();
        show(pose);
        const auto end = std::chrono::steady_clock::now() + ovx_test::deadline(timeout);
        while (processed() == before) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return true;
    }

  private:
    static int fill(void* user, frame_type* f)
    {
        auto* self = static_cast<SceneSource*>(user);
        std::optional<ovx_scene::head_pose> pose;
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            pose.swap(self->pending_);
        }
        if (!pose) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            return 0;
        }
        ovx_scene::projection pr = ovx_scene::project(self->scene_, *pose);
        f->width = self->scene_.camera.width;
        f->height = self->scene_.camera.height;
        f->bloblist.num_blobs = pr.count;
        for (unsigned i = 0; i < pr.count; ++i) {
            f->bloblist.blobs[i] = pr.blobs[i];
        }
        return 1;
    }

    ovx_scene::scene scene_;
    std::mutex mutex_;
    std::optional<ovx_scene::head_pose> pending_;
    std::atomic<unsigned> processed_{0};
};

} // namespace ovx_entry_test
