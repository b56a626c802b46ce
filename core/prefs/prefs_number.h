// Numbers in the configuration file. Texts are read and written without regard to the
// process's locale: a configuration tool that calls setlocale() must not turn 0.1 into "0,1".
#pragma once

#include <string>
#include <string_view>

namespace ovx::prefs {

// True only when the whole text (leading and trailing blanks aside) is a decimal integer that
// fits an int.
bool parse_int(std::string_view text, int& out);
// True only when the whole text (blanks aside) is a finite real that fits a float.
bool parse_float(std::string_view text, float& out);
// Reads the longest leading real number after blanks, 0 when there is none: the behaviour of
// strtod in the C locale.
double parse_double_prefix(std::string_view text);

std::string format_int(int value);
// The shortest text that reads back to exactly the same float.
std::string format_float(float value);

} // namespace ovx::prefs
