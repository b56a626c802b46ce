// The XPLM and XPWidgets functions as the simulator provides them to a loaded plug-in, backed by
// the simulated host. Misuse that the simulator would reject or mishandle is recorded in
// Host::errors so that tests can insist there is none.
#include <algorithm>
#include <cstdint>
#include <string>

#include "testing/xplane_host/xplane_host.h"

using ovx_xphost::Host;

namespace {

Host& host() { return Host::instance(); }

// Finds the widget by comparing the id with the address of each widget the host holds, so an id is
// not dereferenced before it has matched. An unknown id is recorded as an error and gives null,
// which callers must test for.
ovx_xphost::Widget* widget(void* id) {
    for (ovx_xphost::Widget& w : host().widgets)
        if (&w == id)
            return &w;
    host().error("unknown widget");
    return nullptr;
}

// A hot-key handle is the key's index plus one. Handle 1 means index 0, and a null handle wraps
// round to the largest size_t.
std::size_t hot_key_index(void* id) { return static_cast<std::size_t>(reinterpret_cast<uintptr_t>(id)) - 1; }

} // namespace

extern "C" {

XPLMHotKeyID XPLMRegisterHotKey(char virtual_key, int flags, const char* description,
                                XPLMHotKey_f callback, void* refcon) {
    auto& keys = host().hot_keys;
    keys.push_back({virtual_key, flags, description != nullptr ? description : "", callback, refcon, true});
    // The size after the push is the new index plus one, so the first key gets handle 1 and no key
    // gets a null handle.
    return reinterpret_cast<XPLMHotKeyID>(static_cast<uintptr_t>(keys.size()));
}

void XPLMUnregisterHotKey(XPLMHotKeyID hot_key) {
    auto& keys = host().hot_keys;
    std::size_t i = hot_key_index(hot_key);
    if (hot_key == nullptr || i >= keys.size() || !keys[i].registered) {
        host().error("unregistering an unknown hot key");
        return;
    }
    // The entry is only marked, not erased: erasing it would shift the later keys and make their
    // handles point at the wrong entries. The cleared flag also turns a second unregistering into
    // an error.
    keys[i].registered = false;
}

// Creating a name that already exists answers the existing command and leaves its first
// description in place.
XPLMCommandRef XPLMCreateCommand(const char* name, const char* description) {
    for (ovx_xphost::Command& c : host().commands)
        if (c.name == name)
            return &c;
    // The handle is the element's own address. A deque keeps its elements in place when it grows
    // at the end, so earlier handles stay valid.
    ovx_xphost::Command& c = host().commands.emplace_back();
    c.name = name;
    c.description = description != nullptr ? description : "";
    return &c;
}

void XPLMRegisterCommandHandler(XPLMCommandRef command, XPLMCommandCallback_f handler, int before,
                                void* refcon) {
    auto* c = static_cast<ovx_xphost::Command*>(command);
    // Duplicates are kept: registering the same handler twice needs two unregister calls.
    c->handlers.push_back({handler, before, refcon});
}

void XPLMUnregisterCommandHandler(XPLMCommandRef command, XPLMCommandCallback_f handler, int before,
                                  void* refcon) {
    auto* c = static_cast<ovx_xphost::Command*>(command);
    // Callback, before and refcon must all equal the registered values. Only the first match is
    // erased.
    auto it = std::find_if(c->handlers.begin(), c->handlers.end(), [&](const ovx_xphost::CommandHandler& h) {
        return h.callback == handler && h.before == before && h.refcon == refcon;
    });
    if (it == c->handlers.end()) {
        host().error("unregistering an unknown handler of " + c->name);
        return;
    }
    c->handlers.erase(it);
}

XPLMDataRef XPLMFindDataRef(const char* name) { return host().dataref(name); }

int XPLMGetDatai(XPLMDataRef ref) {
    ovx_xphost::Dataref* d = host().by_handle(ref);
    // The type must match exactly, as nothing is converted between int and float. The name is read
    // only when the handle resolved.
    if (d == nullptr || !d->is_int) {
        host().error(d == nullptr ? "XPLMGetDatai: bad handle" : "XPLMGetDatai on float " + d->name);
        return 0;
    }
    return d->i;
}

void XPLMSetDatai(XPLMDataRef ref, int value) {
    ovx_xphost::Dataref* d = host().by_handle(ref);
    // A refused write leaves both the value and the write count untouched.
    if (d == nullptr || !d->is_int || !d->writable) {
        host().error(d == nullptr ? "XPLMSetDatai: bad handle" : "XPLMSetDatai refused on " + d->name);
        return;
    }
    d->i = value;
    ++d->writes;
}

float XPLMGetDataf(XPLMDataRef ref) {
    ovx_xphost::Dataref* d = host().by_handle(ref);
    if (d == nullptr || d->is_int) {
        host().error(d == nullptr ? "XPLMGetDataf: bad handle" : "XPLMGetDataf on int " + d->name);
        return 0.0f;
    }
    return d->f;
}

void XPLMSetDataf(XPLMDataRef ref, float value) {
    ovx_xphost::Dataref* d = host().by_handle(ref);
    if (d == nullptr || d->is_int || !d->writable) {
        host().error(d == nullptr ? "XPLMSetDataf: bad handle" : "XPLMSetDataf refused on " + d->name);
        return;
    }
    d->f = value;
    // Counts every accepted set, even one that stores the value already there.
    ++d->writes;
}

void XPLMRegisterFlightLoopCallback(XPLMFlightLoop_f callback, float interval, void* refcon) {
    ovx_xphost::FlightLoop loop;
    loop.callback = callback;
    loop.refcon = refcon;
    loop.interval = interval;
    // The sign of the interval picks the unit of due. At frame 120, an interval of -3 gives frame
    // 123, while 0.5 gives 120 / 60 + 0.5 = 2.5 seconds. Zero takes the seconds branch and gives
    // the current time.
    loop.due = interval < 0 ? host().frame_counter - static_cast<double>(interval)
                            : host().frame_counter / 60.0 + interval;
    host().flight_loops.push_back(loop);
}

void XPLMUnregisterFlightLoopCallback(XPLMFlightLoop_f callback, void* refcon) {
    auto& loops = host().flight_loops;
    // The callback and refcon together identify a loop, so one function can be registered several
    // times with different refcons.
    auto it = std::find_if(loops.begin(), loops.end(), [&](const ovx_xphost::FlightLoop& l) {
        return l.callback == callback && l.refcon == refcon;
    });
    if (it == loops.end()) {
        host().error("unregistering an unknown flight loop");
        return;
    }
    loops.erase(it);
}

XPLMMenuID XPLMFindPluginsMenu(void) { return &host().plugins_menu; }

int XPLMAppendMenuItem(XPLMMenuID menu, const char* name, void* item_ref, int) {
    auto* m = static_cast<ovx_xphost::Menu*>(menu);
    m->items.push_back({name, item_ref, nullptr});
    // The answer is the new item's index, which XPLMCreateMenu takes as parent_item. The item must
    // therefore be appended before its submenu is created.
    return static_cast<int>(m->items.size()) - 1;
}

XPLMMenuID XPLMCreateMenu(const char* name, XPLMMenuID parent, int parent_item, XPLMMenuHandler_f handler,
                          void* menu_ref) {
    auto* p = static_cast<ovx_xphost::Menu*>(parent);
    ovx_xphost::Menu& m = host().menus.emplace_back();
    m.name = name;
    m.parent = p;
    m.parent_item = parent_item;
    m.handler = handler;
    m.menu_ref = menu_ref;
    // A null parent makes a menu that hangs below no item. With an index out of range the error is
    // recorded and the menu is still answered, but no item leads to it.
    if (p != nullptr) {
        if (parent_item < 0 || parent_item >= static_cast<int>(p->items.size()))
            host().error("XPLMCreateMenu: no such parent item");
        else
            p->items[static_cast<std::size_t>(parent_item)].submenu = &m;
    }
    return &m;
}

void XPLMGetVersions(int* sim_version, int* sdk_version, int* host_id) {
    *sim_version = 11550;
    *sdk_version = 400;
    *host_id = 1;
}

XPWidgetID XPCreateWidget(int left, int top, int right, int bottom, int visible, const char* descriptor,
                          int is_root, XPWidgetID container, XPWidgetClass widget_class) {
    // The widget's address serves as its id, which the deque keeps valid as more widgets are
    // added.
    ovx_xphost::Widget& w = host().widgets.emplace_back();
    w.left = left;
    w.top = top;
    w.right = right;
    w.bottom = bottom;
    w.visible = visible != 0;
    w.descriptor = descriptor != nullptr ? descriptor : "";
    w.is_root = is_root != 0;
    // A null container is accepted without an error. An unknown one is recorded by the lookup and
    // leaves the widget without a container.
    w.container = container != nullptr ? widget(container) : nullptr;
    w.widget_class = widget_class;
    return &w;
}

void XPShowWidget(XPWidgetID id) {
    if (ovx_xphost::Widget* w = widget(id))
        w->visible = true;
}

void XPHideWidget(XPWidgetID id) {
    if (ovx_xphost::Widget* w = widget(id))
        w->visible = false;
}

void XPAddWidgetCallback(XPWidgetID id, XPWidgetFunc_t callback) {
    if (ovx_xphost::Widget* w = widget(id))
        w->callbacks.insert(w->callbacks.begin(), callback); // the newest callback runs first
}

void XPSetWidgetProperty(XPWidgetID id, XPWidgetPropertyID property, intptr_t value) {
    // Setting a property again replaces its earlier value.
    if (ovx_xphost::Widget* w = widget(id))
        w->properties[property] = value;
}

} // extern "C"
