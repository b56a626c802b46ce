/*
 * Turns configuration text into numbers and back, reading through std::from_chars. The two strict
 * readers share parse_whole, which strips blanks and one leading plus and then demands that the
 * number use up the remaining text. parse_double_prefix shares only the stripping at the front and
 * accepts whatever follows the number. A strict read that fails leaves the caller's variable as it
 * was.
 */
#include "core/prefs/prefs_number.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace ovx::prefs {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view skip_blanks(std::string_view s) {
    while (!s.empty() && is_blank(s.front()))
        s.remove_prefix(1);
    return s;
}

std::string_view trim(std::string_view s) {
    s = skip_blanks(s);
    while (!s.empty() && is_blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// from_chars refuses a leading '+', which strtol and hand-written files accept.
std::string_view drop_plus(std::string_view s) {
    // Looking at the second character keeps "+-5" whole, so that from_chars refuses it instead of
    // reading -5.
    if (s.size() > 1 && s.front() == '+' && s[1] != '-' && s[1] != '+')
        s.remove_prefix(1);
    return s;
}

template <typename T> bool parse_whole(std::string_view text, T& out) {
    const std::string_view s = drop_plus(trim(text));
    if (s.empty())
        return false;
    T value{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // "12abc" stops at the 'a' and "3.5" read as an int stops at the point, so both are refused.
    if (ec != std::errc{} || end != s.data() + s.size())
        return false;
    out = value;
    return true;
}

} // namespace

bool parse_int(std::string_view text, int& out) { return parse_whole(text, out); }

bool parse_float(std::string_view text, float& out) {
    float value = 0.0f;
    // from_chars accepts "inf" and "nan", hence the separate test.
    if (!parse_whole(text, value) || !std::isfinite(value))
        return false;
    out = value;
    return true;
}

double parse_double_prefix(std::string_view text) {
    const std::string_view s = drop_plus(skip_blanks(text));
    double value = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    (void)end;
    return ec == std::errc{} ? value : 0.0;
}

// "%d" is untouched by the locale; std::to_chars<int> would drag a GNU-unique libstdc++
// table into the library's dynamic symbols.
std::string format_int(int value) {
    std::array<char, 16> buf{};
    const int n = std::snprintf(buf.data(), buf.size(), "%d", value);
    return std::string(buf.data(), n > 0 ? static_cast<size_t>(n) : 0);
}

std::string format_float(float value) {
    std::array<char, 32> buf{};
    const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    (void)ec; // 32 characters always hold the shortest form of a float
    return std::string(buf.data(), end);
}

} // namespace ovx::prefs
