/* Per-process log, debug switches, well-known paths, allocation that never fails, sleep. */
#ifndef OVIX_COMMON_UTILS_UTILS_H
#define OVIX_COMMON_UTILS_UTILS_H

#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "common/export.h"

OVX_EXTERN_C_BEGIN

typedef enum { DBG_CHECK = 0, DBG_ON = 1, DBG_OFF = 2 } dbg_flag_type;

/* Log slots "ovix00.log" .. "ovix15.log" in the per-user run-time directory. The first
 * OVX_LOG_SLOTS_REUSED are taken in turn (a missing one first, else the oldest free one); the
 * others only while those are all held by running processes, so every process has a log. One
 * process has one log, whichever copy of the logger (libovx's, libovix's) writes first; the
 * others in that process write into the same file. A log is trimmed while it runs once it grows
 * past about 1 MiB: its first 64 KiB (the start) and its latest 256 KiB stay. */
enum { OVX_LOG_SLOTS_REUSED = 5, OVX_LOG_SLOTS = 16 };

OVX_COMMON_API void ovx_int_log_message(const char* format, ...)
    __attribute__((format(printf, 1, 2)));
OVX_COMMON_API void ovx_int_valog_message(const char* format, va_list ap)
    __attribute__((format(printf, 1, 0)));
OVX_COMMON_API void ovx_int_my_perror(const char* label);
OVX_COMMON_API const char* ovx_int_get_logfile_name(void);

OVX_COMMON_API dbg_flag_type ovx_int_get_dbg_flag(int flag);
OVX_COMMON_API void ovx_int_usleep(uint32_t usec);

OVX_COMMON_API void* ovx_int_my_malloc(size_t size);
OVX_COMMON_API char* ovx_int_my_strdup(const char* s);
OVX_COMMON_API char* ovx_int_my_strcat(const char* s1, const char* s2);
OVX_COMMON_API void ovx_int_strlower(char* s);

OVX_COMMON_API char* ovx_int_get_default_file_name(const char* name);
OVX_COMMON_API char* ovx_int_get_app_path(const char* suffix);
OVX_COMMON_API char* ovx_int_get_data_path(const char* data);
OVX_COMMON_API char* ovx_int_get_data_path_prefix(const char* data, const char* prefix);
OVX_COMMON_API char* ovx_int_get_resource_path(const char* section, const char* rsrc);
OVX_COMMON_API char* ovx_int_get_lib_path(const char* libname);
/* The top of the installation (or build tree) holding this code: the directory above the lib/
 * or bin/ that holds the library or program. Null when it does not lie in such a directory. */
OVX_COMMON_API char* ovx_int_get_install_dir(void);
/* The tracking server to start: OVIX_SERVER_PATH when set and not empty, else
 * PREFIX/ovx_server1 when the configuration's PREFIX holds it, else bin/ovx_server1 of the
 * installation holding this code. Null (logged) when none is there. */
OVX_COMMON_API char* ovx_int_get_server_path(void);
/* The per-user run-time directory, $XDG_RUNTIME_DIR/ovix or else /tmp/ovix-<uid>, created with
 * mode 0700 when missing. False (buf empty) when it is not a directory of this user closed to
 * everybody else (a link, another owner, a wider mode) or does not fit into size bytes. */
OVX_COMMON_API bool ovx_int_get_runtime_dir(char* buf, size_t size);

/* The logger's own steps; exported, but nothing else calls them. */
OVX_COMMON_API bool ovx_int_test_file(const char* fname, time_t* ts);
OVX_COMMON_API bool ovx_int_set_logfile(char* fname);
OVX_COMMON_API bool ovx_int_open_logfile(void);

OVX_EXTERN_C_END

#endif
