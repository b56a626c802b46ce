// Well-known paths: the per-user configuration directory, the installation prefix from the
// configuration file, packaged data, user-overridable resources and the driver libraries.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <limits.h>
#include <strings.h>
#include <unistd.h>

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

// The configuration is read inside applications too: a FIFO must not block them nor a device
// file feed them forever, so only a regular file of a sane size is opened.
constexpr off_t config_size_limit = 1 << 20;

OwnedFile open_config(const char* path) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > config_size_limit) {
        close(fd);
        ovx_int_log_message("'%s' is not a regular file of at most 1 MiB, not read!\n", path);
        return nullptr;
    }
    OwnedFile f(fdopen(fd, "r"));
    if (f == nullptr)
        close(fd);
    return f;
}

bool readable(const char* path) { return OwnedFile(std::fopen(path, "rbe")) != nullptr; }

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

// PREFIX of the user's configuration, quietly null when there is none.
char* find_configured_prefix() {
    const char* home = std::getenv("HOME");
    if (home == nullptr)
        return nullptr;
    const OwnedString conf_name(new_string("%s/%s/%s", home, config_dir, pref_file));
    const OwnedFile conf(open_config(conf_name.get()));
    if (conf == nullptr)
        return nullptr;
    return find_prefix(conf.get()).release();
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
    const OwnedFile conf(open_config(conf_name.get()));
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
    // A PREFIX left from an older version names a directory an upgrade removed: the data of
    // the installation holding this code are the same files.
    const OwnedString top(ovx_int_get_install_dir());
    OwnedString installed(top != nullptr ? new_string("%s/share/ovix/%s", top.get(), rsrc) : nullptr);
    if (installed != nullptr && readable(installed.get()))
        return installed.release();
    return nullptr;
}

// The library or program holding this copy of the code lies in <top>/lib (libovx, libovix) or
// <top>/bin; installed packages and build trees share that shape.
char* ovx_int_get_install_dir(void) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ovx_int_get_install_dir), &info) == 0 || info.dli_fname == nullptr)
        return nullptr;
    std::array<char, PATH_MAX> real{};
    if (realpath(info.dli_fname, real.data()) == nullptr)
        return nullptr;
    std::string_view path = real.data();
    for (int up = 0; up < 2; ++up) {
        const auto slash = path.rfind('/');
        if (slash == std::string_view::npos)
            return nullptr;
        if (up == 1) {
            const std::string_view last = path.substr(slash + 1);
            if (last != "lib" && last != "bin")
                return nullptr;
        }
        path = path.substr(0, slash);
    }
    return new_string("%.*s", static_cast<int>(path.size()), path.data());
}

// The installation this code belongs to comes first, so an upgrade that moves the package
// keeps working; OVIX_LIB_DIR, when set and non-empty, replaces it: the tests run this way.
char* ovx_int_get_lib_path(const char* libname) {
    const char* env_dir = std::getenv("OVIX_LIB_DIR");
    const OwnedString top(ovx_int_get_install_dir());
    const OwnedString own_dir(top != nullptr ? new_string("%s/lib/ovix", top.get()) : nullptr);
    std::string_view dir = OVIX_LIB_DIR_DEFAULT;
    if (env_dir != nullptr && *env_dir != '\0')
        dir = env_dir;
    else if (own_dir != nullptr && access(own_dir.get(), X_OK) == 0)
        dir = own_dir.get();
    while (!dir.empty() && dir.back() == '/')
        dir.remove_suffix(1);
    return new_string("%.*s/%s.so.0", static_cast<int>(dir.size()), dir.data(), libname);
}

char* ovx_int_get_server_path(void) {
    if (const char* over = std::getenv("OVIX_SERVER_PATH"); over != nullptr && over[0] != '\0')
        return ovx_int_my_strdup(over);
    // PREFIX stays an override, but only while it names a directory that holds the server: an
    // upgrade removes the old version's directory that a configuration may still name.
    OwnedString from_prefix(find_configured_prefix());
    if (from_prefix != nullptr) {
        OwnedString server(new_string("%s/ovx_server1", from_prefix.get()));
        if (access(server.get(), X_OK) == 0)
            return server.release();
        ovx_int_log_message("PREFIX '%s' holds no tracking server, looking beside the library!\n",
                            from_prefix.get());
    }
    const OwnedString top(ovx_int_get_install_dir());
    if (top != nullptr) {
        OwnedString server(new_string("%s/bin/ovx_server1", top.get()));
        if (access(server.get(), X_OK) == 0)
            return server.release();
        ovx_int_log_message("No tracking server at '%s'!\n", server.get());
    }
    return nullptr;
}

} // extern "C"
