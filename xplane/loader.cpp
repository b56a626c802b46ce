// Finding, opening and unloading libovix, and the wrappers that stand in for its functions.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <sys/stat.h>

#include "xplane/loader_internal.h"
#include "xplane/ovix_loader.h"

namespace {

using init_fun = int (*)(const char*);
using command_fun = int (*)();
using recenter_fun = void (*)();
using get_pose_fun = int (*)(float*, float*, float*, float*, float*, float*, uint32_t*);
using get_pose_full_fun = int (*)(pose_t*);
using get_state_fun = ovx_state_type (*)();

// The handle and the pointers below change together: ovix_init fills them and unload() resets
// them. The wrappers test only their own pointer, so none may stay set once the library is closed.
void* lib_handle = nullptr;
init_fun ovx_init_fun = nullptr;
command_fun ovx_shutdown_fun = nullptr;
command_fun ovx_suspend_fun = nullptr;
command_fun ovx_wakeup_fun = nullptr;
recenter_fun ovx_recenter_fun = nullptr;
get_pose_fun ovx_get_pose_fun = nullptr;
get_pose_full_fun ovx_get_pose_full_fun = nullptr;
get_state_fun ovx_get_tracking_state_fun = nullptr;

struct lib_fun_def {
    const char* name;
    void** place; // a function pointer's storage; dlsym answers data pointers
};

// Lets one table hold the addresses of pointers of different function types.
template <typename F> void** slot(F& f) { return reinterpret_cast<void**>(&f); }

// Every entry is required: one missing symbol makes ovix_init give the library up. A new function
// needs its pointer above and a row here, before the null row that ends the loops.
const lib_fun_def functions[] = {
    {"ovx_init", slot(ovx_init_fun)},
    {"ovx_shutdown", slot(ovx_shutdown_fun)},
    {"ovx_suspend", slot(ovx_suspend_fun)},
    {"ovx_wakeup", slot(ovx_wakeup_fun)},
    {"ovx_recenter", slot(ovx_recenter_fun)},
    {"ovx_get_pose", slot(ovx_get_pose_fun)},
    {"ovx_get_pose_full", slot(ovx_get_pose_full_fun)},
    {"ovx_get_tracking_state", slot(ovx_get_tracking_state_fun)},
    {nullptr, nullptr},
};

// Tried in this order. A library built for another word size fails in dlopen, and the search moves
// on to the next entry.
const char* const lib_locations[] = {
    "/Frameworks/libovix.0.dylib",
    "/lib/libovix.so.0",
    "/lib32/libovix.so.0",
    "/lib/i386-linux-gnu/libovix.so.0",
    "/lib/x86_64-linux-gnu/libovix.so.0",
};

const char* const no_library = "Couldn't load libovix, headtracking will not be available!\n";

// dlerror() gives null when no error is pending, which must not reach a %s. Reading the message
// also clears it, so call this once per failure.
const char* loader_error() {
    const char* e = dlerror();
    return e != nullptr ? e : "unknown error";
}

void clear_functions() {
    for (const lib_fun_def* f = functions; f->name != nullptr; ++f)
        *f->place = nullptr;
}

// The pointers go first, so that no wrapper can still lead into code that dlclose may unmap. With
// nothing loaded this only clears the table, so repeated calls do no harm.
void unload() {
    clear_functions();
    if (lib_handle != nullptr) {
        void* handle = lib_handle;
        lib_handle = nullptr;
        dlclose(handle);
    }
}

// OVIX_LIBS is a colon-separated list of library files, not directories; the first that opens
// wins. In "a.so::b.so" the search tries characters 0 to 3, skips the empty entry at 5, then tries
// the rest from 6.
void* load_from_env() {
    const char* env = std::getenv("OVIX_LIBS");
    if (env == nullptr)
        return nullptr;
    std::string paths = env;
    std::size_t start = 0;
    while (start <= paths.size()) {
        std::size_t end = paths.find(':', start);
        if (end == std::string::npos)
            end = paths.size();
        if (end > start) {
            if (void* h = ovix_loader::try_library(paths.substr(start, end - start)))
                return h;
        }
        start = end + 1;
    }
    return nullptr;
}

void* load_from_prefix() {
    std::optional<std::string> prefix = ovix_loader::get_prefix();
    if (!prefix)
        return nullptr;
    for (const char* location : lib_locations) {
        // The libraries are looked for beside the prefix directory, not in it: "/opt/ovix/bin"
        // leads to "/opt/ovix/bin/..//lib/libovix.so.0", where the doubled slash counts as one.
        if (void* h = ovix_loader::try_library(*prefix + "/../" + location))
            return h;
    }
    return nullptr;
}

// An installation keeps the plug-in in <top>/lib/xplane/ and libovix in <top>/lib/; the plug-in
// finds its own file (through the link a user put into the simulator's plug-in folder) and so
// the client library of the package it came with, whatever an old configuration's PREFIX says.
void* load_beside_plugin() {
    // The address of a function in this plug-in makes dladdr name the plug-in's own file, not the
    // simulator's.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&load_beside_plugin), &info) == 0 || info.dli_fname == nullptr)
        return nullptr;
    char real[PATH_MAX];
    if (realpath(info.dli_fname, real) == nullptr)
        return nullptr;
    std::string dir = real;
    // Leaves the directory: "/opt/ovix/lib/xplane/p.xpl" becomes "/opt/ovix/lib/xplane". A path
    // from realpath is absolute, so a slash is always found.
    dir.erase(dir.rfind('/'));
    const std::string plugin_dir = "/lib/xplane";
    // The length test must come first, since the unsigned subtraction would wrap for a shorter
    // path. A plug-in copied elsewhere stops here.
    if (dir.size() < plugin_dir.size() || dir.compare(dir.size() - plugin_dir.size(), plugin_dir.size(), plugin_dir) != 0)
        return nullptr;
    return ovix_loader::try_library(dir + "/../libovix.so.0");
}

// Stops at the first missing symbol with the earlier pointers already set; the caller must then
// call unload().
bool resolve_functions() {
    for (const lib_fun_def* f = functions; f->name != nullptr; ++f) {
        // Drops any older error, so that the message logged below belongs to this symbol.
        dlerror();
        *f->place = dlsym(lib_handle, f->name);
        if (*f->place == nullptr) {
            ovix_log("Couldn't load symbol '%s': %s\n", f->name, loader_error());
            return false;
        }
    }
    return true;
}

} // namespace

