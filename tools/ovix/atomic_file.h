// Writing a whole file so that readers see the old or the new contents, never a mix.
#pragma once

#include <string>

namespace ovix_cli {

// Creates missing parent directories (mode 0700), writes a temporary file beside path, syncs
// it and renames it over path. With exclusive, an existing path is left alone and the call
// fails. False with *error set on failure; nothing is left behind then.
bool write_file_atomically(const std::string& path, const std::string& text, bool exclusive,
                           std::string* error);

} // namespace ovix_cli
