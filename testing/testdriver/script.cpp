/*
 * Turns script text into the steps and settings the test driver plays. parse_file reads the file
 * in bounded pieces and hands each line to parse_line, which splits it into words with Tokens and
 * gathers a step in a local Step. A line changes the script only after the whole of it has been
 * accepted, so a malformed one costs just itself. parse_line gives the reason for a refusal, and
 * parse_file logs it with the path and line number.
 */
#include "testing/testdriver/script.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/utils/utils.h"

namespace ovx_testdrv {
namespace {

// Holds a view and not a copy, so the text must outlive both the object and the words it gives.
// '\r' counts as a blank, which lets files with CRLF line ends parse.
class Tokens {
  public:
    explicit Tokens(std::string_view text) : rest_(text) {}

    // The next blank-separated word, empty at the end.
    std::string_view next() {
        std::size_t begin = rest_.find_first_not_of(" \t\r");
        if (begin == std::string_view::npos) {
            rest_ = {};
            return {};
        }
        rest_.remove_prefix(begin);
        std::size_t end = rest_.find_first_of(" \t\r");
        std::string_view word = rest_.substr(0, end);
        rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end);
        return word;
    }

    bool at_end() {
        std::size_t begin = rest_.find_first_not_of(" \t\r");
        return begin == std::string_view::npos;
    }

  private:
    std::string_view rest_;
};

// The whole word must be a number no larger than max: with a max of 65535, "65535" passes while
// "65536", "12x" and "-1" fail. out is written only on success.
bool to_unsigned(std::string_view word, std::uint64_t max, std::uint64_t& out) {
    if (word.empty())
        return false;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || end != word.data() + word.size() || value > max)
        return false;
    out = value;
    return true;
}

bool to_float(std::string_view word, float& out) {
    if (word.empty())
        return false;
    float value = 0;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    // from_chars also accepts "inf" and "nan", which isfinite turns away.
    if (ec != std::errc() || end != word.data() + word.size() || !std::isfinite(value))
        return false;
    out = value;
    return true;
}

// "face <confidence>" closes a frame line: the frame carries a face tracker's report.
bool parse_face(Tokens& tokens, Step& step, std::string& error) {
    float confidence = 0.0f;
    if (!to_float(tokens.next(), confidence) || confidence < 0.0f || confidence > 1.0f) {
        error = "face needs a confidence from 0 to 1";
        return false;
    }
    if (!tokens.at_end()) {
        error = "face <confidence> ends a frame line";
        return false;
    }
    step.face_reported = true;
    step.face_confidence = confidence;
    return true;
}

// Reads what follows the word "frame": "640 480 100 200 50 face 0.5" gives a 640 x 480 image, one
// blob at 100, 200 with score 50, and a face report of 0.5.
bool parse_frame(Tokens& tokens, Step& step, std::string& error) {
    std::uint64_t w = 0;
    std::uint64_t h = 0;
    if (!to_unsigned(tokens.next(), kMaxImageSide, w) || !to_unsigned(tokens.next(), kMaxImageSide, h) ||
        w == 0 || h == 0) {
        error = "frame needs a width and a height from 1 to 65535";
        return false;
    }
    step.kind = Step::Kind::frame;
    step.width = static_cast<unsigned>(w);
    step.height = static_cast<unsigned>(h);
    while (!tokens.at_end()) {
        const std::string_view word = tokens.next();
        if (word == "face")
            return parse_face(tokens, step, error);
        // Tested before the slot is used, so a fourth blob cannot index past the array. "face" is
        // tested earlier still and may follow three blobs.
        if (step.num_blobs == step.blobs.size()) {
            error = "a frame has at most 3 blobs";
            return false;
        }
        blob_type& blob = step.blobs[step.num_blobs];
        std::uint64_t score = 0;
        if (!to_float(word, blob.x) || !to_float(tokens.next(), blob.y) ||
            !to_unsigned(tokens.next(), UINT32_MAX, score)) {
            error = "a blob is <x> <y> <score>: two finite numbers and a count";
            return false;
        }
        blob.score = static_cast<unsigned>(score);
        ++step.num_blobs;
    }
    return true;
}

} // namespace

bool parse_line(std::string_view line, Script& script, std::string& error) {
    if (line.size() > kMaxLineLength) {
        error = "line too long";
        return false;
    }
    Tokens tokens(line);
    std::string_view word = tokens.next();
    // A '#' starts a comment only at the front of the first word; after a command it is refused
    // like other stray words.
    if (word.empty() || word.front() == '#')
        return true;

    Step step;
    bool is_step = true;
    if (word == "frame") {
        if (!parse_frame(tokens, step, error))
            return false;
    } else if (word == "noframe") {
        step.kind = Step::Kind::no_frame;
    } else if (word == "error") {
        step.kind = Step::Kind::error;
    } else if (word == "initfail" || word == "repeat") {
        is_step = false;
    } else if (word == "interval") {
        std::uint64_t us = 0;
        if (!to_unsigned(tokens.next(), kMaxIntervalUs, us)) {
            error = "interval needs microseconds from 0 to 10000000";
            return false;
        }
        if (!tokens.at_end()) {
            error = "unexpected words after the command";
            return false;
        }
        script.interval_us = static_cast<std::uint32_t>(us);
        return true;
    } else {
        error = "unknown command";
        return false;
    }
    if (!tokens.at_end()) {
        error = "unexpected words after the command";
        return false;
    }
    // The two flags wait until the end of the line has been checked, so "repeat 3" is refused
    // without setting repeat.
    if (!is_step) {
        if (word == "initfail")
            script.init_fails = true;
        else
            script.repeat = true;
        return true;
    }
    if (script.steps.size() >= kMaxSteps) {
        error = "too many steps";
        return false;
    }
    script.steps.push_back(step);
    return true;
}

int parse_file(const char* path, Script& script) {
    FILE* file = std::fopen(path, "r");
    if (file == nullptr) {
        ovx_int_log_message("testdriver: can't read script '%s': %s\n", path, std::strerror(errno));
        return -1;
    }
    // Cleared only once the file is open, so a failed open leaves the caller's script alone.
    script = Script{};
    int malformed = 0;
    unsigned line_no = 0;
    // One byte more than a valid line plus its newline, so an over-long line is recognised.
    char buf[kMaxLineLength + 3];
    bool skipping_rest = false;
    while (std::fgets(buf, sizeof buf, file) != nullptr) {
        std::size_t len = std::strlen(buf);
        bool complete = len > 0 && buf[len - 1] == '\n';
        if (skipping_rest) {
            skipping_rest = !complete;
            continue;
        }
        // Continued pieces of an over-long line do not get here, so the number stays that of the
        // line in the file.
        ++line_no;
        // A last line without a newline has reached the end of the file and is parsed like the
        // others.
        if (complete)
            buf[--len] = '\0';
        else if (!std::feof(file))
            skipping_rest = true;  // the line goes on past the buffer: too long
        std::string error;
        std::string_view line(buf, len);
        // One fgets gives at most 257 characters here. A line that goes on past them is cut to
        // 256, one over the limit, so parse_line refuses it once and the loop skips the rest.
        if (skipping_rest)
            line = std::string_view(buf, kMaxLineLength + 1);
        if (!parse_line(line, script, error)) {
            ovx_int_log_message("testdriver: %s:%u: %s, line ignored\n", path, line_no, error.c_str());
            ++malformed;
        }
    }
    std::fclose(file);
    return malformed;
}

} // namespace ovx_testdrv
