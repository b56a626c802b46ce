// The configuration file as a list of lines, with the entries of each section indexed by the
// lines that hold them. Every line that a change does not touch is kept as it was read:
// comments, blank lines, malformed lines, order and unknown keys survive a write.
//
// Lookups take the first section of a name and the first key of a section; a section whose
// header appears twice is one section. Entries before the first header belong to no section
// (the installation prefix may stand there) and are kept but not served.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/prefs/prefs_syntax.h"

namespace ovx::prefs {

class PrefsDocument {
  public:
    // Parses text; malformed lines and repeated keys are logged with source and line number.
    static PrefsDocument parse(std::string_view text, const std::string& source);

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
    };

    int section_id(std::string_view section) const;
    int entry_index(int section, std::string_view key) const;
    void append_section_header(std::string_view section);

    std::vector<Line> lines_;
    std::vector<std::string> sections_; // indexed by Line::section
};

} // namespace ovx::prefs
