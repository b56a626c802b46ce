// Changes to an existing configuration that keep everything they do not own: the device, the
// head model, a new profile. Every change goes through the preferences store (its lock, its
// write policy); the store must have the user's file loaded.
#pragma once

#include <string>

#include "tools/ovix/config_template.h"

namespace ovix_cli {

// Points Global "Input" at the device's section. The section is created with the usual
// entries when missing; an existing one of the same kind keeps its tuned values (only a given
// --id replaces its identifier, a given capture mode its mode). False with *error set on failure.
bool change_device(const ConfigChoice& c, std::string* error);
// The same for the head model and Global "Model".
bool change_model(const ConfigChoice& c, std::string* error);
// Adds Default with the usual values when the file lacks it.
bool ensure_default_profile(std::string* error);

// The device and model the loaded file uses now, when it names known ones.
std::optional<Device> current_device();
std::optional<Model> current_model();

// Copies file to file.bak; false with *error set on failure.
bool back_up(const std::string& file, std::string* error);

// The store's reason for its last failure, or fallback.
std::string store_error(const std::string& fallback);

} // namespace ovix_cli
