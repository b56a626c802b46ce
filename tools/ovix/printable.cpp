/*
 * Escapes control characters byte by byte; bytes from 0x80 up pass unchanged, so UTF-8 text stays
 * whole.
 */
#include "tools/ovix/printable.h"

#include <cstdio>

namespace ovix_cli {

std::string printable(std::string_view text, bool keep_line_ends) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the comparison with
        // 0x20.
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7f) {
            out.push_back(c);
        } else if (c == '\n') {
            out += keep_line_ends ? "\n" : "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            char hex[5];
            // ESC becomes the four characters \x1b, which with the terminating zero fill hex
            // exactly.
            std::snprintf(hex, sizeof hex, "\\x%02x", u);
            out += hex;
        }
    }
    return out;
}

} // namespace ovix_cli
