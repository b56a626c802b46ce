#include "core/prefs/prefs_document.h"

#include <algorithm>

#include "common/utils/utils.h"

namespace ovx::prefs {

// The message is logged before it is moved into the list; in the other order the log would get a
// moved-from string.
void PrefsDocument::warn(const std::string& source, int line_no, std::string message) {
    ovx_int_log_message("%s:%d: %s\n", source.c_str(), line_no, message.c_str());
    warnings_.push_back(Warning{line_no, std::move(message)});
}

PrefsDocument PrefsDocument::parse(std::string_view text, const std::string& source) {
    PrefsDocument doc;
    // Editors on other systems may start the file with UTF-8's byte-order mark: it is no part
    // of the first line (whose section header would otherwise not be read), and stays in the file.
    constexpr std::string_view utf8_bom{"\xEF\xBB\xBF"};
    if (text.size() > utf8_bom.size() && text.substr(0, utf8_bom.size()) == utf8_bom) {
        text.remove_prefix(utf8_bom.size());
        doc.byte_order_mark_ = utf8_bom;
    }
    int current = no_section;
    int line_no = 0;
    std::vector<int> header_line; // first header line of each section
    while (!text.empty()) {
        const auto nl = text.find('\n');
        const std::string_view raw = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        ++line_no;

        const ParsedLine parsed = parse_line(raw);
        Line line{std::string(raw), parsed.kind, current, {}, {}, line_no};
        switch (parsed.kind) {
        case LineKind::header: {
            int id = doc.section_id(parsed.name);
            if (id == no_section) {
                id = static_cast<int>(doc.sections_.size());
                doc.sections_.emplace_back(parsed.name);
                header_line.push_back(line_no);
            } else {
                doc.warn(source, line_no,
                         "section [" + std::string(parsed.name) + "] appears again (first at line " +
                             std::to_string(header_line[static_cast<size_t>(id)]) +
                             "); its keys join the first one");
            }
            if (parsed.trailing_text)
                doc.warn(source, line_no,
                         "text after ']' of [" + std::string(parsed.name) + "] is ignored");
            current = id;
            line.section = id;
            break;
        }
        case LineKind::entry:
            if (current == no_section) {
                // Kept for older files that put PREFIX first; nothing reads it from there.
                line.kind = LineKind::comment;
                break;
            }
            if (const int first = doc.entry_index(current, parsed.name); first >= 0) {
                doc.warn(source, line_no,
                         "key '" + std::string(parsed.name) + "' repeats in section [" +
                             doc.sections_[static_cast<size_t>(current)] + "] (first at line " +
                             std::to_string(doc.lines_[static_cast<size_t>(first)].number) +
                             "); the first one is used");
                line.kind = LineKind::comment; // kept in the file, never served
                break;
            }
            line.key = std::string(parsed.name);
            line.value = std::string(parsed.value);
            break;
        case LineKind::malformed:
            doc.warn(source, line_no,
                     "can't parse '" +
                         std::string(raw.substr(0, std::min<size_t>(raw.find('\0'), 80))) +
                         "' (expected [Section], Key = \"value\" or a # comment); it is kept "
                         "but ignored");
            break;
        case LineKind::comment:
            break;
        }
        doc.lines_.push_back(std::move(line));
    }
    return doc;
}

// Also answers 0 once set has replaced the entry, because the new line carries number 0.
int PrefsDocument::line_of(std::string_view section, std::string_view key) const {
    const int id = section_id(section);
    const int i = id == no_section ? -1 : entry_index(id, key);
    return i < 0 ? 0 : lines_[static_cast<size_t>(i)].number;
}

// Each key appears once, in file order, because parse turns repeats into comments.
std::vector<std::string> PrefsDocument::keys_of(std::string_view section) const {
    std::vector<std::string> keys;
    const int id = section_id(section);
    for (const Line& l : lines_)
        if (id != no_section && l.kind == LineKind::entry && l.section == id)
            keys.push_back(l.key);
    return keys;
}

int PrefsDocument::header_line(std::string_view section) const {
    const int id = section_id(section);
    for (const Line& l : lines_)
        if (id != no_section && l.kind == LineKind::header && l.section == id)
            return l.number;
    return 0;
}

int PrefsDocument::section_id(std::string_view section) const {
    for (size_t i = 0; i < sections_.size(); ++i)
        if (sections_[i] == section)
            return static_cast<int>(i);
    return no_section;
}

// Answers an index into lines_, or -1; use it before the next insert or erase.
int PrefsDocument::entry_index(int section, std::string_view key) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line& l = lines_[i];
        if (l.kind == LineKind::entry && l.section == section && l.key == key)
            return static_cast<int>(i);
    }
    return -1;
}

// Null means a missing section or key; an empty value gives a pointer to an empty string. The
// pointer leads into lines_, so copy the value before changing the document.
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

// Ids follow the order of first headers, so the lowest matching id is the first section in the
// file. The result points into sections_ and may dangle once a section is added.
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
    // Taken before the name is appended, so it equals the index the name is about to get.
    const int id = static_cast<int>(sections_.size());
    sections_.emplace_back(section);
    lines_.push_back(Line{format_header(section), LineKind::header, id, {}, {}, 0});
}

void PrefsDocument::set(std::string_view section, std::string_view key, std::string_view value) {
    int id = section_id(section);
    if (id == no_section) {
        append_section_header(section);
        id = static_cast<int>(sections_.size()) - 1;
    }
    const int existing = entry_index(id, key);
    // The raw text is formatted afresh, so the spacing of a replaced line is not kept.
    Line entry{format_entry(key, value), LineKind::entry, id, std::string(key), std::string(value), 0};
    if (existing >= 0) {
        lines_[static_cast<size_t>(existing)] = std::move(entry);
        return;
    }
    // After the section's last header, entry or malformed line: comments that follow it
    // usually introduce the next section and stay with it.
    size_t pos = 0;
    // With the lines [A], x = "1", # note, [B], adding y to A ends with pos 2, between x and the
    // note. A section's header is never erased, so pos is at least 1 and the entry lands below a
    // header of its own section, the last one if the header repeats.
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].section == id && lines_[i].kind != LineKind::comment)
            pos = i + 1;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(pos), std::move(entry));
}

// The header stays even when the last entry goes, so has_section still answers true.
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
    std::string out(byte_order_mark_);
    size_t size = out.size();
    for (const Line& l : lines_)
        size += l.raw.size() + 1;
    out.reserve(size);
    for (const Line& l : lines_)
        out.append(l.raw).push_back('\n');
    return out;
}

} // namespace ovx::prefs
