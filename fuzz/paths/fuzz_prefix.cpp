// Both readers of the installation prefix on an arbitrary configuration file: the one of the
// programs (ovx_int_get_app_path, word by word with fscanf) and the X-Plane loader's own (line by
// line, without the preferences store). Each is compared with a model of its reading rules
// written here over the bytes in memory, so a disagreement is a finding in one or the other.
#include <strings.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "common/utils/utils.h"
#include "fuzz/support/fuzz_support.h"
#include "xplane/loader_internal.h"

namespace {

std::string conf_path;

// C's isspace in the "C" locale: what %s and the blanks of a scanf pattern skip.
bool c_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A C string stops at its first zero byte.
std::string_view as_c_string(std::string_view s) { return s.substr(0, s.find('\0')); }

// The tail of a scanf match of ` = "%[^"\n]` (and of `%s = "%[^"\n]` after the word): blanks,
// '=', blanks, '"', then at least one character up to '"', '\n' or the end.
std::optional<std::string> quoted_value(std::string_view rest, size_t max_value) {
    size_t i = 0;
    while (i < rest.size() && c_space(static_cast<unsigned char>(rest[i])))
        ++i;
    if (i >= rest.size() || rest[i] != '=')
        return std::nullopt;
    ++i;
    while (i < rest.size() && c_space(static_cast<unsigned char>(rest[i])))
        ++i;
    if (i >= rest.size() || rest[i] != '"')
        return std::nullopt;
    ++i;
    size_t end = i;
    while (end < rest.size() && end - i < max_value && rest[end] != '"' && rest[end] != '\n')
        ++end;
    if (end == i)
        return std::nullopt;
    return std::string(rest.substr(i, end - i));
}

// The programs' reader: words of at most 2040 bytes (a zero byte is part of a word, but the
// comparison stops at it); after a word equal to PREFIX ignoring case, the rest of its line as
// fgets gives it into 2040 bytes, read as a C string.
std::optional<std::string> model_app_prefix(std::string_view t) {
    size_t pos = 0;
    for (;;) {
        while (pos < t.size() && c_space(static_cast<unsigned char>(t[pos])))
            ++pos;
        if (pos >= t.size())
            return std::nullopt;
        const size_t start = pos;
        while (pos < t.size() && pos - start < 2040 && !c_space(static_cast<unsigned char>(t[pos])))
            ++pos;
        const std::string word(as_c_string(t.substr(start, pos - start)));
        if (strcasecmp(word.c_str(), "PREFIX") != 0)
            continue;
        if (pos >= t.size())
            return std::nullopt;
        const size_t rest_start = pos;
        while (pos < t.size() && pos - rest_start < 2039) {
            if (t[pos++] == '\n')
                break;
        }
        if (auto v = quoted_value(as_c_string(t.substr(rest_start, pos - rest_start)), 2039))
            return v;
    }
}

// The loader's reader: lines of at most 4095 bytes (longer ones are skipped whole), each read as
// a C string and matched as a whole against `%s = "%[^"\n]` with the word equal to "prefix"
// ignoring case.
std::optional<std::string> model_loader_prefix(std::string_view t) {
    while (!t.empty()) {
        const size_t nl = t.find('\n');
        const std::string_view line = t.substr(0, nl);
        t = nl == std::string_view::npos ? std::string_view{} : t.substr(nl + 1);
        if (line.size() > 4095)
            continue;
        const std::string_view s = as_c_string(line);
        size_t i = 0;
        while (i < s.size() && c_space(static_cast<unsigned char>(s[i])))
            ++i;
        const size_t start = i;
        while (i < s.size() && !c_space(static_cast<unsigned char>(s[i])))
            ++i;
        if (i == start)
            continue;
        const std::string word(s.substr(start, i - start));
        auto v = quoted_value(s.substr(i), 4095);
        if (v && strcasecmp(word.c_str(), "prefix") == 0)
            return v;
    }
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    conf_path = ovix_fuzz::make_scratch_home("prefix");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ovix_fuzz::write_file(conf_path, data, size);

    const auto expected_app = model_app_prefix(text);
    char* app = ovx_int_get_app_path("/ovx_server1");
    if (expected_app) {
        FUZZ_REQUIRE(app != nullptr);
        FUZZ_REQUIRE(std::string(app) == *expected_app + "/ovx_server1");
    } else {
        FUZZ_REQUIRE(app == nullptr);
    }
    std::free(app);

    const auto expected_loader = model_loader_prefix(text);
    const auto loader = ovix_loader::get_prefix();
    FUZZ_REQUIRE(loader.has_value() == expected_loader.has_value());
    if (loader)
        FUZZ_REQUIRE(*loader == *expected_loader);

    ovix_fuzz::trim_log();
    return 0;
}
