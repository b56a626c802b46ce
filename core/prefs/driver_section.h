// Shared by the driver settings modules: the device section's name, looked up for every use
// and released on every path out, and the reads and writes of its keys.
#pragma once

#include <atomic>
#include <cstdlib>
#include <memory>

#include "core/prefs/pref_global.h"

namespace ovx::prefs {

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};
using owned_str = std::unique_ptr<char, FreeDeleter>;

inline owned_str device_section() { return owned_str(ovx_int_get_device_section()); }

// An integer setting: the value when present and readable, else the fallback.
int read_int_or(const char* section, const char* key, int fallback);
// A yes/no style setting: true when the value equals word ignoring case; fallback when missing.
bool read_word_or(const char* section, const char* key, const char* word, bool fallback);

// Writes one key of the device section, looked up afresh so a changed device is honoured.
bool write_device_int(const char* key, int value);
bool write_device_text(const char* key, const char* value);

// A numeric setter: the driver's copy takes the (already bounded) value, then the device
// section is written; false when the write failed.
bool store_int(std::atomic<int>& var, int value, const char* key);

// The blob size limits and the brightness threshold of the camera drivers: TrackIR and webcam
// keep them under the same keys, with the same defaults and bounds, in their device sections.
// Atomics: the capture thread reads them while any thread may set them.
class BlobSettings {
  public:
    void read(const char* section);
    int max_blob() const { return max_blob_; }
    int min_blob() const { return min_blob_; }
    int threshold() const { return threshold_; }
    bool set_max_blob(int pix);
    bool set_min_blob(int pix);
    bool set_threshold(int value);

  private:
    std::atomic<int> max_blob_{0};
    std::atomic<int> min_blob_{0};
    std::atomic<int> threshold_{0};
};

} // namespace ovx::prefs
