// The five entry points the simulator calls, and the registration of the plug-in's hot keys,
// commands, flight loop and menu.
#include <cstdint>
#include <cstring>

#include "xplane/ovix_loader.h"
#include "xplane/loader_internal.h"
#include "xplane/setup_window.h"
#include "xplane/view_control.h"
#include "xplane/xplm_api.h"

#define XOVIX_EXPORT extern "C" __attribute__((visibility("default")))

namespace xovix {
namespace {

struct binding {
    action what;
    char key;
    const char* key_description;
    const char* command_name;
    const char* command_description;
};

constexpr binding bindings[] = {
    {START, XPLM_VK_F8, "3D ovix view", "ovix/ovx_run", "Start/stop tracking"},
    {PAUSE, XPLM_VK_F9, "Freeze 3D ovix view", "ovix/ovx_pause", "Pause tracking"},
    {RECENTER, XPLM_VK_F10, "Recenter 3D ovix view", "ovix/ovx_recenter", "Recenter tracking"},
};
constexpr int binding_count = sizeof bindings / sizeof bindings[0];

XPLMHotKeyID hot_keys[binding_count] = {};
XPLMCommandRef commands[binding_count] = {};
bool flight_loop_registered = false;

void* refcon_of(action a) { return reinterpret_cast<void*>(static_cast<intptr_t>(a)); }
action action_of(void* refcon) { return static_cast<action>(reinterpret_cast<intptr_t>(refcon)); }

void MyHotKeyCallback(void* refcon) {
    switch (action_of(refcon)) {
    case START:
        toggle_tracking();
        break;
    case PAUSE:
        toggle_freeze();
        break;
    case RECENTER:
        recenter();
        break;
    }
}

int cmd_cbk(XPLMCommandRef, XPLMCommandPhase phase, void* refcon) {
    if (phase == xplm_CommandBegin) {
        switch (action_of(refcon)) {
        case START:
            toggle_tracking();
            break;
        case PAUSE:
            toggle_freeze();
            break;
        case RECENTER:
            ovix_recenter();
            break;
        }
    }
    return 1; // the simulator goes on with its own handling of the command
}

float xovixCallback(float, float, int, void*) {
    frame();
    return -1.0f;
}

void copy_identity(char* out, const char* text) { std::strcpy(out, text); }

// The simulator drops a plug-in that refuses to start without calling its stop: nothing may stay
// registered that points into code about to be unloaded.
void unregister_controls() {
    for (int i = 0; i < binding_count; ++i) {
        if (commands[i] != nullptr)
            XPLMUnregisterCommandHandler(commands[i], cmd_cbk, 1, refcon_of(bindings[i].what));
        commands[i] = nullptr;
        if (hot_keys[i] != nullptr)
            XPLMUnregisterHotKey(hot_keys[i]);
        hot_keys[i] = nullptr;
    }
}

} // namespace
} // namespace xovix

using namespace xovix;

XOVIX_EXPORT int XPluginStart(char* outName, char* outSig, char* outDesc) {
    state() = view_state{};
    forget_setup_window();
    copy_identity(outName, "ovix");
    copy_identity(outSig, "ovix.camera");
    copy_identity(outDesc, "A plugin that controls view using your webcam.");

    int sim_version = 0, sdk_version = 0, host_id = 0;
    XPLMGetVersions(&sim_version, &sdk_version, &host_id);
    ovix_log("Ovix plugin starting in X-Plane %d (XPLM %d)\n", sim_version, sdk_version);

    for (int i = 0; i < binding_count; ++i) {
        const binding& b = bindings[i];
        hot_keys[i] = XPLMRegisterHotKey(b.key, xplm_DownFlag, b.key_description, MyHotKeyCallback,
                                         refcon_of(b.what));
        commands[i] = XPLMCreateCommand(b.command_name, b.command_description);
        if (commands[i] != nullptr)
            XPLMRegisterCommandHandler(commands[i], cmd_cbk, 1, refcon_of(b.what));
    }

    if (!find_view_datarefs()) {
        ovix_log("Can't find the pilot's head datarefs, the plugin will not start!\n");
        unregister_controls();
        ovix_loader::close_log();
        return 0;
    }

    XPLMRegisterFlightLoopCallback(xovixCallback, -1.0f, nullptr);
    flight_loop_registered = true;

    if (XPLMMenuID plugins = XPLMFindPluginsMenu(); plugins != nullptr) {
        int item = XPLMAppendMenuItem(plugins, "Ovix", nullptr, 1);
        XPLMMenuID menu = XPLMCreateMenu("Ovix", plugins, item, ovixMenuHandler, nullptr);
        if (menu != nullptr)
            XPLMAppendMenuItem(menu, "Setup", nullptr, 1);
    }

    // Without the library the tracking state reads ERROR and the plug-in simply idles.
    ovix_init(nullptr);
    return 1;
}

XOVIX_EXPORT void XPluginStop(void) {
    unregister_controls();
    if (flight_loop_registered)
        XPLMUnregisterFlightLoopCallback(xovixCallback, nullptr);
    flight_loop_registered = false;
    // Shut down even when the tracker never came up: a server still starting would otherwise
    // run on, and the library stay loaded, after the plug-in is gone.
    ovix_shutdown();
    state() = view_state{};
    forget_setup_window();
    ovix_log("Ovix plugin stopped\n");
    ovix_loader::close_log();
}

XOVIX_EXPORT int XPluginEnable(void) { return 1; }

XOVIX_EXPORT void XPluginDisable(void) {}

XOVIX_EXPORT void XPluginReceiveMessage(XPLMPluginID inFromWho, int inMessage, void* inParam) {
    if (inFromWho != XPLM_PLUGIN_XPLANE || inMessage != XPLM_MSG_PLANE_LOADED)
        return;
    if (reinterpret_cast<intptr_t>(inParam) != XPLM_USER_AIRCRAFT)
        return;
    find_pilotview();
}
