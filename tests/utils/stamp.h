// Recognises the time stamp that starts every log message: "[Mon 2011-05-02 14:03:07 CEST] ".
#pragma once

#include <cctype>
#include <optional>
#include <string_view>

namespace ovx_test {

// The text after a well-formed stamp, or nothing when the stamp is malformed.
inline std::optional<std::string_view> after_stamp(std::string_view line) {
    // '9' stands for a digit, 'a' for a letter; the zone runs up to "] ".
    constexpr std::string_view shape = "[aaa 9999-99-99 99:99:99 ";
    if (line.size() < shape.size())
        return std::nullopt;
    for (std::size_t n = 0; n < shape.size(); ++n) {
        const auto c = static_cast<unsigned char>(line[n]);
        const bool ok = shape[n] == '9'   ? std::isdigit(c) != 0
                        : shape[n] == 'a' ? std::isalpha(c) != 0
                                          : line[n] == shape[n];
        if (!ok)
            return std::nullopt;
    }
    const std::size_t end = line.find("] ", shape.size());
    if (end == std::string_view::npos || end == shape.size() ||
        line.substr(shape.size(), end - shape.size()).find_first_of("[]") != std::string_view::npos)
        return std::nullopt;
    return line.substr(end + 2);
}

// True when text is exactly one stamped message with the given body.
inline bool is_message(std::string_view text, std::string_view body) {
    const auto rest = after_stamp(text);
    return rest && *rest == body;
}

} // namespace ovx_test
