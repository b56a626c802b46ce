#include "core/prefs/prefs_syntax.h"

namespace ovx::prefs {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && (is_blank(s.front()) || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (is_blank(s.back()) || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool has_outer_blanks(std::string_view s) {
    return !s.empty() && (is_blank(s.front()) || is_blank(s.back()));
}

bool has_any_of(std::string_view s, std::string_view chars) {
    return s.find_first_of(chars) != std::string_view::npos;
}

// Characters no name or value can hold; NUL would cut the C string handed to callers.
constexpr std::string_view line_breakers{"\n\r\0", 3};

} // namespace

ParsedLine parse_line(std::string_view raw) {
    if (has_any_of(raw, std::string_view{"\0", 1}))
        return {LineKind::malformed, {}, {}};
    const std::string_view line = trim(raw);
    if (line.empty() || line.front() == '#' || line.front() == ';')
        return {};
    if (line.front() == '[') {
        const auto close = line.find(']');
        if (close == std::string_view::npos)
            return {LineKind::malformed, {}, {}};
        const std::string_view name = trim(line.substr(1, close - 1));
        if (!is_valid_section_name(name))
            return {LineKind::malformed, {}, {}};
        // "[Name] junk" still starts section Name: otherwise the keys below it would land in
        // the section before. The junk is reported; a comment after the header is not junk.
        const std::string_view after = trim(line.substr(close + 1));
        const bool junk = !after.empty() && after.front() != '#' && after.front() != ';';
        return {LineKind::header, name, {}, junk};
    }
    const auto eq = line.find('=');
    if (eq == std::string_view::npos)
        return {LineKind::malformed, {}, {}};
    const std::string_view key = trim(line.substr(0, eq));
    const std::string_view rest = trim(line.substr(eq + 1));
    if (!is_valid_key_name(key))
        return {LineKind::malformed, {}, {}};
    if (rest.empty() || rest.front() != '"') {
        // Ordinary INI style, Key = value: read as written, unless it holds a quote, which
        // would make the value ambiguous.
        if (!is_valid_value(rest))
            return {LineKind::malformed, {}, {}};
        return {LineKind::entry, key, rest, false, true};
    }
    const auto close = rest.find('"', 1);
    // The closing quote must end the line: anything after it is not part of the syntax.
    if (rest.size() < 2 || close != rest.size() - 1)
        return {LineKind::malformed, {}, {}};
    return {LineKind::entry, key, rest.substr(1, close - 1)};
}

bool is_valid_section_name(std::string_view name) {
    return !name.empty() && !has_outer_blanks(name) && !has_any_of(name, "[]") &&
           !has_any_of(name, line_breakers);
}

bool is_valid_key_name(std::string_view key) {
    return !key.empty() && !has_outer_blanks(key) && key.front() != '[' && key.front() != '#' &&
           key.front() != ';' && !has_any_of(key, "=\"") && !has_any_of(key, line_breakers);
}

bool is_valid_value(std::string_view value) {
    return !has_any_of(value, "\"") && !has_any_of(value, line_breakers);
}

bool has_control_character(std::string_view text) {
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7f)
            return true;
    }
    return false;
}

const char* value_refusal(std::string_view value) {
    if (has_any_of(value, "\""))
        return "a double quote, which the configuration file cannot store";
    if (has_any_of(value, line_breakers))
        return "a line end, which the configuration file cannot store";
    if (has_control_character(value))
        return "a control character (such as ESC), which would act on the terminal that shows it";
    return nullptr;
}

std::string format_header(std::string_view name) {
    std::string s;
    s.reserve(name.size() + 2);
    s.append("[").append(name).append("]");
    return s;
}

std::string format_entry(std::string_view key, std::string_view value) {
    std::string s;
    s.reserve(key.size() + value.size() + 5);
    s.append(key).append(" = \"").append(value).append("\"");
    return s;
}

} // namespace ovx::prefs
