// Writing stimuli files from a scene: bright spots (blob coordinates of the camera's frame)
// become the runs of lit pixels the camera would see, the runs become one frame transfer in the
// camera's own packet format, and each transfer becomes one "in" line. Used by tests and
// benchmarks to play a known trajectory through the real driver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drivers/tir/usb/usb_ifc_types.h"

namespace ovx::replay {

// A spot at pixels from the image centre, x growing towards column 0 and y towards line 0 (the
// senses of the blobs the driver reports).
struct spot {
    double x = 0.0;
    double y = 0.0;
    double radius = 3.5; // pixels (bitmap columns and lines)
    uint8_t peak = 255;
};

// Frame geometry of a camera: bitmap size and stripe x units per bitmap column.
struct geometry {
    unsigned width;
    unsigned height;
    double hf;
};
geometry model_geometry(dev_found model);

// One run of lit pixels: line, first x in stripe units, one grey value per pixel (all 1 for
// cameras that send no intensities).
struct run {
    unsigned line;
    unsigned first;
    std::vector<uint8_t> values;
};

// The runs of the spots, lines from the top and runs from the left, as the camera scans them.
// Weighted runs carry the spots' soft profile (a Gaussian of sigma radius / 3, at least 1).
std::vector<run> render_runs(const std::vector<spot>& spots, const geometry& g, bool weighted);

enum class sn4_format { stripes, grey };

// One frame transfer of the model. TIR2: 3-byte stripe packets; TIR3, TIR4, SmartNav3: 4-byte
// stripe packets (62-byte packets padded to 64 as on the wire), each frame closed by a zero
// record; TIR5 and TIR5V2: one packet of 8-byte records; SmartNav4: one packet of 4-byte or
// grey-level records with the button byte. Runs the format cannot express are left out.
std::vector<uint8_t> encode_frame(dev_found model, const std::vector<run>& runs, unsigned counter,
                                  uint8_t buttons = 3, sn4_format format = sn4_format::stripes);

// "in 0E 1C ..." (no newline).
std::string stimuli_line(const std::vector<uint8_t>& bytes);

// Lines the line player (TIR2, TIR3) must deliver before the first frame: the configuration
// replies the driver waits for while it initialises. Empty for the device models.
std::vector<std::string> preamble(dev_found model);

// Whether the replay transport plays the model from a recording (line player).
bool line_player_model(dev_found model);

// The file name suffix that makes the replay transport simulate the model.
const char* stimuli_suffix(dev_found model);

// Writes the preamble and one line per frame; false when the file cannot be written.
bool write_stimuli(const std::string& path, dev_found model, const std::vector<std::vector<spot>>& frames,
                   sn4_format format = sn4_format::stripes);

} // namespace ovx::replay
