// Runs the Qt event loop of the main thread until a condition holds.
#pragma once

#include <QCoreApplication>
#include <chrono>
#include <thread>

namespace wii_test {

template <typename Pred>
bool pump_until(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline void pump_for(std::chrono::milliseconds span) {
    pump_until([] { return false; }, span);
}

} // namespace wii_test
