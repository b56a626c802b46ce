// A text setting that a driver thread reads through a borrowed pointer while another thread
// may replace it. A replaced string is not freed at once (the reader may still hold it) but
// parked until the module is closed, when no reader is left; replacements happen on user
// actions only, so the parked strings stay few.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

namespace ovx::prefs {

class OwnedSetting {
  public:
    const char* get() const { return value_.load(std::memory_order_acquire); }
    // Takes ownership of text (may be null).
    void replace(char* text);
    // Frees the current and every replaced string; the setting reads null afterwards.
    void release();

  private:
    std::atomic<char*> value_{nullptr};
    std::mutex retired_mutex_;
    std::vector<char*> retired_;
};

} // namespace ovx::prefs
