/*
 * Turns a text recording into packets, one for each line whose first word begins with "i".
 * next_in_packet draws lines through read_line, lets parse_line split them into word and bytes,
 * and skips the other lines. The line buffer and the last parsed line are members, so last_line()
 * describes the line parsed most recently. open comes first, as it provides both the file and the
 * buffer.
 */
#include "drivers/tir/replay/stimuli_reader.h"

namespace ovx::replay {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

void parse_line(const char* line, std::size_t len, parsed_line& result, uint8_t* out, std::size_t cap) {
    result = parsed_line{};
    std::size_t i = 0;
    while (i < len && is_blank(line[i]))
        ++i;
    std::size_t w = 0;
    while (i < len && !is_blank(line[i])) {
        if (w < max_word_length)
            result.word[w++] = line[i];
        ++i;
    }
    while (result.count < cap) {
        while (i < len && is_blank(line[i]))
            ++i;
        // The prefix is skipped only when a digit follows. "0x1F" gives 0x1F, while "0xg" is read
        // as the number 0 and then ends the list at the x.
        if (i + 1 < len && line[i] == '0' && (line[i + 1] == 'x' || line[i + 1] == 'X') && i + 2 < len &&
            hex_value(line[i + 2]) >= 0)
            i += 2;
        if (i >= len || hex_value(line[i]) < 0)
            return;
        unsigned int value = 0;
        while (i < len && hex_value(line[i]) >= 0) {
            // Masking at each digit avoids overflow on long numbers: 123 becomes 0x01, 0x12, then
            // 0x23.
            value = ((value << 4) | static_cast<unsigned int>(hex_value(line[i]))) & 0xFFU;
            ++i;
        }
        out[result.count++] = static_cast<uint8_t>(value);
        // Something glued to the number ends the list, as it would for scanf.
        if (i < len && !is_blank(line[i]))
            return;
    }
}

bool stimuli_reader::open(const char* path) {
    file_.reset(path != nullptr ? std::fopen(path, "r") : nullptr);
    if (file_ && !line_)
        line_ = std::make_unique<std::array<char, max_line_length>>();
    return is_open();
}

bool stimuli_reader::read_line(std::size_t* len) {
    std::FILE* f = file_.get();
    std::size_t n = 0;
    bool any = false;
    int c = 0;
    while ((c = getc_unlocked(f)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        // Surplus characters are still consumed, so the next call starts at a new line.
        if (n < line_->size())
            (*line_)[n++] = static_cast<char>(c);
    }
    *len = n;
    // Tells an empty line (true, length 0) from the end of the file (false).
    return any;
}

std::size_t stimuli_reader::next_in_packet(uint8_t* out, std::size_t cap) {
    if (!is_open())
        return 0;
    bool rewound = false;
    while (true) {
        std::size_t len = 0;
        if (!read_line(&len)) {
            if (rewound)
                return 0;
            std::rewind(file_.get());
            rewound = true;
            continue;
        }
        parse_line(line_->data(), len, parsed_, out, cap < max_packet_size ? cap : max_packet_size);
        if (parsed_.is_in())
            return parsed_.count;
    }
}

} // namespace ovx::replay
