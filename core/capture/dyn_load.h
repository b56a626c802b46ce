/* Opening a library of the installation by its short name and resolving a table of its symbols. */
#ifndef OVIX_CORE_CAPTURE_DYN_LOAD_H
#define OVIX_CORE_CAPTURE_DYN_LOAD_H

#include "common/export.h"
#include "core/capture/cal.h"

OVX_EXTERN_C_BEGIN

/* Opens <library directory>/<libname>.so.0 and stores the address of every symbol of the table
 * through its row's ref. Answers the handle, or null when the library cannot be opened or a
 * symbol is missing; then every ref of the table is null. */
OVX_API void* ovx_int_load_library(const char* libname, lib_fun_def_t* table);

/* Nulls every ref of the table, then closes the library; answers dlclose's result. */
OVX_API int ovx_int_unload_library(void* libhandle, lib_fun_def_t* table);

OVX_EXTERN_C_END

#endif
