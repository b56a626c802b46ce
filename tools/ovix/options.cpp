/*
 * Sorts a subcommand's arguments into named values and positional words, and turns single texts
 * into checked numbers. The constructor fixes which names are known, parse() fills the values or
 * stops at the first mistake, and has() and value() read the result afterwards. The number parsers
 * are static and need no Options object.
 */
#include "tools/ovix/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace ovix_cli {

Options::Options(std::set<std::string> valued, std::set<std::string> flags)
    : valued_(std::move(valued)), flags_(std::move(flags)) {
    // Added here so that a subcommand need not list it among its own flags.
    flags_.insert("help");
}

bool Options::parse(const std::vector<std::string>& args) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-h") {
            values_["help"] = "";
            continue;
        }
        // "-", "--" and "-x" all count as positional words; "--" does not end the options.
        if (a.size() < 3 || a.compare(0, 2, "--") != 0) {
            positional_.push_back(a);
            continue;
        }
        std::string name = a.substr(2);
        std::optional<std::string> inline_value;
        // The first '=' splits: --name=a=b gives the value "a=b", and --name= gives an empty value
        // that still counts as given.
        if (auto eq = name.find('='); eq != std::string::npos) {
            inline_value = name.substr(eq + 1);
            name.erase(eq);
        }
        if (values_.count(name) != 0) {
            error_ = "option --" + name + " given twice";
            return false;
        }
        if (flags_.count(name) != 0) {
            if (inline_value) {
                error_ = "option --" + name + " takes no value";
                return false;
            }
            values_[name] = "";
        } else if (valued_.count(name) != 0) {
            if (inline_value) {
                values_[name] = *inline_value;
            } else if (i + 1 < args.size()) {
                // Takes the next argument whatever it looks like, so "--name --other" stores
                // "--other"; ++i keeps it from being parsed again.
                values_[name] = args[++i];
            } else {
                error_ = "option --" + name + " needs a value";
                return false;
            }
        } else {
            error_ = "unknown option " + a;
            return false;
        }
    }
    return true;
}

bool Options::has(const std::string& name) const { return values_.count(name) != 0; }

// A flag that was given answers an empty string, so nullopt alone means absent.
std::optional<std::string> Options::value(const std::string& name) const {
    auto it = values_.find(name);
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}

bool Options::parse_seconds(const std::string& text, double* out) {
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // *end catches trailing text such as "5s", errno catches overflow, and isfinite catches the
    // "nan" and "inf" that strtod accepts. *out is written on success alone.
    if (errno != 0 || *end != '\0' || !std::isfinite(v) || v <= 0.0 || v > max_seconds)
        return false;
    *out = v;
    return true;
}

std::string Options::seconds_error(const std::string& option) {
    return option + " needs a number of seconds above 0 and at most 10000000 (about 115 days)";
}

bool Options::parse_port(const std::string& text, int* out) {
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    // Base 10 is explicit, so "010" is port 10 and not octal 8.
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < 1 || v > 65535)
        return false;
    *out = static_cast<int>(v);
    return true;
}

} // namespace ovix_cli
