// Text from the user or from a hand-edited file, made safe to print: a control character (ESC
// and the like) would act on the terminal instead of showing, so it is shown escaped.
#pragma once

#include <string>
#include <string_view>

namespace ovix_cli {

// \t, \n and \r as such, other control characters as \xNN (a backslash stays as it is);
// keep_line_ends leaves \n alone, for whole messages of several lines.
std::string printable(std::string_view text, bool keep_line_ends = false);

} // namespace ovix_cli
