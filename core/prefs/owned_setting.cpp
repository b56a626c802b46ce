/*
 * The atomic exchange hands each old pointer to exactly one caller, so concurrent replacements
 * never park the same string twice; only the retired list needs the mutex.
 */
#include "core/prefs/owned_setting.h"

#include <cstdlib>

namespace ovx::prefs {

void OwnedSetting::replace(char* text) {
    char* old = value_.exchange(text, std::memory_order_acq_rel);
    if (old != nullptr) {
        std::lock_guard guard(retired_mutex_);
        retired_.push_back(old);
    }
}

void OwnedSetting::release() {
    std::free(value_.exchange(nullptr, std::memory_order_acq_rel));
    std::lock_guard guard(retired_mutex_);
    for (char* p : retired_)
        std::free(p);
    retired_.clear();
    retired_.shrink_to_fit();
}

} // namespace ovx::prefs
