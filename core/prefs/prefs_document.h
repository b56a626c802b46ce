// The configuration file as a list of lines, with the entries of each section indexed by the
// lines that hold them. Every line that a change does not touch is kept as it was read:
// comments, blank lines, malformed lines, order and unknown keys survive a write.
//
// Lookups take the first section of a name and the first key of a section; a section whose
// header appears twice is one section. Entries before the first header belong to no section
// (the installation prefix may stand there) and are kept but not served. Whatever parsing
// had to guess (a repeated key or section, text after a header, a line it cannot read) is
// logged and kept as a warning with its line number.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/prefs/prefs_syntax.h"

namespace ovx::prefs {

class PrefsDocument {
  public:
    struct Warning {
        int line;
        std::string message;
    };

    // Parses text; every warning is logged as "<source>:<line>: <message>" and kept.
    static PrefsDocument parse(std::string_view text, const std::string& source);
    const std::vector<Warning>& warnings() const { return warnings_; }

    // The line number a key or a section's first header was read from; 0 when it was not
    // read from the file (missing, or added since).
    int line_of(std::string_view section, std::string_view key) const;
    int header_line(std::string_view section) const;
    const std::vector<std::string>& sections() const { return sections_; }
    std::vector<std::string> keys_of(std::string_view section) const;

    const std::string* get(std::string_view section, std::string_view key) const;
    bool has_section(std::string_view section) const;
    // The first section, in file order, whose entry under key equals value exactly.
    const std::string* find_section(std::string_view key, std::string_view value) const;

    // Replaces the first entry in place, or appends the key after the last entry of its
    // section, or appends a new section at the end. Names and value must be valid.
    void set(std::string_view section, std::string_view key, std::string_view value);
    // Drops the entry's line; false when there was none.
    bool remove(std::string_view section, std::string_view key);
    // Appends an empty section; the name must be valid and new.
    void add_section(std::string_view section);

    std::string render() const;

  private:
    static constexpr int no_section = -1;

    struct Line {
        std::string raw;
        LineKind kind = LineKind::comment;
        int section = no_section;
        std::string key;
        std::string value;
        int number = 0; // line number in the file read; 0 for lines added since
    };

    void warn(const std::string& source, int line_no, std::string message);

    int section_id(std::string_view section) const;
    int entry_index(int section, std::string_view key) const;
    void append_section_header(std::string_view section);

    std::vector<Line> lines_;
    std::vector<std::string> sections_; // indexed by Line::section
    std::vector<Warning> warnings_;
    std::string_view byte_order_mark_; // kept as the file had it, so rendering gives it back
};

} // namespace ovx::prefs
