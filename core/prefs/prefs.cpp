#include "core/prefs/prefs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "common/utils/utils.h"
#include "core/prefs/prefs_check.h"
#include "core/prefs/prefs_document.h"
#include "core/prefs/prefs_file.h"
#include "core/prefs/prefs_number.h"
#include "core/prefs/prefs_review.h"
#include "core/prefs/prefs_syntax.h"
#include "core/prefs/settings_table.h"

namespace {

using ovx::prefs::PrefsDocument;

// The mutex guards the other fields. A store can be bound without being loaded: the path is known
// but the file could not be read, so lookups find an empty document and a setter may still create
// the file.
struct Store {
    std::mutex mutex;
    bool bound = false;    // path names the file this store serves
    std::string path;
    bool loaded = false;   // file_text is what the file held when last read or written
    std::string file_text;
    PrefsDocument doc;
    std::string last_error; // why the last read or write failed, for the user's terminal
};

// Never destroyed: a driver thread may still ask for a setting while the process exits.
Store& store() {
    // Initialisation of a local static is thread-safe, so the first callers may race here.
    static Store* s = new Store;
    return *s;
}

std::optional<std::string> default_path() {
    char* p = ovx_int_get_default_file_name(nullptr);
    if (p == nullptr)
        return std::nullopt;
    std::string path(p);
    free(p);
    return path;
}

// Replaces the held document with the contents of path. When the read fails and another file is
// already loaded, that file, its path and its document stay in service and only the answer is
// false.
bool load(Store& s, const std::string& path) {
    std::string text;
    const int err = ovx::prefs::read_whole_file(path, text);
    if (err != 0) {
        s.last_error = "can't read " + path + ": " + ovx::prefs::describe_read_error(err);
        ovx_int_log_message("Can't read preferences file '%s': %s\n", path.c_str(),
                            ovx::prefs::describe_read_error(err).c_str());
        if (!s.loaded) {
            // Nothing held yet: serve the file from now on, so that the first setter creates it.
            s.bound = true;
            s.path = path;
        }
        return false;
    }
    // Parsed before the move below, which empties text.
    s.doc = PrefsDocument::parse(text, path);
    s.file_text = std::move(text);
    s.path = path;
    s.bound = true;
    s.loaded = true;
    return true;
}

bool ensure_bound(Store& s) {
    if (s.bound)
        return true;
    const auto path = default_path();
    if (!path)
        return false;
    load(s, *path);
    // Answers bound, not load's result: an unreadable default file still binds, so lookups go on
    // with an empty document. It also means the read is not retried on each lookup.
    return s.bound;
}

// Runs change on the current contents of the file and writes the result. change answers
// whether it altered the document; when it did not, nothing is written.
template <typename Change> bool commit(Store& s, Change&& change) {
    if (!ensure_bound(s))
        return false;
    // Held from the reread to the replacement, so that another process taking the same lock can't
    // slip a change in between and have it overwritten.
    ovx::prefs::WriterLock lock(s.path);
    if (!lock.held()) {
        s.last_error = "can't lock " + s.path + ".lock (the log says why)";
        return false;
    }

    std::string text;
    const int err = ovx::prefs::read_whole_file(s.path, text);
    // Three outcomes: text equal to file_text keeps the parsed document, different text is parsed
    // anew, and a file that does not exist (ENOENT) lets the change go on from the document in
    // memory, which creates the file. Other read errors stop here, since writing would replace
    // contents that were never seen.
    if (err == 0 && !(s.loaded && text == s.file_text)) {
        s.doc = PrefsDocument::parse(text, s.path); // another process changed it
        s.file_text = std::move(text);
        s.loaded = true;
    } else if (err != 0 && err != ENOENT) {
        s.last_error = "can't read " + s.path + " before changing it: " +
                       ovx::prefs::describe_read_error(err);
        ovx_int_log_message("Can't read preferences file '%s' before changing it: %s\n",
                            s.path.c_str(), ovx::prefs::describe_read_error(err).c_str());
        return false;
    }

    // The change works on a copy, so a failed write leaves doc and file_text describing the same
    // contents.
    PrefsDocument next = s.doc;
    // Nothing to change counts as success.
    if (!change(next))
        return true;
    std::string rendered = next.render();
    if (!ovx::prefs::replace_file_atomically(s.path, rendered, &s.last_error))
        return false;
    // Updated only after the file was replaced. Keeping the rendered text lets the next commit
    // recognise its own output and skip the parse.
    s.doc = std::move(next);
    s.file_text = std::move(rendered);
    s.loaded = true;
    return true;
}

bool check_names(const char* section, const char* key) {
    if (section == nullptr || key == nullptr) {
        ovx_int_log_message("Can't change preference '%s' in section '%s': no %s given.\n",
                            key ? key : "(null)", section ? section : "(null)",
                            section == nullptr ? "section" : "key");
        return false;
    }
    if (!ovx::prefs::is_valid_section_name(section) || ovx::prefs::has_control_character(section)) {
        ovx_int_log_message("Refusing a section name: it must not be empty, begin or end with a "
                            "blank, or hold brackets, line ends or control characters.\n");
        return false;
    }
    if (!ovx::prefs::is_valid_key_name(key) || ovx::prefs::has_control_character(key)) {
        ovx_int_log_message("Refusing a key in section '%s': a key must not be empty, begin "
                            "or end with a blank, begin with '[', '#' or ';', or hold '=', "
                            "double quotes, line ends or control characters.\n",
                            section);
        return false;
    }
    return true;
}

bool change_locked(Store& s, const char* section, const char* key, const char* value) {
    if (!check_names(section, key))
        return false;
    if (const char* why = value != nullptr ? ovx::prefs::value_refusal(value) : nullptr) {
        ovx_int_log_message("Refusing value for key '%s' in section '%s': it holds %s.\n", key, section, why);
        return false;
    }
    return commit(s, [&](PrefsDocument& doc) {
        if (value == nullptr)
            return doc.remove(section, key);
        const std::string* old = doc.get(section, key);
        if (old != nullptr && *old == value)
            return false;
        doc.set(section, key, value);
        return true;
    });
}

// The pointer belongs to the document and holds only while the mutex is held and the document
// unchanged; callers copy or parse the string before letting go.
const std::string* lookup_locked(Store& s, const char* section, const char* key) {
    if (section == nullptr || key == nullptr || !ensure_bound(s))
        return nullptr;
    return s.doc.get(section, key);
}

// A number a file holds outside the known range of its key is used at the nearest bound, so a
// hand-edited threshold of -5 or a dead zone of 1 cannot break tracking; the log says so. The
// file keeps what the user wrote.
template <typename T>
void clamp_to_table(const Store& s, const char* section, const char* key, T& value) {
    // Looked up by key name alone, whatever the section. Keys without a row and keys that are not
    // numbers pass unchanged.
    const ovx_setting* row = ovx_int_setting_find_any(key);
    if (row == nullptr || (row->type != OVX_SETTING_INT && row->type != OVX_SETTING_REAL))
        return;
    if (value >= row->min && value <= row->max)
        return;
    // With a row of 0..10, -5 becomes 0 and 12 becomes 10, while 0 and 10 themselves were accepted
    // above.
    const double bound = value < row->min ? row->min : row->max;
    ovx_int_log_message("%s:%d: %s = %g in [%s] is outside %g..%g; using %g.\n", s.path.c_str(),
                        s.doc.line_of(section, key), key, static_cast<double>(value), section,
                        row->min, row->max, bound);
    value = static_cast<T>(bound);
}

} // namespace

