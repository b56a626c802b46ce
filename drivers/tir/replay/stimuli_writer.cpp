/*
 * Draws light spots as rows of lit pixels, packs them into the byte layout of the chosen camera
 * and writes each frame as one "in" line of text. write_stimuli runs the chain: preamble lines
 * first, then render_runs, encode_frame and stimuli_line for each frame. Between the steps a frame
 * is a list of runs, each with a line, a first position and one value per lit position.
 * render_runs emits them by ascending line and then position, an order the grey SmartNav4 layout
 * depends on. The encoders leave out runs whose numbers do not fit their fields.
 */
#include "drivers/tir/replay/stimuli_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace ovx::replay {

namespace {

constexpr std::size_t max_packet = 62; // a full stripe packet; two filler bytes follow it

void put_be32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// Position of the final lit pixel: first 10 with 3 values gives 12. The run must not be empty, or
// the result lies before first; render_runs makes no empty runs.
unsigned last_of(const run& r) { return r.first + static_cast<unsigned>(r.values.size()) - 1; }

// sum_x weights each value by its offset from the run's start, not by its column: values 5, 7, 9
// give sum 21 and sum_x 0 + 7 + 18 = 25.
void sums(const run& r, uint32_t& sum, uint32_t& sum_x) {
    sum = 0;
    sum_x = 0;
    for (std::size_t k = 0; k < r.values.size(); ++k) {
        sum += r.values[k];
        sum_x += static_cast<uint32_t>(k) * r.values[k];
    }
}

// Records of the 0x1C stream, split into packets of at most 62 bytes.
std::vector<uint8_t> stripe_packets(const std::vector<std::vector<uint8_t>>& records, std::size_t rec) {
    std::vector<uint8_t> out;
    // Whole records only, so none is split between packets: 20 records of 3 bytes or 15 of 4, both
    // filling exactly 62 bytes with the two header bytes.
    const std::size_t per_packet = (max_packet - 2) / rec;
    for (std::size_t i = 0; i < records.size(); i += per_packet) {
        const std::size_t n = std::min(per_packet, records.size() - i);
        const std::size_t size = 2 + n * rec;
        out.push_back(static_cast<uint8_t>(size));
        out.push_back(0x1C);
        for (std::size_t j = 0; j < n; ++j)
            out.insert(out.end(), records[i + j].begin(), records[i + j].end());
        // The filler is not counted in the size byte, which stays 62 although 64 bytes are
        // written.
        if (size == max_packet)
            out.insert(out.end(), {0x00, 0x00});
    }
    return out;
}

std::vector<uint8_t> encode_0x1c(dev_found model, const std::vector<run>& runs) {
    const bool tir2 = model == TIR2;
    std::vector<std::vector<uint8_t>> records;
    for (const run& r : runs) {
        const unsigned last = last_of(r);
        if (tir2) {
            // This layout has one byte per field and no flags, so larger values are left out. A
            // run of three zeros would read as the end record.
            if (r.line > 0xFF || last > 0xFF || (r.line == 0 && r.first == 0 && last == 0))
                continue;
            records.push_back({static_cast<uint8_t>(r.line), static_cast<uint8_t>(r.first), static_cast<uint8_t>(last)});
            continue;
        }
        if (r.line > 0x1FF || last > 0x3FF)
            continue;
        const auto flags = static_cast<uint8_t>(((r.first & 0x100) ? 0x80 : 0) | ((last & 0x100) ? 0x40 : 0) |
                                                ((r.line & 0x100) ? 0x20 : 0) | ((r.first & 0x200) ? 0x10 : 0) |
                                                ((last & 0x200) ? 0x08 : 0));
        if (r.line == 0 && r.first == 0 && last == 0)
            continue; // would read as the frame end
        records.push_back({static_cast<uint8_t>(r.line), static_cast<uint8_t>(r.first), static_cast<uint8_t>(last), flags});
    }
    // The all-zero record ends the frame. It is added even without runs, so an empty TIR2 frame is
    // still the packet 05 1C 00 00 00.
    records.emplace_back(tir2 ? 3 : 4, uint8_t{0});
    return stripe_packets(records, tir2 ? 3 : 4);
}

std::vector<uint8_t> encode_tir5(const std::vector<run>& runs, unsigned counter) {
    std::vector<uint8_t> out{static_cast<uint8_t>(counter), 0x10, 0x05, 0x00};
    // Makes the four header bytes XOR to 0xAA: for counter 0 this is 0xAA ^ 0x10 ^ 0x05 = 0xBF.
    out[3] = static_cast<uint8_t>(0xAA ^ out[0] ^ out[1] ^ out[2]);
    for (const run& r : runs) {
        uint32_t sum = 0;
        uint32_t sum_x = 0;
        sums(r, sum, sum_x);
        const std::size_t pixels = r.values.size();
        // The limits match the field widths packed below: 10 bits first, 9 line, 10 pixels, 20
        // sum_x and 15 sum, 64 in all. A larger value would spill into the neighbouring field.
        if (r.first > 0x3FF || r.line > 0x1FF || pixels > 0x3FF || sum_x > 0xFFFFF || sum > 0x7FFF)
            continue;
        const uint64_t v = (uint64_t{r.first} << 54) | (uint64_t{r.line} << 45) | (uint64_t{pixels} << 35) |
                           (uint64_t{sum_x} << 15) | sum;
        for (int shift = 56; shift >= 0; shift -= 8)
            out.push_back(static_cast<uint8_t>(v >> shift));
    }
    // Counts the run bytes without the 4-byte header, so two runs give 16. encode_sn4 includes its
    // header in the count.
    put_be32(out, static_cast<uint32_t>(out.size() - 4));
    return out;
}

std::vector<uint8_t> encode_sn4(const std::vector<run>& runs, unsigned counter, uint8_t buttons, sn4_format format) {
    const bool grey = format == sn4_format::grey;
    std::vector<uint8_t> out{buttons, static_cast<uint8_t>(grey ? 0x04 : 0x00), 0x00, 0x00};
    put_be32(out, grey ? 0U : counter);
    uint8_t x = 0;
    for (uint8_t b : out)
        x = static_cast<uint8_t>(x ^ b);
    // Byte 2 is still zero while x is computed, so filling it in makes the eight bytes XOR to
    // 0xAA. Buttons 3 with counter 0 in the non-grey format gives 0xA9.
    out[2] = static_cast<uint8_t>(0xAA ^ x);
    if (grey) {
        out.insert(out.end(), 4, uint8_t{0});
        unsigned prev_line = 0;
        for (const run& r : runs) {
            // Besides oversized values, a run that goes back to an earlier line is left out, so
            // line numbers never decrease within a frame.
            if (r.first > 0x3FF || r.line > 0x1FF || r.line < prev_line)
                continue;
            prev_line = r.line;
            out.push_back(static_cast<uint8_t>(r.first));
            out.push_back(static_cast<uint8_t>(r.line));
            out.push_back(static_cast<uint8_t>(((r.first & 0x100) ? 0x01 : 0) | ((r.first & 0x200) ? 0x02 : 0) |
                                               ((r.line & 0x100) ? 0x04 : 0)));
            for (uint8_t v : r.values)
                out.push_back(v == 0 ? uint8_t{1} : v);
            out.push_back(0x00);
        }
    } else {
        for (const run& r : runs) {
            const unsigned last = last_of(r);
            if (r.line > 0x3FF || last > 0x7FF)
                continue;
            const unsigned f = r.first;
            out.push_back(static_cast<uint8_t>(r.line));
            out.push_back(static_cast<uint8_t>(f));
            out.push_back(static_cast<uint8_t>(last));
            // The bits above the low bytes, interleaved: first 0x500 and last 0x512 on a line
            // below 0x100 give 0x01 | 0x02 | 0x40 | 0x80 = 0xC3.
            out.push_back(static_cast<uint8_t>(((last & 0x100) ? 0x01 : 0) | ((f & 0x100) ? 0x02 : 0) |
                                               ((r.line & 0x100) ? 0x04 : 0) | ((last & 0x200) ? 0x08 : 0) |
                                               ((f & 0x200) ? 0x10 : 0) | ((r.line & 0x200) ? 0x20 : 0) |
                                               ((last & 0x400) ? 0x40 : 0) | ((f & 0x400) ? 0x80 : 0)));
        }
    }
    put_be32(out, static_cast<uint32_t>(out.size())); // the trailer counts everything before it
    return out;
}

} // namespace

