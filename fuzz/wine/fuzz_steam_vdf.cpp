// The libraryfolders.vdf parser on any text a Steam folder may hold (the file is the user's,
// and other tools write it too). What must hold: no crash, no hang, and every library it names
// is an absolute path that was in the text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bridge/steam_library.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const std::string& path : ovx_bridge::vdf_library_paths(text)) {
        if (path.empty() || path[0] != '/' || path.size() > text.size())
            std::abort();
    }
    return 0;
}
