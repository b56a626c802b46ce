// A private HOME for one test: a fresh directory with .config/ovix/ inside, removed afterwards.
// Tests never touch the real home directory.
#pragma once

#include <string>

namespace ovx_test {

class TempHome {
  public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::string& path() const { return home_; }
    std::string config_dir() const { return home_ + "/.config/ovix"; }
    std::string config_file() const { return config_dir() + "/ovix1.conf"; }
    // Writes the configuration file with the given text.
    void write_config(const std::string& text) const;
    std::string read_config() const;

  private:
    std::string home_;
    std::string old_home_;
    bool had_home_ = false;
};

// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);

} // namespace ovx_test
