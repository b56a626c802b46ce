#include "server/shared_record.h"

#include <unistd.h>

#include "common/utils/utils.h"

namespace ovx_server {

SharedRecord::~SharedRecord() { close(); }

bool SharedRecord::open(const std::string& path) {
    std::lock_guard<std::mutex> guard(mutex_);
    // The client created the file; opening it must never create one of our own.
    if (::access(path.c_str(), R_OK | W_OK) != 0) {
        ovx_int_log_message("Shared file '%s' is not there!\n", path.c_str());
        return false;
    }
    if (!ovx_int_mmap_file(path.c_str(), sizeof(ovx_comm), &map_)) {
        ovx_int_log_message("Can't map shared file '%s'!\n", path.c_str());
        return false;
    }
    return true;
}

void SharedRecord::close() {
    std::lock_guard<std::mutex> guard(mutex_);
    ovx_int_unmap_file(&map_);
}

} // namespace ovx_server
