// The line syntax of the configuration file, shared by the parser and the setters so that
// whatever a setter accepts reads back unchanged.
//
//   [Name]          starts a section
//   Key = "value"   an entry; blanks around the parts are optional
//   Key = value     read too (ordinary INI style): the value is the rest of the line, trimmed;
//                   setters always write the quoted form
//   # or ;          at the start of a line: a comment; blank lines are comments too
//
// Names are matched exactly as written (case-sensitive). Values may hold any character but a
// double quote and a line end.
#pragma once

#include <string>
#include <string_view>

namespace ovx::prefs {

enum class LineKind { comment, header, entry, malformed };

struct ParsedLine {
    LineKind kind = LineKind::comment;
    std::string_view name;  // section name of a header, key of an entry
    std::string_view value; // value of an entry, without the quotes
    bool trailing_text = false; // header: text other than a comment follows ']'
    bool unquoted = false;      // entry: written without quotes
};

// Classifies one line (without its '\n'; a trailing '\r' is ignored).
ParsedLine parse_line(std::string_view line);

bool is_valid_section_name(std::string_view name);
bool is_valid_key_name(std::string_view key);
bool is_valid_value(std::string_view value);
// Why a setter refuses value (the file cannot hold it, or a terminal that shows it later would
// take it as a command), in words that follow "it holds ..."; null when it may be written.
// Reading is not affected: a hand-edited file keeps what it holds.
const char* value_refusal(std::string_view value);
// Whether text holds a control character other than a tab (ESC, ...).
bool has_control_character(std::string_view text);

std::string format_header(std::string_view name);
std::string format_entry(std::string_view key, std::string_view value);

} // namespace ovx::prefs
