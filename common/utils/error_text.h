// The text of an error number, for the modules of utils (not part of the library interface).
#ifndef OVIX_COMMON_UTILS_ERROR_TEXT_H
#define OVIX_COMMON_UTILS_ERROR_TEXT_H

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

namespace ovx_utils {

// glibc's GNU strerror_r returns the text, which may or may not live in the buffer; the XSI
// variant would return an int and silently break every caller, so insist on the GNU one.
static_assert(std::is_same_v<decltype(strerror_r(0, std::declval<char*>(), 0)), char*>,
              "the GNU strerror_r that returns the text is required");

constexpr std::size_t error_text_size = 2048;

inline const char* error_text(int err, char* buf, std::size_t size) {
    return strerror_r(err, buf, size);
}

} // namespace ovx_utils

#endif
