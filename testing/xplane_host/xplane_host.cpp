/*
 * Plays the simulator for a plug-in under test: it loads the library, calls its entry points and
 * then drives it by frames, keys, commands, menus and widget clicks. What the plug-in registers is
 * kept in the lists of the single Host object, and these calls walk those lists to reach its
 * callbacks. Time passes only in run_frames, so a test decides exactly when flight loops run. A
 * test normally calls reset, adds datarefs, loads the plug-in, triggers events and reads the lists
 * and errors afterwards.
 */
#include "testing/xplane_host/xplane_host.h"

#include <algorithm>
#include <dlfcn.h>

namespace ovx_xphost {
namespace {

constexpr double frame_seconds = 1.0 / 60.0;

using start_fun = int (*)(char*, char*, char*);
using void_fun = void (*)();
using enable_fun = int (*)();
using message_fun = void (*)(int, int, void*);

// Answers null when the library lacks the name. The cast checks nothing, so F has to match the
// real signature.
template <typename F> F entry(void* handle, const char* name) {
    return reinterpret_cast<F>(dlsym(handle, name));
}

} // namespace

Host& Host::instance() {
    static Host host;
    return host;
}

// The plug-in is unloaded first, while its datarefs, menus and loops still exist, because its
// disable and stop functions may use them. Errors noted during that unload are cleared along with
// the rest.
void Host::reset() {
    if (handle_ != nullptr)
        unload();
    name.clear();
    signature.clear();
    description.clear();
    hot_keys.clear();
    commands.clear();
    flight_loops.clear();
    widgets.clear();
    plugins_menu = Menu{};
    plugins_menu.name = "Plugins";
    menus.clear();
    errors.clear();
    datarefs_.clear();
    frame_counter = 0;
    time_ = 0.0;
}

void Host::add_view_datarefs() {
    add_float(view::head_x, -0.35f);
    add_float(view::head_y, 1.25f);
    add_float(view::head_z, -2.8f);
    add_float(view::head_psi, 0.0f);
    add_float(view::head_the, -5.0f);
    add_float(view::head_roll, 0.0f);
    add_int(view::view_type, 1026, false);
}

void Host::add_pilotview_datarefs() {
    add_int("tarnwick/pilotview/external_enabled", 0);
    for (const char* axis : {"x", "y", "z", "pitch", "heading", "roll"})
        add_float(std::string("tarnwick/pilotview/external_") + axis, 0.0f);
}

// Replaces a dataref of the same name. Appending to a deque leaves references to its elements
// valid, but erasing the old entry may not, so handles taken earlier must not be used after a
// replacement.
Dataref& Host::add_float(const std::string& ref_name, float value, bool writable) {
    remove_dataref(ref_name);
    Dataref& d = datarefs_.emplace_back();
    d.name = ref_name;
    d.f = value;
    d.writable = writable;
    return d;
}

Dataref& Host::add_int(const std::string& ref_name, int value, bool writable) {
    remove_dataref(ref_name);
    Dataref& d = datarefs_.emplace_back();
    d.name = ref_name;
    d.is_int = true;
    d.i = value;
    d.writable = writable;
    return d;
}

void Host::remove_dataref(const std::string& ref_name) {
    // Handles point into the deque: tests remove datarefs only before the plug-in looks them up.
    auto it = std::find_if(datarefs_.begin(), datarefs_.end(),
                           [&](const Dataref& d) { return d.name == ref_name; });
    if (it != datarefs_.end())
        datarefs_.erase(it);
}

Dataref* Host::dataref(const std::string& ref_name) {
    for (Dataref& d : datarefs_)
        if (d.name == ref_name)
            return &d;
    return nullptr;
}

// Compares addresses without following ref, so a null or foreign handle simply answers null.
Dataref* Host::by_handle(void* ref) {
    for (Dataref& d : datarefs_)
        if (&d == ref)
            return &d;
    return nullptr;
}

// Reads the float field as it stands: an integer dataref is not converted, and an unknown name
// gives 0 just like a real zero.
float Host::getf(const std::string& ref_name) {
    Dataref* d = dataref(ref_name);
    return d != nullptr ? d->f : 0.0f;
}

int Host::geti(const std::string& ref_name) {
    Dataref* d = dataref(ref_name);
    return d != nullptr ? d->i : 0;
}

// Ignores the writable flag, so a test can change values that are marked read-only. An unknown
// name is skipped without an error.
void Host::setf(const std::string& ref_name, float value) {
    if (Dataref* d = dataref(ref_name))
        d->f = value;
}

void Host::seti(const std::string& ref_name, int value) {
    if (Dataref* d = dataref(ref_name))
        d->i = value;
}

void Host::error(const std::string& what) { errors.push_back(what); }

// Answers -1 when the library cannot be opened or is incomplete, otherwise what XPluginStart
// answered, where 1 means started.
int Host::load(const std::string& path) {
    if (handle_ != nullptr)
        unload();
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* e = dlerror();
        error(std::string("dlopen: ") + (e != nullptr ? e : "?"));
        return -1;
    }
    // All five entry points are looked up before the first is called, so an incomplete plug-in
    // never gets to run its start function.
    auto start = entry<start_fun>(handle_, "XPluginStart");
    bool complete = start != nullptr && entry<void_fun>(handle_, "XPluginStop") != nullptr &&
                    entry<enable_fun>(handle_, "XPluginEnable") != nullptr &&
                    entry<void_fun>(handle_, "XPluginDisable") != nullptr &&
                    entry<message_fun>(handle_, "XPluginReceiveMessage") != nullptr;
    if (!complete) {
        error("plug-in lacks an entry point");
        dlclose(handle_);
        handle_ = nullptr;
        return -1;
    }
    // The simulator hands out buffers of 256 bytes.
    char out_name[256] = {}, out_sig[256] = {}, out_desc[256] = {};
    // started_ is still false during this call, so send_message delivers nothing until the start
    // has succeeded.
    int result = start(out_name, out_sig, out_desc);
    name = out_name;
    signature = out_sig;
    description = out_desc;
    if (result != 1) {
        // A refused plug-in is dropped without its stop being called.
        dlclose(handle_);
        handle_ = nullptr;
        return result;
    }
    // Set before enabling: a plug-in that fails to enable stays loaded with an error noted, and
    // unload still calls its disable and stop.
    started_ = true;
    if (entry<enable_fun>(handle_, "XPluginEnable")() != 1)
        error("XPluginEnable did not answer 1");
    return result;
}

