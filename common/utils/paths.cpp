// Well-known paths: the per-user configuration directory, the installation prefix from the
// configuration file, packaged data, user-overridable resources and the driver libraries.
#include <strings.h>

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "common/utils/utils.h"
#include "ovix/version.h"

namespace {

constexpr const char* pref_file = "ovix1.conf";
constexpr const char* config_dir = ".config/ovix";
constexpr const char* data_suffix = "/../share/ovix/";

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using OwnedString = std::unique_ptr<char, FreeDeleter>;
using OwnedFile = std::unique_ptr<FILE, FileCloser>;

// A newly allocated formatted string; the allocator never answers null.
__attribute__((format(printf, 1, 2))) char* new_string(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    const std::size_t size = n > 0 ? static_cast<std::size_t>(n) + 1 : 1;
    auto* s = static_cast<char*>(ovx_int_my_malloc(size));
    va_start(ap, format);
    std::vsnprintf(s, size, format, ap);
    va_end(ap);
    return s;
}

bool readable(const char* path) { return OwnedFile(std::fopen(path, "rb")) != nullptr; }

// The value of the first PREFIX entry that fits Key = "value"; the key is matched as a whole
// word ignoring case, so "PREFIX=..." written without a blank is one word and not the key.
OwnedString find_prefix(FILE* conf) {
    std::array<char, 2041> word{};
    std::array<char, 2040> rest{};
    std::array<char, 2040> value{};
    while (std::fscanf(conf, "%2040s", word.data()) == 1) {
        if (strcasecmp(word.data(), "PREFIX") != 0)
            continue;
        if (std::fgets(rest.data(), static_cast<int>(rest.size()), conf) == nullptr)
            break;
        if (std::sscanf(rest.data(), " = \"%2039[^\"\n]", value.data()) == 1)
            return OwnedString(ovx_int_my_strdup(value.data()));
    }
    return nullptr;
}

} // namespace

extern "C" {

char* ovx_int_get_default_file_name(const char* name) {
    const char* home = std::getenv("HOME");
    if (home == nullptr) {
        ovx_int_log_message("Please set HOME variable!\n");
        return nullptr;
    }
    return new_string("%s/%s/%s", home, config_dir, name != nullptr ? name : pref_file);
}

char* ovx_int_get_app_path(const char* suffix) {
    const OwnedString conf_name(ovx_int_get_default_file_name(nullptr));
    if (conf_name == nullptr)
        return nullptr;
    const OwnedFile conf(std::fopen(conf_name.get(), "r"));
    if (conf == nullptr) {
        ovx_int_log_message("Can't open file '%s'!\n", conf_name.get());
        return nullptr;
    }
    const OwnedString prefix = find_prefix(conf.get());
    if (prefix == nullptr) {
        ovx_int_log_message("Couldn't find prefix!\n");
        return nullptr;
    }
    return new_string("%s%s", prefix.get(), suffix != nullptr ? suffix : "");
}

char* ovx_int_get_data_path(const char* data) {
    const OwnedString dir(ovx_int_get_app_path(data_suffix));
    if (dir == nullptr)
        return nullptr;
    return new_string("%s%s", dir.get(), data);
}

char* ovx_int_get_data_path_prefix(const char* data, const char* prefix) {
    return new_string("%s%s%s", prefix, data_suffix, data);
}

char* ovx_int_get_resource_path(const char* section, const char* rsrc) {
    const OwnedString relative(new_string("/%s/%s", section, rsrc));
    OwnedString user_copy(ovx_int_get_default_file_name(relative.get()));
    if (user_copy != nullptr && readable(user_copy.get()))
        return user_copy.release();
    OwnedString packaged(ovx_int_get_data_path(rsrc));
    if (packaged != nullptr && readable(packaged.get()))
        return packaged.release();
    return nullptr;
}

// OVIX_LIB_DIR, when set and non-empty, replaces the installation's driver directory: the build
// tree, the tests and installations under another prefix run this way.
char* ovx_int_get_lib_path(const char* libname) {
    const char* env_dir = std::getenv("OVIX_LIB_DIR");
    std::string_view dir = (env_dir != nullptr && *env_dir != '\0') ? env_dir : OVIX_LIB_DIR_DEFAULT;
    while (!dir.empty() && dir.back() == '/')
        dir.remove_suffix(1);
    return new_string("%.*s/%s.so.0", static_cast<int>(dir.size()), dir.data(), libname);
}

} // extern "C"