namespace {

// Names one per line, as the callers split them.
char* lines_or_null(const std::vector<std::string>& names) {
    std::string all;
    for (const std::string& n : names)
        all += n + '\n';
    return all.empty() ? nullptr : ovx_int_my_strdup(all.c_str());
}

// Adds the first free section "<base>1", "<base>2", ... (with its Title when given, in the same
// write: no file ever holds a new profile without its title). Its name, or null.
char* add_numbered_section(const std::string& base, const char* title) {
    Store& s = store();
    std::lock_guard guard(s.mutex);
    std::string made;
    const bool ok = commit(s, [&](PrefsDocument& doc) {
        for (unsigned n = 1;; ++n) { // ends: a file holds finitely many sections
            std::string candidate = base + ovx::prefs::format_int(static_cast<int>(n));
            if (!doc.has_section(candidate)) {
                doc.add_section(candidate);
                if (title != nullptr)
                    doc.set(candidate, "Title", title);
                made = std::move(candidate);
                return true;
            }
        }
    });
    return ok && !made.empty() ? ovx_int_my_strdup(made.c_str()) : nullptr;
}

} // namespace

extern "C" {

// Selects the file to serve, the default one when file is null. A file that failed to load is
// tried again on the next call, because the shortcut below needs loaded.
bool ovx_int_read_prefs(const char* file, bool force_read) {
    Store& s = store();
    std::lock_guard guard(s.mutex);
    std::string path;
    if (file != nullptr) {
        path = file;
    } else {
        auto p = default_path();
        if (!p)
            return false;
        path = std::move(*p);
    }
    // Without force_read, an edit made to the same file since it was loaded is not picked up here.
    if (s.loaded && s.path == path && !force_read)
        return true;
    return load(s, path);
}

// Forgets the document and the path, but keeps last_error. The next lookup or change binds to the
// default file, even if another one had been read by name.
void ovx_int_free_prefs(void) {
    Store& s = store();
    std::lock_guard guard(s.mutex);
    s.doc = PrefsDocument{};
    s.file_text = std::string{};
    s.path = std::string{};
    s.bound = false;
    s.loaded = false;
}

// Null covers a missing key, a null name and a store with no file to bind to.
char* ovx_int_get_key(const char* section_name, const char* key_name) {
    Store& s = store();
    std::lock_guard guard(s.mutex);
    const std::string* v = lookup_locked(s, section_name, key_name);
    return v == nullptr ? nullptr : ovx_int_my_strdup(v->c_str());
}

// Gives the number as the file has it; the checked variant below also applies the range table.
bool ovx_int_get_key_int(const char* section_name, const char* key_name, int* val) {
    OVX_PREFS_REQUIRE("prefs", val != nullptr);
    Store& s = store();
    std::lock_guard guard(s.mutex);
    const std::string* v = lookup_locked(s, section_name, key_name);
    return v != nullptr && ovx::prefs::parse_int(*v, *val);
}

bool ovx_int_get_key_flt(const char* section_name, const char* key_name, float* val) {
    OVX_PREFS_REQUIRE("prefs", val != nullptr);
    Store& s = store();
    std::lock_guard guard(s.mutex);
    const std::string* v = lookup_locked(s, section_name, key_name);
    return v != nullptr && ovx::prefs::parse_float(*v, *val);
}

// False means missing or not a number. A number out of range still answers true, with val at the
// nearer bound.
bool ovx_int_get_checked_key_int(const char* section_name, const char* key_name, int* val) {
    OVX_PREFS_REQUIRE("prefs", val != nullptr);
    Store& s = store();
    std::lock_guard guard(s.mutex);
    const std::string* v = lookup_locked(s, section_name, key_name);
    if (v == nullptr || !ovx::prefs::parse_int(*v, *val))
        return false;
    clamp_to_table(s, section_name, key_name, *val);
    return true;
}

bool ovx_int_get_checked_key_flt(const char* section_name, const char* key_name, float* val) {
    OVX_PREFS_REQUIRE("prefs", val != nullptr);
    Store& s = store();
    std::lock_guard guard(s.mutex);
    const std::string* v = lookup_locked(s, section_name, key_name);
    if (v == nullptr || !ovx::prefs::parse_float(*v, *val))
        return false;
    // Done under the same lock as the lookup, because the message asks the document for the line
    // of the key.
    clamp_to_table(s, section_name, key_name, *val);
    return true;
}

bool ovx_int_change_key(const char* section_name, const char* key_name, const char* new_value) {
    Store& s = store();
    std::lock_guard guard(s.mutex);
    return change_locked(s, section_name, key_name, new_value);
}

bool ovx_int_change_key_int(const char* section_name, const char* key_name, int new_value) {
    // Formatted before the lock is taken, to keep the time under it short.
    const std::string text = ovx::prefs::format_int(new_value);
    Store& s = store();
    std::lock_guard guard(s.mutex);
    return change_locked(s, section_name, key_name, text.c_str());
}

bool ovx_int_change_key_flt(const char* section_name, const char* key_name, float new_value) {
    const std::string text = ovx::prefs::format_float(new_value);
    Store& s = store();
    std::lock_guard guard(s.mutex);
    return change_locked(s, section_name, key_name, text.c_str());
}

bool ovx_int_change_keys(const char* section_name, const char* const* keys,
                         const char* const* values, size_t count) {
    OVX_PREFS_REQUIRE("prefs", count == 0 || (keys != nullptr && values != nullptr));
    for (size_t i = 0; i < count; ++i) {
        if (!check_names(section_name, keys[i]))
            return false;
        const char* why = values[i] == nullptr ? "nothing (no value given)" : ovx::prefs::value_refusal(values[i]);
        if (why != nullptr) {
            ovx_int_log_message("Refusing value for key '%s' in section '%s': it holds %s.\n", keys[i],
                                section_name, why);
            return false;
        }
    }
    Store& s = store();
    std::lock_guard guard(s.mutex);
    return commit(s, [&](PrefsDocument& doc) {
        bool changed = false;
        for (size_t i = 0; i < count; ++i) {
            const std::string* old = doc.get(section_name, keys[i]);
            if (old != nullptr && *old == values[i])
                continue;
            doc.set(section_name, keys[i], values[i]);
            changed = true;
        }
        return changed;
    });
}

// Null when no failure has been recorded; otherwise a copy the caller frees.
char* ovx_int_prefs_last_error(void) {
    Store& s = store();
    std::lock_guard guard(s.mutex);
    return s.last_error.empty() ? nullptr : ovx_int_my_strdup(s.last_error.c_str());
}

// Joins the parser's warnings into one text, each on a line of the form path:12: message. Null
// means no warnings or no file to bind to.
char* ovx_int_prefs_warnings(void) {
    Store& s = store();
    std::lock_guard guard(s.mutex);
    if (!ensure_bound(s))
        return nullptr;
    std::string out;
    for (const auto& w : s.doc.warnings())
        out += s.path + ":" + std::to_string(w.line) + ": " + w.message + "\n";
    return out.empty() ? nullptr : ovx_int_my_strdup(out.c_str());
}

char* ovx_int_review_prefs(void) {
    Store& s = store();
    std::lock_guard guard(s.mutex);
    // An unread file is held as an empty document, and reviewing that would say nothing about the
    // user's file.
    if (!ensure_bound(s) || !s.loaded)
        return nullptr;
    std::string out;
    for (const auto& w : ovx::prefs::review(s.doc))
        out += s.path + ":" + std::to_string(w.line) + ": " + w.message + "\n";
    return out.empty() ? nullptr : ovx_int_my_strdup(out.c_str());
}

// Uses -1 for a null name or a store without a file; other answers come from section_kind.
int ovx_int_prefs_section_kind(const char* section_name) {
    if (section_name == nullptr)
        return -1;
    Store& s = store();
    std::lock_guard guard(s.mutex);
    if (!ensure_bound(s))
        return -1;
    return ovx::prefs::section_kind(s.doc, section_name);
}

// Null means success; otherwise the result is an error text the caller frees. It works on the file
// itself and needs neither the store nor its mutex.
char* ovx_int_prefs_backup(const char* path) {
    OVX_PREFS_REQUIRE("prefs", path != nullptr);
    std::string text;
    if (const int err = ovx::prefs::read_whole_file(path, text); err != 0)
        return ovx_int_my_strdup((std::string("can't read ") + path + ": " +
                                  ovx::prefs::describe_read_error(err))
                                     .c_str());
    std::string error;
    // "a.conf" is copied to "a.conf.bak", replacing an earlier backup of that name.
    if (ovx::prefs::replace_file_atomically(std::string(path) + ".bak", text, &error))
        return nullptr;
    return ovx_int_my_strdup(error.c_str());
}

// Null means success, as for the backup. The held document is not updated: lookups keep the old
// contents until a forced read or the next commit notices the difference.
char* ovx_int_prefs_write_file(const char* path, const char* text) {
    OVX_PREFS_REQUIRE("prefs", path != nullptr && text != nullptr);
    std::string error;
    if (ovx::prefs::replace_file_atomically(path, text, &error))
        return nullptr;
    return ovx_int_my_strdup(error.c_str());
}

char* ovx_int_find_section(const char* key, const char* value) {
    if (key == nullptr || value == nullptr)
        return nullptr;
    Store& s = store();
    std::lock_guard guard(s.mutex);
    if (!ensure_bound(s))
        return nullptr;
    // The name found points into the document, so it is copied before the guard is released.
    const std::string* name = s.doc.find_section(key, value);
    return name == nullptr ? nullptr : ovx_int_my_strdup(name->c_str());
}

const char* ovx_int_prefs_value_problem(const char* value) {
    return value == nullptr ? nullptr : ovx::prefs::value_refusal(value);
}

const char* ovx_int_prefs_title_problem(const char* title) {
    if (title == nullptr || std::string_view(title).find_first_not_of(" \t") == std::string_view::npos)
        return "nothing but blanks: a profile needs a name to be chosen by";
    return ovx::prefs::value_refusal(title);
}

char* ovx_int_add_profile(const char* title) {
    if (const char* why = ovx_int_prefs_title_problem(title)) {
        ovx_int_log_message("Refusing a profile title: it holds %s.\n", why);
        return nullptr;
    }
    return add_numbered_section("Profile", title);
}

char* ovx_int_prefs_sections(void) {
    Store& s = store();
    std::lock_guard guard(s.mutex);
    if (!ensure_bound(s))
        return nullptr;
    std::vector<std::string> present;
    for (const std::string& n : s.doc.sections())
        if (s.doc.has_section(n))
            present.push_back(n);
    return lines_or_null(present);
}

char* ovx_int_prefs_keys(const char* section_name) {
    if (section_name == nullptr)
        return nullptr;
    Store& s = store();
    std::lock_guard guard(s.mutex);
    if (!ensure_bound(s))
        return nullptr;
    return lines_or_null(s.doc.keys_of(section_name));
}

char* ovx_int_add_unique_section(const char* name) {
    if (name == nullptr || !ovx::prefs::is_valid_section_name(name)) {
        ovx_int_log_message("Can't make a section from the base name '%s'.\n",
                            name ? name : "(null)");
        return nullptr;
    }
    return add_numbered_section(name, nullptr);
}

} // extern "C"
