// The double's struct libevdev, known to every file of the double that makes or frees one.
#pragma once

#include <set>
#include <string>

struct libevdev {
    int fd = -1;
    std::string name;
    std::set<unsigned> keys; // EV_KEY codes
    bool grabbed = false;
};
