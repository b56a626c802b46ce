// Reads the installation prefix from the configuration file without the preferences store: the
// loader must work inside a program that carries nothing of ovix.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string>
#include <strings.h>

#include "xplane/loader_internal.h"
#include "xplane/ovix_loader.h"

namespace ovix_loader {
namespace {

// Longest line the reader takes; longer ones are skipped whole, so that their tail can never
// pass for a line of its own.
constexpr std::size_t max_line = 4095;

bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The value of a line of the form <word> = "<value>..., where <word> is "prefix" in any case:
// blanks may surround the word and the equals sign; the value runs to the next double quote or
// the line end and is at least one character long.
std::optional<std::string> prefix_value(const std::string& line) {
    std::size_t i = 0;
    auto skip_blanks = [&] {
        while (i < line.size() && is_blank(line[i]))
            ++i;
    };
    skip_blanks();
    std::size_t word_start = i;
    while (i < line.size() && !is_blank(line[i]))
        ++i;
    std::string word = line.substr(word_start, i - word_start);
    skip_blanks();
    if (i >= line.size() || line[i] != '=')
        return std::nullopt;
    ++i;
    skip_blanks();
    if (i >= line.size() || line[i] != '"')
        return std::nullopt;
    ++i;
    std::size_t value_end = line.find_first_of("\"\n", i);
    if (value_end == std::string::npos)
        value_end = line.size();
    if (value_end == i || strcasecmp(word.c_str(), "prefix") != 0)
        return std::nullopt;
    return line.substr(i, value_end - i);
}

} // namespace

std::optional<std::string> get_prefix() {
    const char* home = std::getenv("HOME");
    if (home == nullptr) {
        ovix_log("Please set HOME variable!\n");
        return std::nullopt;
    }
    std::ifstream conf(std::string(home) + "/.config/ovix/ovix1.conf");
    if (!conf)
        return std::nullopt;
    std::string line;
    while (std::getline(conf, line)) {
        if (line.size() > max_line)
            continue;
        // A zero byte ends the line as C text: the prefix becomes a path for dlopen, which
        // would cut it there anyway and try a directory nobody configured.
        line.resize(std::min(line.size(), line.find('\0')));
        if (auto value = prefix_value(line))
            return value;
    }
    return std::nullopt;
}

} // namespace ovix_loader
