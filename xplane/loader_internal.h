// Pieces of the loader that its tests reach directly; not part of the loader's interface.
#pragma once

#include <optional>
#include <string>

namespace ovix_loader {

// The installation prefix: the value of the first "PREFIX" line of the configuration file.
std::optional<std::string> get_prefix();

// Opens path with every symbol bound at once; null when it is missing or does not load.
void* try_library(const std::string& path);

// The loader's log file once it exists ("" before the first message or when writing to
// standard error).
std::string log_path();

// Closes the log file; the next message starts a new one. Called when the plug-in is unloaded
// so that no stream outlives the code that owns it.
void close_log();

} // namespace ovix_loader
