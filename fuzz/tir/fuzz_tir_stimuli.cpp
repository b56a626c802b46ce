// The replay transport's stimuli reader on arbitrary files and lines.
//
// The input is parsed as one line from an exactly sized copy (no terminator) with a small
// output buffer, and then written to a file that the reader plays packet by packet, rewinding
// at its end. Counts must stay within the buffers, and a file without "in" lines must give
// empty packets instead of looping.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "drivers/tir/replay/stimuli_reader.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string scratch = ovix_fuzz::make_scratch_dir("tir_stimuli");
    static const std::string path = scratch + "/stimuli";
    using namespace ovx::replay;

    {
        const std::vector<char> line(data, data + size);
        parsed_line p;
        std::vector<uint8_t> out(7);
        parse_line(line.data(), line.size(), p, out.data(), out.size());
        FUZZ_REQUIRE(p.count <= out.size());
        FUZZ_REQUIRE(p.word[max_word_length] == '\0');
    }

    ovix_fuzz::write_file(path, data, size);
    stimuli_reader reader;
    FUZZ_REQUIRE(reader.open(path.c_str()));
    auto packet = std::make_unique<std::vector<uint8_t>>(max_packet_size);
    for (int i = 0; i < 4; ++i) {
        const size_t n = reader.next_in_packet(packet->data(), i == 3 ? 5 : packet->size());
        FUZZ_REQUIRE(n <= (i == 3 ? 5U : max_packet_size));
        if (n > 0)
            FUZZ_REQUIRE(reader.last_line().is_in());
    }
    return 0;
}
