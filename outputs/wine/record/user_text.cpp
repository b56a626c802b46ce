/*
 * Makes text from outside fit for a shell line or a terminal by testing it byte by byte.
 */
#include "outputs/wine/record/user_text.h"

#include <algorithm>
#include <string_view>

namespace ovx_bridge {

namespace {

// Without the cast, bytes from 0x80 up, as in UTF-8 letters, would be negative where char is
// signed and count as control characters.
bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

bool plain_shell_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_-+=./,:@%").find(c) != std::string_view::npos;
}

} // namespace

std::string shell_quote(const std::string& s) {
    // An empty string goes on to the quotes and becomes '', which the shell still sees as a word.
    if (!s.empty() && std::all_of(s.begin(), s.end(), plain_shell_character))
        return s;
    std::string o = "'";
    for (char c : s)
        o += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return o + "'";
}

std::string printable(const std::string& s) {
    std::string o = s;
    std::replace_if(o.begin(), o.end(), is_control, '?');
    return o;
}

bool has_control_character(const std::string& s) { return std::any_of(s.begin(), s.end(), is_control); }

} // namespace ovx_bridge
