// Allocation and duplication that never return null, and small string helpers.
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/utils/check.h"
#include "common/utils/error_text.h"
#include "common/utils/utils.h"

extern "C" {

// Wraps the C allocation calls so that running out of memory ends the process here:
// ovx_int_my_malloc logs the cause and aborts, ovx_int_my_strdup logs it and exits with status 1.
// ovx_int_my_strcat differs and hands null back when asprintf fails, so its callers must test the
// result. A null string argument stops the process through OVX_CHECK.
void* ovx_int_my_malloc(size_t size) {
    // malloc(0) may legally answer null; callers rely on never seeing null.
    void* p = std::malloc(size != 0 ? size : 1);
    if (p == nullptr) {
        std::array<char, ovx_utils::error_text_size> buf{};
        ovx_int_log_message("Can't malloc memory! %s\n",
                            ovx_utils::error_text(errno, buf.data(), buf.size()));
        // p is null on this path, so the check fails for certain; it serves to log the place and
        // abort.
        OVX_CHECK("utils", p != nullptr);
    }
    return p;
}

char* ovx_int_my_strdup(const char* s) {
    OVX_CHECK("utils", s != nullptr);
    char* p = strdup(s);
    if (p == nullptr) {
        std::array<char, ovx_utils::error_text_size> buf{};
        ovx_int_log_message("Can't strdup! %s\n",
                            ovx_utils::error_text(errno, buf.data(), buf.size()));
        std::exit(1);
    }
    return p;
}

char* ovx_int_my_strcat(const char* s1, const char* s2) {
    OVX_CHECK("utils", s1 != nullptr && s2 != nullptr);
    char* p = nullptr;
    if (asprintf(&p, "%s%s", s1, s2) < 0)
        return nullptr;
    return p;
}

void ovx_int_strlower(char* s) {
    OVX_CHECK("utils", s != nullptr);
    for (; *s != '\0'; ++s)
        *s = static_cast<char>(std::tolower(static_cast<unsigned char>(*s)));
}

} // extern "C"
