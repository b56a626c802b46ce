// A small parser for the options of one subcommand: "--name value" and "--name=value" for
// options that take a value, "--name" for flags, plain words as positional arguments.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ovix_cli {

class Options {
  public:
    // valued: options that take a value; flags: options that don't. "--help" (or "-h") is
    // always a flag.
    Options(std::set<std::string> valued, std::set<std::string> flags);

    // False with error() set on an unknown option, a missing value or a repeated option.
    bool parse(const std::vector<std::string>& args);

    bool has(const std::string& name) const;
    std::optional<std::string> value(const std::string& name) const;
    const std::vector<std::string>& positional() const { return positional_; }
    const std::string& error() const { return error_; }

    // Reads a whole number of seconds, or a decimal one, into *out; false on junk or a value
    // that is not positive or above max_seconds (seconds_error says so for the user).
    static constexpr double max_seconds = 1e7;
    static bool parse_seconds(const std::string& text, double* out);
    static std::string seconds_error(const std::string& option);
    static bool parse_port(const std::string& text, int* out);

  private:
    std::set<std::string> valued_;
    std::set<std::string> flags_;
    std::map<std::string, std::string> values_;
    std::vector<std::string> positional_;
    std::string error_;
};

} // namespace ovix_cli
