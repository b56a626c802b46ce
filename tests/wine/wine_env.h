// Real Wine for the tests: one WoW64 prefix booted per ctest run (the wine_prefix fixture, found
// through OVIX_WINE_TEMPLATE; a test program run by hand boots its own), a hard-linked copy of it
// per test, and Windows programs run in it with their output followed line by line. The same
// prefix serves 64-bit and 32-bit games, as a Steam prefix does.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ovx_wine_test {

// Why the Wine tests for games of this bitness (64 or 32) cannot run here, naming the first
// missing piece and what brings it back, or empty.
std::string missing_pieces(int bits = 64);
// Why a PE file of this bitness that the build makes is not there (the cross compiler was not
// found, or the file went missing), or empty when it is.
std::string why_not_built(const std::string& file, int bits);
// Set (OVIX_REQUIRE_WINE=1, as scripts/test-all.sh does) where everything is installed: a Wine
// test that would skip fails instead.
bool wine_required();
// The exit status of a test program whose tests all passed or skipped, some skipped (ctest's
// SKIP_RETURN_CODE for the Wine tests).
constexpr int kSkippedExit = 77;
// Boots a prefix at `dir` with the Wine the tests use; false with the reason.
bool boot_prefix(const std::string& dir, std::string* why);
std::string wine64();
std::string test_game(const std::string& name); // <build>/wine-test/<name>
std::string wine_files();                      // <build>/share/ovix/wine

// A fresh prefix for one test: the booted template copied with cp -al; its wineserver is
// ended and the copy removed at the end.
class Prefix {
  public:
    Prefix();
    ~Prefix();
    Prefix(const Prefix&) = delete;
    Prefix& operator=(const Prefix&) = delete;
    const std::string& dir() const { return dir_; }
    bool ok() const { return !dir_.empty(); }
    // Runs `ovix wine setup` on it (the real command); its output, for messages.
    bool set_up(const std::string& record, std::string* output, const std::string& extra = "");

  private:
    std::string root_, dir_;
};

// A program started with its standard output read on a thread, line by line.
class Process {
  public:
    Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Waits (deadline scaled for sanitizers) for a line, at or after line `from`, that `match`
    // accepts; `tick` runs every few milliseconds meanwhile. The index of the line, or -1.
    long wait_line(const std::function<bool(const std::string&)>& match, std::chrono::milliseconds plain,
                   std::size_t from = 0, const std::function<void()>& tick = {});
    std::vector<std::string> lines();
    std::string text(); // everything so far, for messages
    // Waits for the exit; the exit status, or -1 after the deadline (then it is killed). Lines
    // printed just before the exit may still be on their way: wait for them with wait_line.
    int wait_exit(std::chrono::milliseconds plain, const std::function<void()>& tick = {});
    void kill_now(int sig);
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool exited_ = false;
    int status_ = 0;
    std::atomic<bool> stop_{false};
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// The environment every Windows program of the tests gets.
std::map<std::string, std::string> wine_env(const Prefix& p, const std::string& record);

} // namespace ovx_wine_test
