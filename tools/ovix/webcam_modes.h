// The cameras the webcam driver library sees and the capture modes they list, so that `ovix
// config` writes a mode the camera can give, `ovix config check` names one it cannot, and
// tracking refuses at once, with the reason, a camera the driver would refuse.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "drivers/webcam/capture_mode.h"

namespace ovix_cli {

struct CameraModes {
    std::string name; // the card name, as `ovix devices` lists it
    std::vector<ovx_webcam::Mode> modes;
};

class WebcamCatalog {
  public:
    WebcamCatalog();
    ~WebcamCatalog();
    WebcamCatalog(const WebcamCatalog&) = delete;
    WebcamCatalog& operator=(const WebcamCatalog&) = delete;

    // False when the driver library or the device directory cannot be read: then nothing is
    // known about the cameras (error() says why).
    bool listed() const { return listed_; }
    const std::string& error() const { return error_; }
    // The driver library itself is missing or incomplete (not a device that cannot be read).
    bool driver_missing() const { return driver_missing_; }
    const std::vector<std::string>& cameras() const { return cameras_; }
    // The camera the driver would open for id (a card name or the start of one, ignoring case).
    std::optional<CameraModes> find(const std::string& id);
    // "'Lab Camera', 'IR Cam'", for messages.
    std::string cameras_text() const;

  private:
    struct Library;
    Library* lib_ = nullptr;
    bool listed_ = false;
    bool driver_missing_ = true;
    std::string error_;
    std::vector<std::string> cameras_;
};

// What a webcam section of the configuration asks for, read from the loaded store.
ovx_webcam::Wish configured_wish(const std::string& section);

// The capture-mode entries to write for the camera named id: set when the camera is here and
// `current` is not a mode it lists (empty entries: leave the section's own, or write none).
struct ModeAdvice {
    std::string pixel_format;
    std::string resolution;
    std::string fps;
    std::string told;    // what was chosen, for the terminal
    std::string warning; // a camera name no camera has, a camera ovix cannot read
};
// device is the word of `ovix config device` (webcam, webcam-face), for the fix it names.
ModeAdvice advise_mode(const std::string& id, const ovx_webcam::Wish& current, const std::string& device);

// Problems of the configured webcam's capture mode, one "file:line: text" line each, for
// `ovix config check`; note gets a remark that is no problem (the camera is not connected).
std::vector<std::string> webcam_mode_problems(const std::string& file, std::string* note);

// Empty, or why the configured webcam cannot start (it is here, but gives nothing ovix reads or
// not the configured format; other cameras are here, but none of that name): told before
// tracking starts rather than after a failed start.
std::string webcam_start_problem();

} // namespace ovix_cli
