/*
 * Collects the driver's packets, pauses and log messages in one process-wide list, in the order
 * they happen. The extern "C" functions at the end and record_packet append to it; the query
 * functions copy out the texts of the wanted kinds, so their results do not change when more
 * events arrive. The list has no lock, so events are expected from one thread at a time. Clear it
 * between tests, since it outlives each of them.
 */
#include "tests/tir/transcript.h"

#include <cstdarg>
#include <cstdio>

#include "common/utils/utils.h"

namespace ovx_test {

namespace {
// Built on first use, so an event recorded during static initialisation still finds a constructed
// list.
std::vector<TranscriptEvent>& events() {
    static std::vector<TranscriptEvent> list;
    return list;
}
} // namespace

void clear_transcript() { events().clear(); }
const std::vector<TranscriptEvent>& transcript() { return events(); }

std::string hex_bytes(const unsigned char* data, std::size_t size) {
    std::string text;
    // Holds a space, two hex digits and the terminating null.
    char byte[4];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", data[i]);
        text += byte;
    }
    return text;
}

void record_packet(unsigned char endpoint, const unsigned char* data, std::size_t size) {
    events().push_back({TranscriptEvent::Kind::packet, endpoint, hex_bytes(data, size)});
}

std::vector<std::string> commands_and_waits() {
    std::vector<std::string> out;
    for (const auto& e : events())
        if (e.kind != TranscriptEvent::Kind::log)
            out.push_back(e.text);
    return out;
}

std::vector<std::string> commands() {
    std::vector<std::string> out;
    for (const auto& e : events())
        if (e.kind == TranscriptEvent::Kind::packet)
            out.push_back(e.text);
    return out;
}

std::vector<std::string> log_lines() {
    std::vector<std::string> out;
    for (const auto& e : events())
        if (e.kind == TranscriptEvent::Kind::log)
            out.push_back(e.text);
    return out;
}

// The index counts log messages alone, so it fits log_lines() but not transcript().
long find_log(const std::string& message, std::size_t from) {
    const auto lines = log_lines();
    for (std::size_t i = from; i < lines.size(); ++i)
        if (lines[i] == message)
            return static_cast<long>(i);
    return -1;
}

bool logged(const std::string& message) { return find_log(message) >= 0; }

} // namespace ovx_test

extern "C" {

__attribute__((visibility("default"))) void ovx_int_valog_message(const char* format, va_list ap) {
    va_list copy;
    // Measuring the length uses up a va_list, so it works on a copy and leaves ap for the
    // formatting below.
    va_copy(copy, ap);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0U, '\0');
    if (n > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, ap);
    ovx_test::events().push_back({ovx_test::TranscriptEvent::Kind::log, 0, text});
}

__attribute__((visibility("default"))) void ovx_int_log_message(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    ovx_int_valog_message(format, ap);
    va_end(ap);
}

// 70000 gives "wait 70", 1500 gives "wait 1500us" and 0 gives "wait 0".
__attribute__((visibility("default"))) void ovx_int_usleep(uint32_t usec) {
    // Sub-millisecond pauses do not occur in the camera sequences; show them in microseconds.
    std::string text = usec % 1000 == 0 ? "wait " + std::to_string(usec / 1000) : "wait " + std::to_string(usec) + "us";
    ovx_test::events().push_back({ovx_test::TranscriptEvent::Kind::wait, 0, text});
}

} // extern "C"
