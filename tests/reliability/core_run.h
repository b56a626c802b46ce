// The server-side core in this process, hosted the way ovx_server1 hosts it: a private HOME
// with the test camera and a cap, the test driver replaying a moving head forever, a new-frame
// callback that copies and post-processes every pose.
#pragma once

#include <atomic>
#include <cstdlib>
#include <string>

#include "core/axes/axis.h"
#include "core/entry/ovlib_int.h"
#include "core/prefs/prefs.h"
#include "core/tracking/tracking.h"
#include "tests/client/app_scene.h"
#include "testing/support/temp_home.h"
#include "testing/testdriver/testdriver.h"

namespace ovx_rel {

class CoreRun {
  public:
    CoreRun() {
        const char* b = std::getenv("OVIX_BUILD_DIR");
        build_ = b != nullptr ? b : "";
        unsetenv("OVIX_TESTDRV_SCRIPT");
        setenv("OVIX_LIB_DIR", (build_ + "/lib/testdriver/").c_str(), 1);
        // The store keeps the file it loaded first; this run's HOME is a new one.
        ovx_int_free_prefs();
        script_ = ovx_test::write_app_scene(home_, build_, 200, 50, 1000);
    }
    ~CoreRun() {
        stop();
        ovx_int_close_axes(&axes_);
    }
    CoreRun(const CoreRun&) = delete;
    CoreRun& operator=(const CoreRun&) = delete;

    const ovx_test::TempHome& home() const { return home_; }
    ovx_axes_t axes() const { return axes_; }

    // Loads the profile and starts tracking; false when either fails.
    bool start() {
        ovx_testdrv_reset();
        if (ovx_testdrv_load_script(script_.c_str()) != 0)
            return false;
        ovx_testdrv_set_repeat(true);
        ovx_testdrv_set_interval(1000);
        if (axes_ == nullptr)
            ovx_int_init_axes(&axes_, "Default");
        if (axes_ == nullptr)
            return false;
        ovx_int_register_cbk(&CoreRun::frame_arrived, this, &CoreRun::state_changed, this);
        running_ = ovx_int_init() == 0;
        return running_;
    }
    int stop() {
        if (!running_)
            return 0;
        running_ = false;
        int rv = ovx_int_shutdown();
        ovx_int_register_cbk(nullptr, nullptr, nullptr, nullptr);
        return rv;
    }
    unsigned frames() const { return frames_.load(); }
    unsigned published() const { return published_.load(); }
    unsigned state_changes() const { return state_changes_.load(); }
    // Latest post-processed counter, as a host would publish it.
    uint32_t last_counter() const { return last_counter_.load(); }

  private:
    static void frame_arrived(frame_type*, void* self) {
        auto* run = static_cast<CoreRun*>(self);
        run->frames_.fetch_add(1);
        pose_t pose{};
        ovx_int_get_camera_update(&pose);
        pose_t unfiltered{};
        if (pose.counter != run->last_counter_.load() && ovx_int_postprocess_axes(run->axes_, &pose, &unfiltered)) {
            run->last_counter_.store(pose.counter);
            run->published_.fetch_add(1);
        }
    }
    static void state_changed(void* self) { static_cast<CoreRun*>(self)->state_changes_.fetch_add(1); }

    ovx_test::TempHome home_;
    std::string build_;
    std::string script_;
    ovx_axes_t axes_ = nullptr;
    bool running_ = false;
    std::atomic<unsigned> frames_{0}, published_{0}, state_changes_{0};
    std::atomic<uint32_t> last_counter_{0};
};

} // namespace ovx_rel
