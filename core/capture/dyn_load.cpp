/*
 * Turns a short library name into an open handle plus a table of function addresses, and undoes
 * both on unload. When either call returns, the table is fully resolved or all null. Nothing here
 * locks, so threads sharing a table must serialise these calls with their own reads of it.
 */
#include "core/capture/dyn_load.h"

#include <dlfcn.h>

#include <cstdlib>

#include "common/utils/check.h"
#include "common/utils/utils.h"

namespace {

void clear_table(lib_fun_def_t* table) {
    for (lib_fun_def_t* row = table; row->name != nullptr; ++row)
        *row->ref = nullptr;
}

} // namespace

extern "C" {

void* ovx_int_load_library(const char* libname, lib_fun_def_t* table) {
    OVX_CHECK("dyn_load", libname != nullptr && table != nullptr);

    // Whatever fails, the caller must not find a stale address in its table.
    clear_table(table);
    char* full_name = ovx_int_get_lib_path(libname);
    if (full_name == nullptr) {
        ovx_int_log_message("Couldn't get full name for library %s\n", libname);
        return nullptr;
    }
    // RTLD_NOW makes unresolved functions fail here, not at their first call during a run.
    void* handle = dlopen(full_name, RTLD_NOW);
    if (handle == nullptr) {
        const char* err = dlerror();
        ovx_int_log_message("Couldn't load library '%s' - %s!\n", full_name,
                            err != nullptr ? err : "unknown error");
        free(full_name);
        return nullptr;
    }
    free(full_name);
    // Drops any older error, so the check after the first dlsym sees only that lookup's result.
    dlerror();

    for (lib_fun_def_t* row = table; row->name != nullptr; ++row) {
        void* address = dlsym(handle, row->name);
        const char* err = dlerror();
        if (err != nullptr || address == nullptr) {
            // A symbol with a null address cannot be called either; treat it as missing.
            if (err != nullptr)
                ovx_int_log_message("Error loding functions: %s\n", err);
            else
                ovx_int_log_message("Error loding functions: %s has a null address\n", row->name);
            // Earlier rows are already filled: if the third lookup fails, two addresses would
            // dangle after dlclose.
            clear_table(table);
            dlclose(handle);
            return nullptr;
        }
        *row->ref = address;
    }
    return handle;
}

int ovx_int_unload_library(void* libhandle, lib_fun_def_t* table) {
    OVX_CHECK("dyn_load", table != nullptr);
    clear_table(table);
    if (libhandle == nullptr)
        return -1;
    return dlclose(libhandle);
}

} // extern "C"