geometry model_geometry(dev_found model) {
    switch (model) {
    case TIR2:
        return {256, 256, 1.0};
    case TIR3:
        return {440, 314, 1.0};
    case TIR4:
    case SMARTNAV3:
        return {400, 300, 2.0};
    case SMARTNAV4:
        // Doubling 640 columns gives positions up to 1279, which is why the non-grey encoder
        // allows 11 bits for them.
        return {640, 480, 2.0};
    default: // TIR5, TIR5V2
        return {640, 480, 1.0};
    }
}

std::vector<run> render_runs(const std::vector<spot>& spots, const geometry& g, bool weighted) {
    std::vector<run> runs;
    const auto units = static_cast<unsigned>(std::lround(g.width * g.hf));
    std::vector<uint8_t> row(units);
    for (unsigned line = 0; line < g.height; ++line) {
        std::fill(row.begin(), row.end(), uint8_t{0});
        bool lit = false;
        for (const spot& s : spots) {
            // Spot coordinates count from the image centre and run against the pixel axes: with
            // 256 columns, x = 10 is centred on column 117.5, left of the middle.
            const double col_c = (g.width - 1) * 0.5 - s.x;
            const double line_c = (g.height - 1) * 0.5 - s.y;
            const double dy = line - line_c;
            if (std::fabs(dy) > s.radius)
                continue;
            const double half = std::sqrt(s.radius * s.radius - dy * dy);
            // Clipped to the row, so a spot outside the view gives lo > hi and lights nothing.
            // With 256 columns, x = 0, radius 2 and dy = 0.5, half is about 1.94 and units 126 to
            // 129 are lit.
            const double lo = std::max(0.0, std::ceil((col_c - half) * g.hf));
            const double hi = std::min(units - 1.0, std::floor((col_c + half) * g.hf));
            const double sigma = s.radius / 3.0;
            for (double u = lo; u <= hi; u += 1.0) {
                const double dx = u / g.hf - col_c;
                double w = 1.0;
                // At least 1, because 0 means unlit and would split the run. With sigma a third of
                // the radius, a peak of 200 falls to about 2 at the edge.
                if (weighted)
                    w = std::max(1.0, std::round(s.peak * std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma))));
                auto& px = row[static_cast<std::size_t>(u)];
                // Where spots overlap the brighter value stays. Spots that touch in a row come out
                // as a single run.
                px = std::max(px, static_cast<uint8_t>(w));
                lit = true;
            }
        }
        if (!lit)
            continue;
        for (unsigned u = 0; u < units;) {
            if (row[u] == 0) {
                ++u;
                continue;
            }
            run r{line, u, {}};
            while (u < units && row[u] != 0)
                r.values.push_back(row[u++]);
            runs.push_back(std::move(r));
        }
    }
    return runs;
}

