/*
 * Turns tracker poses into head movement through the simulator's datarefs, around one shared state
 * object. find_view_datarefs() must succeed before frame() runs, since frame() uses the five head
 * datarefs unchecked. activate() only arms tracking; the next frame() stores the pilot's head
 * position as the base, and the poses are added to it until deactivate() puts the base back. When
 * PilotView's datarefs are all present, the pose goes to them instead and the head datarefs are
 * not written.
 */
#include "xplane/view_control.h"

#include "xplane/ovix_loader.h"

namespace xovix {
namespace {

view_state the_state;

XPLMDataRef find(const char* name, bool report_missing) {
    XPLMDataRef ref = XPLMFindDataRef(name);
    if (ref == nullptr && report_missing)
        ovix_log("Can't find dataref '%s'!\n", name);
    return ref;
}

// A missing view dataref counts as the 3-D cockpit: the head datarefs are all we need.
bool in_cockpit_view(const view_state& s) {
    return s.view == nullptr || XPLMGetDatai(s.view) == cockpit_3d_view;
}

// Serves the roll dataref, which find_view_datarefs() allows to be missing.
void set_if_present(XPLMDataRef ref, float value) {
    if (ref != nullptr)
        XPLMSetDataf(ref, value);
}

void set_pilotview_enabled(const view_state& s, int on) {
    if (s.PV_Enabled_DR != nullptr)
        XPLMSetDatai(s.PV_Enabled_DR, on);
}

// Reads a pose into the state; a failed read leaves the last pose as it was.
bool read_pose(view_state& s) {
    float heading, pitch, roll, tx, ty, tz;
    uint32_t counter;
    if (ovix_get_pose(&heading, &pitch, &roll, &tx, &ty, &tz, &counter) != 0)
        return false;
    // Refuses the pose that was current at switch-on: with stale_counter 41, reads answering 41
    // fail and the first 42 clears skip_stale, so a repeated counter is accepted from then on.
    if (s.skip_stale && counter == s.stale_counter)
        return false;
    s.skip_stale = false;
    s.heading = heading;
    s.pitch = pitch;
    s.roll = roll;
    s.tx = tx * translation_scale;
    s.ty = ty * translation_scale;
    s.tz = tz * translation_scale;
    s.pose_valid = true;
    return true;
}

} // namespace

view_state& state() { return the_state; }

bool find_view_datarefs() {
    view_state& s = the_state;
    s.head_x = find("sim/graphics/view/pilots_head_x", true);
    s.head_y = find("sim/graphics/view/pilots_head_y", true);
    s.head_z = find("sim/graphics/view/pilots_head_z", true);
    s.head_psi = find("sim/graphics/view/pilots_head_psi", true);
    s.head_the = find("sim/graphics/view/pilots_head_the", true);
    s.head_roll = find("sim/graphics/view/field_of_view_roll_deg", true);
    s.view = find("sim/graphics/view/view_type", true);
    // The view type and the roll may be missing: in_cockpit_view() and set_if_present() cope with
    // null.
    return s.head_x != nullptr && s.head_y != nullptr && s.head_z != nullptr && s.head_psi != nullptr &&
           s.head_the != nullptr;
}

void find_pilotview() {
    view_state& s = the_state;
    s.PV_Enabled_DR = find("tarnwick/pilotview/external_enabled", false);
    s.PV_TIR_X_DR = find("tarnwick/pilotview/external_x", false);
    s.PV_TIR_Y_DR = find("tarnwick/pilotview/external_y", false);
    s.PV_TIR_Z_DR = find("tarnwick/pilotview/external_z", false);
    s.PV_TIR_Pitch_DR = find("tarnwick/pilotview/external_pitch", false);
    s.PV_TIR_Heading_DR = find("tarnwick/pilotview/external_heading", false);
    s.PV_TIR_Roll_DR = find("tarnwick/pilotview/external_roll", false);
    // All seven or none: frame() writes the pose datarefs without a null check once pv_present is
    // set.
    s.pv_present = s.PV_Enabled_DR != nullptr && s.PV_TIR_X_DR != nullptr && s.PV_TIR_Y_DR != nullptr &&
                   s.PV_TIR_Z_DR != nullptr && s.PV_TIR_Pitch_DR != nullptr &&
                   s.PV_TIR_Heading_DR != nullptr && s.PV_TIR_Roll_DR != nullptr;
    if (!s.pv_present) {
        // Never switch PilotView to external input that nobody feeds.
        s.PV_Enabled_DR = s.PV_TIR_X_DR = s.PV_TIR_Y_DR = s.PV_TIR_Z_DR = nullptr;
        s.PV_TIR_Pitch_DR = s.PV_TIR_Heading_DR = s.PV_TIR_Roll_DR = nullptr;
        return;
    }
    ovix_log("PilotView plugin found, channelling headtracking data through it.\n");
    XPLMSetDatai(s.PV_Enabled_DR, 1);
}

void frame() {
    view_state& s = the_state;
    bool cockpit = true;
    if (s.pos_init_flag) {
        s.pos_init_flag = false;
        // Read before this frame writes anything; a base taken after a write would already contain
        // the head offset.
        s.base_x = XPLMGetDataf(s.head_x);
        s.base_y = XPLMGetDataf(s.head_y);
        s.base_z = XPLMGetDataf(s.head_z);
        s.base_psi = XPLMGetDataf(s.head_psi);
        s.base_the = XPLMGetDataf(s.head_the);
    } else {
        cockpit = in_cockpit_view(s);
    }
    // ERROR passes this test too, so without a library the block runs once, and the failing reads
    // then keep any pose from being shown.
    if (!s.initialized && ovix_get_tracking_state() != STOPPED) {
        // The tracker idles until the user switches head tracking on.
        s.initialized = true;
        ovix_suspend();
    }
    if (!s.active_flag)
        return;
    // While frozen no pose is read, and the stored one is written again below. A failed read ends
    // the frame, leaving the datarefs at their last values.
    if (s.initialized && !s.freeze && !read_pose(s))
        return;
    if (!s.pv_present && !cockpit) {
        set_if_present(s.head_roll, 0.0f);
        return;
    }
    // Reached without a pose when tracking was frozen before the first one arrived: there is
    // nothing to hold yet.
    if (!s.pose_valid)
        return;
    if (s.pv_present) {
        XPLMSetDataf(s.PV_TIR_X_DR, s.tx);
        XPLMSetDataf(s.PV_TIR_Y_DR, s.ty);
        XPLMSetDataf(s.PV_TIR_Z_DR, s.tz);
        XPLMSetDataf(s.PV_TIR_Pitch_DR, s.pitch);
        XPLMSetDataf(s.PV_TIR_Heading_DR, -s.heading);
        XPLMSetDataf(s.PV_TIR_Roll_DR, -s.roll);
    } else {
        // The position is an offset from the base, while the angles replace the simulator's:
        // base_x 0.2 with tx 0.05 gives 0.25, but heading 30 writes -30 whatever base_psi is.
        XPLMSetDataf(s.head_x, s.base_x + s.tx);
        XPLMSetDataf(s.head_y, s.base_y + s.ty);
        XPLMSetDataf(s.head_z, s.base_z + s.tz);
        XPLMSetDataf(s.head_psi, -s.heading);
        XPLMSetDataf(s.head_the, s.pitch);
        set_if_present(s.head_roll, -s.roll);
    }
}

void activate() {
    view_state& s = the_state;
    if (!s.initialized)
        return;
    s.active_flag = true;
    s.pos_init_flag = true;
    s.freeze = false;
    s.pose_valid = false;
    // The recentre goes first: a tracker that saw the wake-up alone could compute a frame
    // against the old centre before the request arrives.
    ovix_recenter();
    ovix_wakeup();
    float heading, pitch, roll, tx, ty, tz;
    // Only the counter matters here. If the read fails, skip_stale is false and the first pose
    // read later is accepted.
    s.skip_stale = ovix_get_pose(&heading, &pitch, &roll, &tx, &ty, &tz, &s.stale_counter) == 0;
    set_pilotview_enabled(s, 1);
}

void deactivate() {
    view_state& s = the_state;
    s.active_flag = false;
    bool cockpit = in_cockpit_view(s);
    set_pilotview_enabled(s, 0);
    // Still waiting for the frame that captures the base: nothing was written, and the base
    // holds nothing to restore.
    bool base_captured = !s.pos_init_flag;
    s.pos_init_flag = false;
    // With PilotView the head datarefs were never driven, and in another view they are left alone.
    if (!s.pv_present && cockpit && base_captured) {
        XPLMSetDataf(s.head_x, s.base_x);
        XPLMSetDataf(s.head_y, s.base_y);
        XPLMSetDataf(s.head_z, s.base_z);
        XPLMSetDataf(s.head_psi, s.base_psi);
        XPLMSetDataf(s.head_the, s.base_the);
        set_if_present(s.head_roll, 0.0f);
    }
    if (s.initialized)
        ovix_suspend();
}

void toggle_tracking() {
    if (the_state.active_flag)
        deactivate();
    else
        activate();
}

// Works while tracking is off as well, but activate() clears it again.
void toggle_freeze() { the_state.freeze = !the_state.freeze; }

void recenter() {
    if (the_state.initialized)
        ovix_recenter();
}

} // namespace xovix
