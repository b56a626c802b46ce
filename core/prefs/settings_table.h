/* Every setting ovix knows: its section kind, type, allowed range, unit, default and a one-line
 * description. One table serves `ovix config set` (refuse a value out of range), `ovix config
 * check` (report it), the loaders (clamp a value a file already holds, with a log line) and
 * the configuration window (limit its fields, label their units).
 *
 * Sections come in four kinds: Global; the device section named by Global "Input" (it holds
 * "Capture-device"); the model section named by Global "Model" (it holds "Model-type"); any
 * other section is a profile. A key is looked up by kind and exact name (case included, as
 * the store matches keys). Within the table a key name has one meaning and one range across
 * kinds, so ovx_int_setting_find_any can serve a loader that knows only the key.
 *
 * Values are the texts the file holds. Choices match ignoring case. Everything returned
 * points into static storage that lives as long as the process; the table never changes at
 * run time and may be read from any thread. */
#ifndef OVIX_CORE_PREFS_SETTINGS_TABLE_H
#define OVIX_CORE_PREFS_SETTINGS_TABLE_H

#include <stdbool.h>
#include <stddef.h>

#include "common/export.h"

OVX_EXTERN_C_BEGIN

typedef enum {
    OVX_SECTION_GLOBAL = 0,
    OVX_SECTION_DEVICE = 1,
    OVX_SECTION_MODEL = 2,
    OVX_SECTION_PROFILE = 3
} ovx_section_kind;

typedef enum {
    OVX_SETTING_INT = 0,    /* decimal integer in [min, max] */
    OVX_SETTING_REAL = 1,   /* finite real in [min, max] */
    OVX_SETTING_CHOICE = 2, /* one of the words in `choices` */
    OVX_SETTING_TEXT = 3,   /* any text the file can hold */
    OVX_SETTING_PATH = 4,   /* a file or directory name */
    OVX_SETTING_SIZE = 5,   /* "<width> x <height>" in pixels, each in [min, max] */
    OVX_SETTING_RATE = 6,   /* "<numerator>/<denominator>" frames per second, each in [min, max] */
    OVX_SETTING_LEDS = 7,   /* four characters 0 or 1, one per LED 1 to 4 */
    OVX_SETTING_BUTTON = 8  /* "<device name>:<key code>" (button_setting.h); empty: none */
} ovx_setting_type;

typedef struct {
    const char* key;
    ovx_section_kind section;
    ovx_setting_type type;
    double min; /* INT, REAL, SIZE, RATE: inclusive bounds; otherwise 0 */
    double max;
    const char* choices;       /* CHOICE: the words separated by '|', else NULL */
    const char* unit;          /* "degrees", "mm", "pixels", ...; "" when none */
    const char* default_value; /* as `ovix config init` writes it; NULL when there is none */
    const char* devices;       /* Capture-device values it applies to, '|' separated; NULL: all */
    const char* description;   /* one line, no final full stop */
} ovx_setting;

typedef enum {
    OVX_VALUE_OK = 0,      /* the value is valid as it stands */
    OVX_VALUE_CLAMPED = 1, /* a number out of range: the nearest bound is offered instead */
    OVX_VALUE_INVALID = 2  /* not of the setting's form at all */
} ovx_value_verdict;

/* The number of settings and the i-th of them, in the order a window would list them. */
OVX_API size_t ovx_int_setting_count(void);
OVX_API const ovx_setting* ovx_int_setting_at(size_t i);

/* The setting of that section kind and key; NULL when unknown. */
OVX_API const ovx_setting* ovx_int_setting_find(ovx_section_kind section, const char* key);
/* The setting of that key in any section kind; NULL when unknown. */
OVX_API const ovx_setting* ovx_int_setting_find_any(const char* key);

/* Checks value against the setting. CLAMPED and INVALID write a text to out (when out_size
 * is not 0, always NUL-terminated): for CLAMPED the bound to use instead, for INVALID nothing
 * but the empty string. */
OVX_API ovx_value_verdict ovx_int_setting_check(const ovx_setting* s, const char* value, char* out,
                                            size_t out_size);

/* What the setting accepts, for messages and field labels: "30..253", "0..1", "Yes or No",
 * "<width> x <height>, 1..4096 pixels each", "any text". Same output rules as above. */
OVX_API void ovx_int_setting_describe_range(const ovx_setting* s, char* out, size_t out_size);

/* Whether the setting applies to a device section whose Capture-device is device_type
 * (ignoring case); true for settings that are not limited to some devices. */
OVX_API bool ovx_int_setting_applies_to(const ovx_setting* s, const char* device_type);

OVX_EXTERN_C_END

#endif