void Host::unload() {
    if (handle_ == nullptr)
        return;
    // Disable comes before stop, and dlclose comes last because it may unmap the code both of them
    // run in.
    if (started_) {
        entry<void_fun>(handle_, "XPluginDisable")();
        entry<void_fun>(handle_, "XPluginStop")();
    }
    started_ = false;
    dlclose(handle_);
    handle_ = nullptr;
}

// Advances the clock by 1/60 second a frame and calls each loop that is due. A negative interval
// counts frames, a positive one seconds, and a loop with interval 0 is not called.
void Host::run_frames(int n) {
    for (int k = 0; k < n; ++k) {
        ++frame_counter;
        time_ += frame_seconds;
        // Callbacks may register or unregister others: walk by index and look again each time.
        for (std::size_t i = 0; i < flight_loops.size(); ++i) {
            FlightLoop& loop = flight_loops[i];
            // The small margin makes up for rounding in the summed time, which could otherwise
            // delay a loop by a frame.
            bool due = (loop.interval < 0 && frame_counter >= loop.due) ||
                       (loop.interval > 0 && time_ + 1e-9 >= loop.due);
            if (!due)
                continue;
            // Copied out because the callback may change the list and leave the reference loop
            // dangling.
            XPLMFlightLoop_f cb = loop.callback;
            void* refcon = loop.refcon;
            ++loop.calls;
            float next = cb(static_cast<float>(frame_seconds), static_cast<float>(frame_seconds),
                            frame_counter, refcon);
            // If the slot is gone or holds another callback, the answer has no loop to go to and
            // is dropped.
            if (i >= flight_loops.size() || flight_loops[i].callback != cb)
                continue;
            FlightLoop& again = flight_loops[i];
            again.interval = next;
            // An answer of -1 in frame 10 makes the loop due in frame 11, and 0.5 makes it due
            // half a second from now.
            again.due = next < 0 ? frame_counter - static_cast<double>(next) : time_ + next;
        }
    }
}

void Host::send_message(int from, int message, void* param) {
    if (handle_ == nullptr || !started_)
        return;
    entry<message_fun>(handle_, "XPluginReceiveMessage")(from, message, param);
}

