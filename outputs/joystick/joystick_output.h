// The virtual joystick: a uinput device "ovix head tracker" whose six absolute axes follow the
// post-processed pose, for games that take head look from a joystick.
#pragma once

#include <array>
#include <chrono>
#include <functional>

#include "outputs/joystick/joystick_axes.h"
#include "outputs/joystick/uinput_device.h"
#include "outputs/output.h"

namespace ovx_outputs {

inline constexpr const char* joystick_device_name = "ovix head tracker";

class JoystickOutput final : public Output {
  public:
    // Asked now and then whether the profile's limits changed (a curve tuned in the window, a
    // `ovix config set`): true with the new ones.
    using LimitsSource = std::function<bool(ProfileLimits*)>;
    // How often tick() asks: a file's state is cheap to look at, but not at every wake.
    static constexpr std::chrono::milliseconds limits_check_interval{500};

    explicit JoystickOutput(const ProfileLimits& limits, LimitsSource changed_limits = {})
        : limits_(limits), changed_limits_(std::move(changed_limits)) {}

    const char* name() const override { return "joystick"; }
    bool open(std::string* why) override;
    void publish(const pose_t& pose) override;
    // A tracker that stopped or failed centres the axes: a game must not keep looking aside.
    void state_changed(TrackerState state, const std::string& reason) override;
    void close() override;
    // Takes changed limits; the next pose is scaled by them.
    bool tick() override;

    std::string devnode() const { return device_.devnode(); }

  private:
    ProfileLimits limits_;
    LimitsSource changed_limits_;
    std::chrono::steady_clock::time_point next_limits_check_{};
    UinputDevice device_;
    std::array<int, pose_axis_count> last_{}; // what the device reports now, by joystick axis

    void report(const std::array<int, pose_axis_count>& values);
};

} // namespace ovx_outputs
