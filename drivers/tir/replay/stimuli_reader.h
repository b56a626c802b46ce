// Reading a stimuli file: text lines of a direction word and hexadecimal bytes. Lines and
// packets are bounded (longer lines are cut, surplus numbers ignored), so no file, however
// long its lines or however many numbers they carry, makes the reader overrun.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace ovx::replay {

inline constexpr std::size_t max_line_length = 81920;
inline constexpr std::size_t max_packet_size = 16384;
inline constexpr std::size_t max_word_length = 8;

struct parsed_line {
    std::array<char, max_word_length + 1> word{}; // the direction word, cut to 8 characters
    std::size_t count = 0;                        // bytes stored
    bool is_in() const { return word[0] == 'i'; }
};

// Parses len characters of one line (without its newline): the word, then hexadecimal numbers
// separated by blanks until one does not parse or cap bytes are stored. A number keeps its low
// 8 bits.
void parse_line(const char* line, std::size_t len, parsed_line& result, uint8_t* out, std::size_t cap);

class stimuli_reader {
  public:
    // False when the file cannot be opened; every packet is then empty.
    bool open(const char* path);
    bool is_open() const { return file_ != nullptr; }
    // The bytes of the next line whose word begins with "i", into out (at most cap): their
    // count, 0 for such a line without numbers. At the end of the file reading starts again
    // at its beginning, once per call, so a file without "in" lines gives 0 instead of a hang.
    std::size_t next_in_packet(uint8_t* out, std::size_t cap);
    const parsed_line& last_line() const { return parsed_; }

  private:
    struct file_closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    bool read_line(std::size_t* len);

    std::unique_ptr<std::FILE, file_closer> file_;
    std::unique_ptr<std::array<char, max_line_length>> line_;
    parsed_line parsed_;
};

} // namespace ovx::replay