// One shared bit in flags is enough for a match, so flags of 0 match nothing. Answers how many
// callbacks ran.
int Host::press_key(char key, int flags) {
    int called = 0;
    for (std::size_t i = 0; i < hot_keys.size(); ++i) {
        // A copy, since the callback may register or unregister keys while it runs.
        HotKey hk = hot_keys[i];
        if (hk.registered && hk.key == key && (hk.flags & flags) != 0) {
            hk.callback(hk.refcon);
            ++called;
        }
    }
    return called;
}

bool Host::fire_command(const std::string& command_name, int phase) {
    for (Command& c : commands) {
        if (c.name != command_name)
            continue;
        // Handlers registered to run before the simulator's own come first.
        std::vector<CommandHandler> order;
        // Collects copies in calling order first, so a handler may unregister itself or others
        // without upsetting the loop below. One removed that way is still called in this phase.
        for (int before : {1, 0})
            for (const CommandHandler& h : c.handlers)
                if (h.before == before)
                    order.push_back(h);
        // A handler answering 0 has consumed the command: the rest are not called and the result
        // is false. An unknown command is false too, but also notes an error.
        for (const CommandHandler& h : order)
            if (h.callback(&c, phase, h.refcon) == 0)
                return false;
        return true;
    }
    error("no command " + command_name);
    return false;
}

// The three phases are sent whatever the handlers answer, so one that consumes the begin still
// gets the end.
void Host::press_command(const std::string& command_name) {
    fire_command(command_name, xplm_CommandBegin);
    fire_command(command_name, xplm_CommandContinue);
    fire_command(command_name, xplm_CommandEnd);
}

// Looks for the item in each submenu of that name and calls only the first match. Items without a
// submenu, and submenus without a handler, cannot be chosen.
bool Host::choose_menu(const std::string& menu_name, const std::string& item_name) {
    for (const Menu::Item& top : plugins_menu.items) {
        if (top.name != menu_name || top.submenu == nullptr)
            continue;
        Menu* sub = top.submenu;
        for (const Menu::Item& item : sub->items) {
            if (item.name == item_name && sub->handler != nullptr) {
                sub->handler(sub->menu_ref, item.item_ref);
                return true;
            }
        }
    }
    return false;
}

Widget* Host::find_widget(const std::string& descriptor) {
    for (Widget& w : widgets)
        if (w.descriptor == descriptor)
            return &w;
    return nullptr;
}

std::vector<Widget*> Host::widgets_of_class(int widget_class) {
    std::vector<Widget*> found;
    for (Widget& w : widgets)
        if (w.widget_class == widget_class)
            found.push_back(&w);
    return found;
}

namespace {

// A widget message goes to the widget's callbacks, then up its container chain, until one
// handles it.
bool dispatch(Widget* w, int message, intptr_t param1) {
    // Each callback gets the widget it belongs to, not the one clicked. A container's callback
    // therefore has to tell from param1 where the message began.
    for (Widget* at = w; at != nullptr; at = at->container)
        for (XPWidgetFunc_t cb : at->callbacks)
            if (cb(message, at, param1, 0) != 0)
                return true;
    return false;
}

} // namespace

// Only the first button with this text is clicked; other widgets with the same text are passed
// over. False means there is no such button or nobody handled the press.
bool Host::click_button(const std::string& descriptor) {
    for (Widget& w : widgets)
        if (w.descriptor == descriptor && w.widget_class == xpWidgetClass_Button)
            return dispatch(&w, xpMsg_PushButtonPressed, reinterpret_cast<intptr_t>(&w));
    return false;
}

bool Host::click_close_box(Widget* window) {
    if (window == nullptr || window->properties[xpProperty_MainWindowHasCloseBoxes] == 0)
        return false; // no close box to click
    return dispatch(window, xpMessage_CloseButtonPushed, reinterpret_cast<intptr_t>(window));
}

// Entries can stay in the list with their flag off, so its size alone would not tell how many keys
// are still held.
int registered_hot_keys() {
    const auto& keys = Host::instance().hot_keys;
    return static_cast<int>(std::count_if(keys.begin(), keys.end(), [](const HotKey& k) { return k.registered; }));
}

// Counts registrations, not commands: one command with two handlers and another with one give 3.
int registered_command_handlers() {
    int n = 0;
    for (const Command& c : Host::instance().commands)
        n += static_cast<int>(c.handlers.size());
    return n;
}

} // namespace ovx_xphost
