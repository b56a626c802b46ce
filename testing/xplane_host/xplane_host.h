// A simulated X-Plane for plug-in tests: the library defines the XPLM and XPWidgets functions a
// plug-in calls, loads a plug-in as the simulator does, keeps datarefs, runs flight loops,
// presses hot keys, fires commands, sends messages, opens menu items, clicks widgets, and
// records what the plug-in did. One host per process (the functions it defines are global).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "xplane/xplm_api.h"

namespace ovx_xphost {

// The view datarefs add_view_datarefs makes: the pilot's head, which the plug-in drives.
namespace view {
constexpr const char* head_x = "sim/graphics/view/pilots_head_x";
constexpr const char* head_y = "sim/graphics/view/pilots_head_y";
constexpr const char* head_z = "sim/graphics/view/pilots_head_z";
constexpr const char* head_psi = "sim/graphics/view/pilots_head_psi";
constexpr const char* head_the = "sim/graphics/view/pilots_head_the";
constexpr const char* head_roll = "sim/graphics/view/field_of_view_roll_deg";
constexpr const char* view_type = "sim/graphics/view/view_type";
} // namespace view

struct Dataref {
    std::string name;
    bool is_int = false;
    bool writable = true;
    int i = 0;
    float f = 0.0f;
    int writes = 0; // successful sets by the plug-in
};

struct HotKey {
    char key = 0;
    int flags = 0;
    std::string description;
    XPLMHotKey_f callback = nullptr;
    void* refcon = nullptr;
    bool registered = true;
};

struct CommandHandler {
    XPLMCommandCallback_f callback = nullptr;
    int before = 0;
    void* refcon = nullptr;
};

struct Command {
    std::string name;
    std::string description;
    std::vector<CommandHandler> handlers;
};

struct FlightLoop {
    XPLMFlightLoop_f callback = nullptr;
    void* refcon = nullptr;
    float interval = 0.0f; // as last answered: < 0 frames, > 0 seconds, 0 stopped
    double due = 0.0;      // simulated time, or frame number for frame intervals
    int calls = 0;
};

struct Menu {
    std::string name;
    Menu* parent = nullptr;
    int parent_item = -1;
    XPLMMenuHandler_f handler = nullptr;
    void* menu_ref = nullptr;
    struct Item {
        std::string name;
        void* item_ref = nullptr;
        Menu* submenu = nullptr;
    };
    std::vector<Item> items;
};

struct Widget {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool visible = false;
    std::string descriptor;
    bool is_root = false;
    Widget* container = nullptr;
    int widget_class = 0;
    std::vector<XPWidgetFunc_t> callbacks;
    std::map<int, intptr_t> properties;
};

class Host {
  public:
    static Host& instance();

    // Forgets everything: datarefs, registrations, widgets, records. Unloads a loaded plug-in
    // (calling its stop first when it started).
    void reset();

    // The seven view datarefs of the simulator with plausible values (3-D cockpit view).
    void add_view_datarefs();
    // The seven datarefs of the PilotView plug-in, as present once it is installed.
    void add_pilotview_datarefs();
    Dataref& add_float(const std::string& name, float value, bool writable = true);
    Dataref& add_int(const std::string& name, int value, bool writable = true);
    void remove_dataref(const std::string& name);
    Dataref* dataref(const std::string& name);
    float getf(const std::string& name);
    int geti(const std::string& name);
    // Changes a value as the simulator does (not counted as a write by the plug-in).
    void setf(const std::string& name, float value);
    void seti(const std::string& name, int value);

    // dlopen()s the plug-in and calls XPluginStart, then XPluginEnable when it started.
    // Answers XPluginStart's result, or -1 when the file or an entry point is missing.
    int load(const std::string& path);
    // XPluginDisable and XPluginStop (when started), then dlclose().
    void unload();
    bool loaded() const { return handle_ != nullptr; }

    // One simulator frame of 1/60 s: every due flight-loop callback is called once.
    void run_frames(int n = 1);
    void send_message(int from, int message, void* param);
    // Calls every registered hot-key callback of key whose flags include flags.
    int press_key(char key, int flags = xplm_DownFlag);
    // Runs the command through its handlers in phase; answers false when a handler stopped it.
    bool fire_command(const std::string& name, int phase);
    // Begin, continue and end, as a key bound to the command does.
    void press_command(const std::string& name);
    // Opens menu > item below the plug-ins menu; false when there is no such item.
    bool choose_menu(const std::string& menu, const std::string& item);

    Widget* find_widget(const std::string& descriptor);
    std::vector<Widget*> widgets_of_class(int widget_class);
    // Sends the push-button message for the button up its container chain.
    bool click_button(const std::string& descriptor);
    // Sends the close-box message to a main window.
    bool click_close_box(Widget* window);

    // What the plug-in answered and registered.
    std::string name, signature, description;
    std::vector<HotKey> hot_keys;
    std::deque<Command> commands;
    std::vector<FlightLoop> flight_loops;
    std::deque<Widget> widgets;
    Menu plugins_menu;
    std::deque<Menu> menus;
    // Calls that a real simulator would reject or that would misbehave there (writes to read-only
    // datarefs, wrong types, unknown handles, unregistering what is not registered).
    std::vector<std::string> errors;
    int frame_counter = 0;

    // Called by the XPLM functions of this library.
    Dataref* by_handle(void* ref);
    void error(const std::string& what);

  private:
    Host() = default;
    std::deque<Dataref> datarefs_;
    void* handle_ = nullptr;
    bool started_ = false;
    double time_ = 0.0;
};

// Number of hot keys and command handlers still registered.
int registered_hot_keys();
int registered_command_handlers();

} // namespace ovx_xphost
