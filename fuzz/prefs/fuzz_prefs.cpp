// The preferences store on an arbitrary configuration file: the input is the file in a private
// HOME; the store reads it, answers lookups, changes a few keys and reads the result back.
//
// What must hold for any file: a lookup answers a value without double quotes or line ends,
// a numeric lookup answers only finite numbers, a found value finds its section, a change that
// succeeds reads back from the file, a change that is refused leaves the file byte for byte as
// it was, and an unchanged document renders to the text it was parsed from.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/prefs/prefs.h"
#include "core/prefs/prefs_document.h"
#include "fuzz/support/fuzz_support.h"

namespace {

std::string conf_path;

std::string read_back() {
    std::string text;
    FILE* f = std::fopen(conf_path.c_str(), "rb");
    if (f == nullptr)
        return text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    std::fclose(f);
    return text;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Names worth asking for: the bracketed names and the words before '=' that the text holds
// (a rough cut, not the parser's), besides the names the programs really use.
void collect_names(std::string_view text, std::vector<std::string>& sections,
                   std::vector<std::string>& keys) {
    while (!text.empty() && (sections.size() < 6 || keys.size() < 6)) {
        const size_t nl = text.find('\n');
        std::string_view line = trim(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            if (sections.size() < 6)
                sections.emplace_back(trim(line.substr(1, line.size() - 2)));
        } else if (const size_t eq = line.find('='); eq != std::string_view::npos) {
            if (keys.size() < 6)
                keys.emplace_back(trim(line.substr(0, eq)));
        }
    }
}

bool is_clean_value(const char* v) { return std::strpbrk(v, "\"\n") == nullptr; }

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        lines.push_back(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    }
    return lines;
}

// Clearing a key drops exactly its line or, when there was none, writes nothing. A second line
// of the same key (ignored while the first one stood) may be served afterwards, so the check
// is on the lines rather than on the lookup.
void check_removal(const std::string& before, const std::string& after) {
    const auto b = lines_of(before);
    const auto a = lines_of(after);
    if (a == b)
        return;
    FUZZ_REQUIRE(a.size() + 1 == b.size());
    size_t i = 0;
    while (i < a.size() && a[i] == b[i])
        ++i;
    for (; i < a.size(); ++i)
        FUZZ_REQUIRE(a[i] == b[i + 1]);
}

void check_change(const std::string& section, const std::string& key, const char* value) {
    const std::string before = read_back();
    const bool ok = ovx_int_change_key(section.c_str(), key.c_str(), value);
    if (!ok) {
        FUZZ_REQUIRE(read_back() == before);
        return;
    }
    if (value == nullptr) {
        check_removal(before, read_back());
        return;
    }
    FUZZ_REQUIRE(ovx_int_read_prefs(nullptr, true));
    char* now = ovx_int_get_key(section.c_str(), key.c_str());
    FUZZ_REQUIRE(now != nullptr);
    FUZZ_REQUIRE(std::strcmp(now, value) == 0);
    std::free(now);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    conf_path = ovix_fuzz::make_scratch_home("prefs");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // The document alone: parsing keeps every line, so rendering gives the text back, with
    // a line end added to a last line that had none.
    {
        const auto doc = ovx::prefs::PrefsDocument::parse(text, "fuzz input");
        std::string expected(text);
        if (!expected.empty() && expected.back() != '\n')
            expected.push_back('\n');
        FUZZ_REQUIRE(doc.render() == expected);
    }

    ovix_fuzz::write_file(conf_path, data, size);
    FUZZ_REQUIRE(ovx_int_read_prefs(nullptr, true));

    std::vector<std::string> sections{"Global", "Default"};
    std::vector<std::string> keys{"Input", "Title", "PREFIX"};
    collect_names(text, sections, keys);
    // A name cut at a zero byte is another name than the file's: the answers of the C
    // interface are then about that other name, and the cross-checks below do not apply.
    const bool has_zero = text.find('\0') != std::string_view::npos;

    for (const std::string& s : sections) {
        for (const std::string& k : keys) {
            char* v = ovx_int_get_key(s.c_str(), k.c_str());
            if (v != nullptr) {
                FUZZ_REQUIRE(is_clean_value(v));
                if (!has_zero) {
                    char* found = ovx_int_find_section(k.c_str(), v);
                    FUZZ_REQUIRE(found != nullptr);
                    std::free(found);
                }
            }
            int i = 0;
            const bool is_int = ovx_int_get_key_int(s.c_str(), k.c_str(), &i);
            float f = 0.0f;
            if (ovx_int_get_key_flt(s.c_str(), k.c_str(), &f))
                FUZZ_REQUIRE(std::isfinite(f));
            FUZZ_REQUIRE(!is_int || v != nullptr);
            std::free(v);
        }
    }

    // Changes: names and values taken from the file itself, so both valid and invalid ones occur.
    const std::string& s1 = sections.back();
    const std::string& k1 = keys.back();
    const std::string value = size > 8 ? std::string(text.substr(size / 2, 12)) : "fuzz value";
    if (value.find('\0') == std::string::npos)
        check_change(s1, k1, value.c_str());
    check_change(sections.front(), keys.back(), "plain value");
    check_change(s1, keys.front(), nullptr);

    int n = 0;
    if (size >= 4)
        std::memcpy(&n, data + size - 4, 4);
    if (ovx_int_change_key_int(s1.c_str(), "FuzzInt", n)) {
        FUZZ_REQUIRE(ovx_int_read_prefs(nullptr, true));
        int back = 0;
        FUZZ_REQUIRE(ovx_int_get_key_int(s1.c_str(), "FuzzInt", &back) && back == n);
    }
    float x = 0.0f;
    if (size >= 4)
        std::memcpy(&x, data, 4);
    if (std::isfinite(x) && ovx_int_change_key_flt(s1.c_str(), "FuzzReal", x)) {
        FUZZ_REQUIRE(ovx_int_read_prefs(nullptr, true));
        float back = 0.0f;
        FUZZ_REQUIRE(ovx_int_get_key_flt(s1.c_str(), "FuzzReal", &back));
        FUZZ_REQUIRE(std::memcmp(&back, &x, sizeof x) == 0 || (back == 0.0f && x == 0.0f));
    }

    if (char* made = ovx_int_add_unique_section("Profile")) {
        FUZZ_REQUIRE(std::strncmp(made, "Profile", 7) == 0);
        char* title = ovx_int_get_key(made, "Title");
        FUZZ_REQUIRE(title == nullptr);
        std::free(made);
    }

    ovx_int_free_prefs();
    ovix_fuzz::trim_log();
    return 0;
}
