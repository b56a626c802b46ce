#include "core/prefs/prefs_document.h"

#include "common/utils/utils.h"

namespace ovx::prefs {

PrefsDocument PrefsDocument::parse(std::string_view text, const std::string& source) {
    PrefsDocument doc;
    int current = no_section;
    int line_no = 0;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        const std::string_view raw = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        ++line_no;

        const ParsedLine parsed = parse_line(raw);
        Line line{std::string(raw), parsed.kind, current, {}, {}};
        switch (parsed.kind) {
        case LineKind::header: {
            int id = doc.section_id(parsed.name);
            if (id == no_section) {
                id = static_cast<int>(doc.sections_.size());
                doc.sections_.emplace_back(parsed.name);
            }
            current = id;
            line.section = id;
            break;
        }
        case LineKind::entry:
            if (current != no_section && doc.entry_index(current, parsed.name) >= 0) {
                ovx_int_log_message("Preferences file '%s', line %d: key '%.*s' repeats in "
                                    "section '%s'; the first one is used.\n",
                                    source.c_str(), line_no, static_cast<int>(parsed.name.size()),
                                    parsed.name.data(), doc.sections_[current].c_str());
                line.kind = LineKind::comment; // kept in the file, never served
                break;
            }
            line.key = std::string(parsed.name);
            line.value = std::string(parsed.value);
            break;
        case LineKind::malformed:
            ovx_int_log_message("Preferences file '%s', line %d: can't parse '%.80s', "
                                "skipping it.\n",
                                source.c_str(), line_no,
                                std::string(raw.substr(0, raw.find('\0'))).c_str());
            break;
        case LineKind::comment:
            break;
        }
        doc.lines_.push_back(std::move(line));
    }
    return doc;
}

int PrefsDocument::section_id(std::string_view section) const {
    for (size_t i = 0; i < sections_.size(); ++i)
        if (sections_[i] == section)
            return static_cast<int>(i);
    return no_section;
}

int PrefsDocument::entry_index(int section, std::string_view key) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line& l = lines_[i];
        if (l.kind == LineKind::entry && l.section == section && l.key == key)
            return static_cast<int>(i);
    }
    return -1;
}

const std::string* PrefsDocument::get(std::string_view section, std::string_view key) const {
    const int id = section_id(section);
    if (id == no_section)
        return nullptr;
    const int i = entry_index(id, key);
    return i < 0 ? nullptr : &lines_[static_cast<size_t>(i)].value;
}

bool PrefsDocument::has_section(std::string_view section) const {
    return section_id(section) != no_section;
}

const std::string* PrefsDocument::find_section(std::string_view key,
                                               std::string_view value) const {
    for (size_t id = 0; id < sections_.size(); ++id) {
        const int i = entry_index(static_cast<int>(id), key);
        if (i >= 0 && lines_[static_cast<size_t>(i)].value == value)
            return &sections_[id];
    }
    return nullptr;
}

void PrefsDocument::append_section_header(std::string_view section) {
    // A blank line ahead of a new section keeps a hand-edited file readable.
    if (!lines_.empty() && lines_.back().kind != LineKind::comment)
        lines_.push_back(Line{});
    const int id = static_cast<int>(sections_.size());
    sections_.emplace_back(section);
    lines_.push_back(Line{format_header(section), LineKind::header, id, {}, {}});
}

void PrefsDocument::set(std::string_view section, std::string_view key, std::string_view value) {
    int id = section_id(section);
    if (id == no_section) {
        append_section_header(section);
        id = static_cast<int>(sections_.size()) - 1;
    }
    const int existing = entry_index(id, key);
    Line entry{format_entry(key, value), LineKind::entry, id, std::string(key), std::string(value)};
    if (existing >= 0) {
        lines_[static_cast<size_t>(existing)] = std::move(entry);
        return;
    }
    // After the section's last header, entry or malformed line: comments that follow it
    // usually introduce the next section and stay with it.
    size_t pos = 0;
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].section == id && lines_[i].kind != LineKind::comment)
            pos = i + 1;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(pos), std::move(entry));
}

bool PrefsDocument::remove(std::string_view section, std::string_view key) {
    const int id = section_id(section);
    if (id == no_section)
        return false;
    const int i = entry_index(id, key);
    if (i < 0)
        return false;
    lines_.erase(lines_.begin() + i);
    return true;
}

void PrefsDocument::add_section(std::string_view section) { append_section_header(section); }

std::string PrefsDocument::render() const {
    std::string out;
    size_t size = 0;
    for (const Line& l : lines_)
        size += l.raw.size() + 1;
    out.reserve(size);
    for (const Line& l : lines_)
        out.append(l.raw).push_back('\n');
    return out;
}

} // namespace ovx::prefs
