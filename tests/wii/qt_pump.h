// Runs the Qt event loop of the main thread until a condition holds.
#pragma once

#include <QCoreApplication>
#include <chrono>
#include <thread>

#include "testing/support/deadline.h"

namespace wii_test {

// The timeout is for a plain build; the deadline factor stretches it under the sanitizers.
template <typename Pred>
bool pump_until(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + ovx_test::deadline(timeout);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Pumps for exactly span, unscaled: for checks that nothing more happens.
inline void pump_for(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace wii_test
