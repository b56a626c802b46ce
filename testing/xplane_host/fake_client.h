// A test's handle on the fake libovix: opens the same file the plug-in will find, so both reach
// one instance, and offers the fake's controls.
#pragma once

#include <dlfcn.h>
#include <string>

#include "testing/xplane_host/fake_libovix/fake_libovix.h"

namespace ovx_xphost {

// The control functions are looked up by name at run time, so a test using this class need not
// link the fake. Check ok() before calling a control, since a failed open or lookup leaves null
// pointers.
class FakeClient {
  public:
    // RTLD_LOCAL keeps the fake's ovx_ names out of the symbol lookup of libraries loaded later.
    explicit FakeClient(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (handle_ == nullptr)
            return;
        reset_ = fn<decltype(&fake_ovix_reset)>("fake_ovix_reset");
        set_state_ = fn<decltype(&fake_ovix_set_state)>("fake_ovix_set_state");
        set_init_result_ = fn<decltype(&fake_ovix_set_init_result)>("fake_ovix_set_init_result");
        set_pose_ = fn<decltype(&fake_ovix_set_pose)>("fake_ovix_set_pose");
        set_pose_fails_ = fn<decltype(&fake_ovix_set_pose_fails)>("fake_ovix_set_pose_fails");
        journal_ = fn<decltype(&fake_ovix_journal)>("fake_ovix_journal");
        clear_journal_ = fn<decltype(&fake_ovix_clear_journal)>("fake_ovix_clear_journal");
        pose_reads_ = fn<decltype(&fake_ovix_pose_reads)>("fake_ovix_pose_reads");
        // The instance may already be loaded and hold state from earlier use, so a new client
        // starts it afresh.
        if (ok())
            reset_();
    }
    // Gives up this reference only; the library stays loaded while another dlopen of the same file
    // is still open.
    ~FakeClient() {
        if (handle_ != nullptr)
            dlclose(handle_);
    }
    FakeClient(const FakeClient&) = delete;
    FakeClient& operator=(const FakeClient&) = delete;

    bool ok() const {
        return reset_ && set_state_ && set_init_result_ && set_pose_ && set_pose_fails_ && journal_ &&
               clear_journal_ && pose_reads_;
    }
    void reset() { reset_(); }
    void set_state(int s) { set_state_(s); }
    void set_init_result(int r) { set_init_result_(r); }
    void set_pose(float heading, float pitch, float roll, float tx, float ty, float tz) {
        set_pose_(heading, pitch, roll, tx, ty, tz);
    }
    void set_pose_fails(bool fails) { set_pose_fails_(fails ? 1 : 0); }
    // The string is a copy, so clearing the journal later does not change it.
    std::string journal() { return journal_(); }
    void clear_journal() { clear_journal_(); }
    int pose_reads() { return pose_reads_(); }

  private:
    // Answers null for a missing name. The cast checks nothing, so the type given must be that of
    // the function named; decltype at the call sites guarantees this as long as both names agree.
    template <typename F> F fn(const char* name) { return reinterpret_cast<F>(dlsym(handle_, name)); }

    void* handle_;
    decltype(&fake_ovix_reset) reset_ = nullptr;
    decltype(&fake_ovix_set_state) set_state_ = nullptr;
    decltype(&fake_ovix_set_init_result) set_init_result_ = nullptr;
    decltype(&fake_ovix_set_pose) set_pose_ = nullptr;
    decltype(&fake_ovix_set_pose_fails) set_pose_fails_ = nullptr;
    decltype(&fake_ovix_journal) journal_ = nullptr;
    decltype(&fake_ovix_clear_journal) clear_journal_ = nullptr;
    decltype(&fake_ovix_pose_reads) pose_reads_ = nullptr;
};

} // namespace ovx_xphost
