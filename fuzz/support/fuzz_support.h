// Shared pieces of the fuzz targets: the check that turns a broken property into a crash, a
// private scratch directory per process (optionally standing in for HOME) and a log that cannot
// fill the disk during a long run.
#pragma once

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/utils/utils.h"

// A property that must hold for every input; aborting is what the fuzzer records as a finding.
#define FUZZ_REQUIRE(cond)                                                                         \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond);                \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

namespace ovix_fuzz {

inline std::string& scratch_path() {
    static std::string path;
    return path;
}

inline int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
    (void)::remove(path); // best effort: go on with the rest
    return 0;
}

inline void remove_scratch() {
    if (!scratch_path().empty())
        nftw(scratch_path().c_str(), remove_entry, 8, FTW_DEPTH | FTW_PHYS);
}

// A fresh directory for this process, on tmpfs where there is one: the targets that write files
// do so on every input, and a disk would make fsync the bottleneck. It is removed when the run
// ends normally; a crashed run leaves it for inspection. One per process.
inline std::string make_scratch_dir(const char* tag) {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/ovix-fuzz-" + tag + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    scratch_path() = pattern;
    std::atexit(remove_scratch);
    return pattern;
}

inline void write_file(const std::string& path, const void* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::perror(path.c_str());
        std::abort();
    }
    if (size != 0 && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);
}

// Sends the process log to a slot in the scratch directory instead of /tmp, so the fuzzer's
// inputs never reach the log slots of the real programs.
inline void redirect_log(const std::string& scratch) {
    setenv("OVIX_LOG_DIR", scratch.c_str(), 1);
    ovx_int_log_message("fuzz target started\n");
}

// A scratch directory that is also HOME, with the configuration directory in place and the log
// inside it; answers the path of the configuration file, which does not exist yet.
inline std::string make_scratch_home(const char* tag) {
    const std::string home = make_scratch_dir(tag);
    setenv("HOME", home.c_str(), 1);
    redirect_log(home);
    mkdir((home + "/.config").c_str(), 0700);
    mkdir((home + "/.config/ovix").c_str(), 0700);
    return home + "/.config/ovix/ovix1.conf";
}

// The log is opened for appending, so cutting it to nothing from outside is safe: the next
// message lands at the new end. Called after each input to bound the log's size.
inline void trim_log() {
    const char* name = ovx_int_get_logfile_name();
    struct stat st{};
    if (name != nullptr && stat(name, &st) == 0 && st.st_size > (1 << 20))
        (void)truncate(name, 0);
}

} // namespace ovix_fuzz
