/*
 * Maps the file the client made, drops its name, and copies texts into and out of the report.
 * Every text goes through with_file(), which does nothing when no file is mapped or the file lock
 * fails, so reason() then returns an empty string.
 */
#include "server/shared_record.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "common/utils/utils.h"

namespace ovx_server {
namespace {

// Zeroes the whole tail, so the field is terminated and no part of a longer earlier text remains.
void put_text(char (&field)[OVX_REPORT_TEXT_SIZE], const std::string& text) {
    const size_t n = std::min(text.size(), sizeof field - 1);
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, sizeof field - n);
}

} // namespace

SharedRecord::~SharedRecord() { close(); }

bool SharedRecord::open(const std::string& path) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!ovx_int_mmap_existing_file(path.c_str(), sizeof(ovx_shared_file), &map_)) {
        ovx_int_log_message("Can't map shared file '%s' (it must exist, made by the client)!\n", path.c_str());
        return false;
    }
    // A failed unlink is only logged, as the mapping is already usable.
    if (unlink(path.c_str()) != 0)
        ovx_int_my_perror("unlink of the shared file");
    return true;
}

void SharedRecord::report_reason(const std::string& text) {
    with_file([&text](ovx_shared_file& f) { put_text(f.report.reason, text); });
}

std::string SharedRecord::reason() {
    std::string text;
    with_file([&text](ovx_shared_file& f) { text.assign(f.report.reason, strnlen(f.report.reason, sizeof f.report.reason)); });
    return text;
}

void SharedRecord::report_log_file(const std::string& path) {
    with_file([&path](ovx_shared_file& f) { put_text(f.report.log_file, path); });
}

void SharedRecord::close() {
    std::lock_guard<std::mutex> guard(mutex_);
    ovx_int_unmap_file(&map_);
}

} // namespace ovx_server
