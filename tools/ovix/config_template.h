// The text of a complete, commented ovix1.conf for one device and head model.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ovix_cli {

enum class Device { tir, webcam, webcam_face, wiimote, udp };
enum class Model { cap, clip, single, face, face_landmarks };

std::optional<Device> parse_device(const std::string& name);
std::optional<Model> parse_model(const std::string& name);

struct ConfigChoice {
    Device device = Device::tir;
    Model model = Model::cap;
    std::string device_id; // empty: the device's usual identifier
    std::string prefix;    // directory of ovx_server1
    // A webcam's capture mode, as the camera lists it; empty: no Pixel-format (the driver takes
    // the camera's first readable one), 640 x 480 and 30/1.
    std::string pixel_format;
    std::string resolution;
    std::string fps;
    // The UDP input's port; 0: the default (4242), and a section in the file keeps its own.
    int port = 0;
};

// Empty when the pair makes no sense (the reason goes to *why): a face is tracked only by the
// face-tracking webcam, which tracks nothing else, and a webcam needs the camera's name.
std::string check_choice(const ConfigChoice& c);

std::string config_text(const ConfigChoice& c);

// The entries config_text writes into the device, model and Default sections, in order, for
// changes that keep the rest of a user's file.
using Entries = std::vector<std::pair<std::string, std::string>>;
Entries device_entries(const ConfigChoice& c);
Entries model_entries(const ConfigChoice& c);
Entries default_profile_entries();

// Names of the sections the text uses, for messages and tests.
const char* device_section(Device d);
const char* model_section(Model m);

} // namespace ovix_cli
