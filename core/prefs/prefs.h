/* The preferences store: the sections of <HOME>/.config/ovix/ovix1.conf in memory. Every
 * string passed in is copied; every string returned is new and released with free().
 *
 * File form: a section starts with a line [Name]; an entry is Key = "value"; blank lines and
 * lines starting with '#' or ';' are comments. A line that fits none of these is logged with
 * the file name and its line number and skipped (but kept in the file).
 *
 * Names: section names and keys are matched exactly as written, case included; so are the
 * values compared by ovx_int_find_section. Callers that want to ignore case in a value compare
 * it themselves. Values may hold any character but a double quote, a line end and, when set,
 * a control character other than a tab (ESC, ...: it would act on the terminal that shows
 * it); a setter given such a value (or an invalid name, or a name holding a control
 * character) answers false, logs why and writes nothing. ovx_int_prefs_value_problem answers
 * why a value would be refused, in words that follow "it holds ...", NULL when it would not.
 *
 * ovx_int_read_prefs(file, force_read): file names the configuration file, null meaning the
 * default one (ovx_int_get_default_file_name(NULL)). The file is read when nothing is loaded
 * yet, when it differs from the loaded one, or when force_read is true; otherwise the call
 * answers true at once. A file that cannot be read answers false with a log line naming the
 * path, and the store keeps what it held before. Any other operation on a store that was never
 * loaded (or was freed) first loads the default file.
 *
 * Writing: every change reaches the file before the setter returns (a crash loses nothing).
 * Each write takes the lock file "<file>.lock", re-reads the file so that changes made by
 * another process are kept, applies the change and replaces the file atomically; the
 * configuration directory is created when missing. On any failure the old file stays intact,
 * the store keeps the old value and the setter answers false. Setting a value that is already
 * stored writes nothing.
 *
 * ovx_int_change_key with a null value clears the entry: its line is removed.
 * ovx_int_change_key_int writes "%d"; ovx_int_change_key_flt the shortest text that reads back
 * to the same float. ovx_int_get_key_int and ovx_int_get_key_flt accept only a text that is
 * entirely a number (blanks around it aside; reals must be finite) and answer false otherwise.
 * ovx_int_find_section names the first matching section in file order.
 * ovx_int_add_unique_section(base) creates the empty section base1, base2, ... with the
 * smallest number not in use and answers its name. ovx_int_add_profile(title) does the same
 * for "Profile" with its Title in one write, refusing (NULL, nothing written) a title that
 * ovx_int_prefs_title_problem objects to: one that is empty or blank, or a refused value.
 *
 * ovx_int_change_keys sets several keys of one section with a single write.
 *
 * ovx_int_prefs_sections answers the names of the loaded file's sections in file order, and
 * ovx_int_prefs_keys those of a section's keys, each followed by a line end (names hold none);
 * NULL when there are none.
 *
 * Reading opens only regular files of at most 1 MiB and never blocks on a FIFO. Entries
 * written without quotes (Key = value) are read too. What parsing had to guess (repeated keys
 * or sections, text after a header, unreadable lines) is logged with file and line and kept:
 * ovx_int_prefs_warnings answers those of the loaded file, one "file:line: text" per line,
 * NULL when there are none. ovx_int_review_prefs answers those and, in the same form, every
 * entry that does not fit the settings table (unknown sections and keys, values of the wrong
 * form or out of range, keys the device does not use) and Global's references to missing
 * sections. ovx_int_prefs_section_kind answers a section's ovx_section_kind (settings_table.h),
 * -1 for a missing section or one of no known kind. The loaders read numbers with ovx_int_get_checked_key_int/_flt:
 * like the plain getters, but a number outside the known range of its key (settings_table.h)
 * is answered at the nearest bound, with a log line naming file and line; the file keeps it.
 *
 * A write replaces the file, or the target of a symbolic link only when that is a regular file
 * of the effective user that group and others cannot write; otherwise nothing is written.
 * ovx_int_prefs_last_error answers why the last read or write failed (NULL if none did);
 * ovx_int_prefs_write_file replaces any file under the same rules and answers NULL, or why it
 * did not. ovx_int_prefs_backup copies a file to "<path>.bak" the same way.
 *
 * All operations are serialised by one process-wide lock. */
#ifndef OVIX_CORE_PREFS_PREFS_H
#define OVIX_CORE_PREFS_PREFS_H

#include <stdbool.h>
#include <stddef.h>

#include "common/export.h"

OVX_EXTERN_C_BEGIN

OVX_API bool ovx_int_read_prefs(const char* file, bool force_read);
OVX_API void ovx_int_free_prefs(void);
OVX_API char* ovx_int_get_key(const char* section_name, const char* key_name);
OVX_API bool ovx_int_get_key_int(const char* section_name, const char* key_name, int* val);
OVX_API bool ovx_int_get_key_flt(const char* section_name, const char* key_name, float* val);
OVX_API bool ovx_int_get_checked_key_int(const char* section_name, const char* key_name,
                                         int* val);
OVX_API bool ovx_int_get_checked_key_flt(const char* section_name, const char* key_name,
                                         float* val);
OVX_API bool ovx_int_change_key(const char* section_name, const char* key_name,
                                const char* new_value);
OVX_API bool ovx_int_change_key_int(const char* section_name, const char* key_name, int new_value);
OVX_API bool ovx_int_change_key_flt(const char* section_name, const char* key_name,
                                    float new_value);
OVX_API bool ovx_int_change_keys(const char* section_name, const char* const* keys,
                                 const char* const* values, size_t count);
OVX_API char* ovx_int_prefs_last_error(void);
OVX_API char* ovx_int_prefs_warnings(void);
OVX_API char* ovx_int_review_prefs(void);
OVX_API int ovx_int_prefs_section_kind(const char* section_name);
OVX_API char* ovx_int_prefs_write_file(const char* path, const char* text);
OVX_API char* ovx_int_prefs_backup(const char* path);
OVX_API char* ovx_int_find_section(const char* key, const char* value);
OVX_API char* ovx_int_add_unique_section(const char* name);
OVX_API char* ovx_int_add_profile(const char* title);
OVX_API const char* ovx_int_prefs_value_problem(const char* value);
OVX_API const char* ovx_int_prefs_title_problem(const char* title);
OVX_API char* ovx_int_prefs_sections(void);
OVX_API char* ovx_int_prefs_keys(const char* section_name);

OVX_EXTERN_C_END

#endif