std::vector<uint8_t> encode_frame(dev_found model, const std::vector<run>& runs, unsigned counter, uint8_t buttons,
                                  sn4_format format) {
    switch (model) {
    case TIR5:
    case TIR5V2:
        return encode_tir5(runs, counter);
    case SMARTNAV4:
        return encode_sn4(runs, counter, buttons, format);
    default:
        // TIR2, TIR3, TIR4 and SmartNav3 share this layout, which has no place for counter or
        // buttons.
        return encode_0x1c(model, runs);
    }
}

std::string stimuli_line(const std::vector<uint8_t>& bytes) {
    std::string line = "in";
    char hex[4];
    for (uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, " %02X", b);
        line += hex;
    }
    return line;
}

bool line_player_model(dev_found model) { return model == TIR2 || model == TIR3; }

std::vector<std::string> preamble(dev_found model) {
    if (!line_player_model(model))
        return {};
    // The driver reads three times, then waits for the 09 40 reply. Four replies serve any of
    // those reads; one left over reaches the frame decoder, which skips replies.
    const std::string reply = stimuli_line({0x09, 0x40, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00});
    return {reply, reply, reply, reply};
}

// The last character has to be one that choose_model in the replay transport maps back to the same
// camera. The final "t" of the default is not listed there and so gives TIR2.
const char* stimuli_suffix(dev_found model) {
    switch (model) {
    case TIR3:
        return "_tir3";
    case TIR4:
        return "_tir4";
    case TIR5:
        return "_tir5";
    case TIR5V2:
        return "_tir5V";
    case SMARTNAV3:
        return "_sn3s";
    case SMARTNAV4:
        return "_sn4S";
    default:
        return "_tir2.txt";
    }
}

bool write_stimuli(const std::string& path, dev_found model, const std::vector<std::vector<spot>>& frames,
                   sn4_format format) {
    std::ofstream out(path);
    if (!out)
        return false;
    // Its first word does not begin with "i", so the reader skips this line.
    out << "# ovix stimuli, " << frames.size() << " frames\n";
    for (const std::string& line : preamble(model))
        out << line << '\n';
    const geometry g = model_geometry(model);
    // Only these layouts carry brightness; the others use just the ends of a run, for which a
    // value of 1 per pixel is enough.
    const bool weighted = model == TIR5 || model == TIR5V2 || (model == SMARTNAV4 && format == sn4_format::grey);
    // The frame index serves as the counter. The TIR5 header keeps its low 8 bits, so frame 256 is
    // sent as 0 again.
    for (std::size_t i = 0; i < frames.size(); ++i)
        out << stimuli_line(encode_frame(model, render_runs(frames[i], g, weighted), static_cast<unsigned>(i), 3,
                                         format))
            << '\n';
    return static_cast<bool>(out);
}

} // namespace ovx::replay