namespace ovix_loader {

// The first message has no line end; each outcome below completes it. The caller owns the returned
// handle and has to close it.
void* try_library(const std::string& path) {
    ovix_log("Trying to load '%s'... ", path.c_str());
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        ovix_log("Not found.\n");
        return nullptr;
    }
    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW);
    if (handle == nullptr) {
        ovix_log("Couldn't load library - %s!\n", loader_error());
        return nullptr;
    }
    ovix_log("Loaded OK.\n");
    return handle;
}

} // namespace ovix_loader

extern "C" {

// Searches OVIX_LIBS, then the configured prefix, then the plug-in's own installation. Returns -1
// when no usable library is found, otherwise the client's own result. The library stays loaded
// even if that result reports a failure, so a later call goes straight to ovx_init.
int ovix_init(const char* cust_section) {
    // Loaded already: opening it again would only stack up references that one shutdown can't
    // release.
    if (lib_handle != nullptr && ovx_init_fun != nullptr)
        return ovx_init_fun(cust_section);
    unload();
    void* handle = load_from_env();
    if (handle == nullptr)
        handle = load_from_prefix();
    if (handle == nullptr)
        handle = load_beside_plugin();
    if (handle == nullptr) {
        ovix_log("%s", no_library);
        return -1;
    }
    lib_handle = handle;
    if (!resolve_functions()) {
        ovix_log("Couldn't load libovix functions, headtracking will not be available!\n");
        // A library without the whole interface is unloaded: half a table would let some
        // wrappers call into a client that was never initialised.
        unload();
        return -1;
    }
    return ovx_init_fun(cust_section);
}

int ovix_shutdown(void) {
    if (ovx_shutdown_fun == nullptr)
        return -1;
    // The result is taken before unload() closes the library. Unloading follows whatever the
    // result is, and the next ovix_init searches again.
    int result = ovx_shutdown_fun();
    unload();
    return result;
}

int ovix_suspend(void) { return ovx_suspend_fun != nullptr ? ovx_suspend_fun() : -1; }

int ovix_wakeup(void) { return ovx_wakeup_fun != nullptr ? ovx_wakeup_fun() : -1; }

// The client's function returns nothing, so 0 says only that the request was passed on.
int ovix_recenter(void) {
    if (ovx_recenter_fun == nullptr)
        return -1;
    ovx_recenter_fun();
    return 0;
}

// Without a library all seven outputs are set to zero, so every pointer must be valid even when
// the call returns -1.
int ovix_get_pose(float* heading, float* pitch, float* roll, float* tx, float* ty, float* tz,
                  uint32_t* counter) {
    if (ovx_get_pose_fun != nullptr)
        return ovx_get_pose_fun(heading, pitch, roll, tx, ty, tz, counter);
    *heading = *pitch = *roll = *tx = *ty = *tz = 0.0f;
    *counter = 0;
    return -1;
}

int ovix_get_pose_full(pose_t* pose) {
    if (ovx_get_pose_full_fun != nullptr)
        return ovx_get_pose_full_fun(pose);
    std::memset(pose, 0, sizeof *pose);
    return -1;
}

// ERROR doubles as the answer when no library is loaded.
ovx_state_type ovix_get_tracking_state(void) {
    return ovx_get_tracking_state_fun != nullptr ? ovx_get_tracking_state_fun() : ERROR;
}

} // extern "C"
