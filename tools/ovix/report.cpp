#include "tools/ovix/report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common/utils/utils.h"

namespace ovix_cli {

std::string log_file_hint() {
    if (const char* own = ovx_int_get_logfile_name(); own != nullptr)
        return own;
    const char* env = std::getenv("OVIX_LOG_DIR");
    std::string dir = (env != nullptr && *env != '\0') ? env : "/tmp";
    std::string newest;
    time_t newest_time = 0;
    for (int slot = 0; slot < 5; ++slot) {
        char name[32];
        std::snprintf(name, sizeof name, "/ovix%02d.log", slot);
        std::string path = dir + name;
        struct stat st {};
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid() &&
            st.st_mtime >= newest_time) {
            newest_time = st.st_mtime;
            newest = path;
        }
    }
    return newest.empty() ? dir + "/ovix00.log .. " + dir + "/ovix04.log" : newest;
}

int fail(const std::string& what, const std::string& message) {
    std::fprintf(stderr, "ovix %s: %s\n", what.c_str(), message.c_str());
    return 1;
}

int fail_with_log(const std::string& what, const std::string& message) {
    std::fprintf(stderr, "ovix %s: %s\n  (details in the log file %s)\n", what.c_str(), message.c_str(),
                 log_file_hint().c_str());
    return 1;
}

int usage(const std::string& what, const char* text, bool to_stderr) {
    std::fprintf(to_stderr ? stderr : stdout, "%s", text);
    (void)what;
    return to_stderr ? 2 : 0;
}

} // namespace ovix_cli
