// Shared by the axis modules: the process-wide lock over all axis settings, the lookup of an
// axis in a record and the values an axis has before any profile is read.
#pragma once

#include <mutex>

#include "core/axes/axis.h"

namespace ovx_axes_detail {

// Logs "axis: <what>: <value>!" and stops the program: a programming error.
[[noreturn]] void fail(const char* what, int value);

// Guards every field of every ovx_axes record except the change flag, which is atomic.
std::mutex& axes_mutex();

// Stops the program on an impossible axis id; active in every build type.
const axis_def& checked_axis(const ovx_axes& record, axis_t id);
axis_def& checked_axis(ovx_axes& record, axis_t id);

const char* axis_prefix(axis_t id);

// The settings of an axis before its profile is read. The prefix is left null.
axis_def before_values();

bool is_translation(axis_t id);

} // namespace ovx_axes_detail
