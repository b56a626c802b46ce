// Text that ovix prints for the user from things others chose: words of a command line the user
// may paste into a shell, and names a game wrote into the bridge record.
#pragma once

#include <string>

namespace ovx_bridge {

// `s` as one shell word: left bare when it holds only characters no shell treats specially,
// else in single quotes (a quote inside written '\''), so a pasted line runs nothing the name
// hides ("a'$(cmd)'b" stays a name).
std::string shell_quote(const std::string& s);

// `s` with every control character (line ends, escape sequences) replaced by '?', so that a
// name cannot rewrite the terminal or forge lines of a report.
std::string printable(const std::string& s);

// True when `s` holds a control character (below 0x20, or 0x7f).
bool has_control_character(const std::string& s);

} // namespace ovx_bridge
