/* The form of a controller-button setting (Global "Recentre-button", "Pause-button"):
 * "<device name>:<key code name>", for example "Thrustmaster T.16000M:BTN_TRIGGER_HAPPY3".
 * The device's name (as the kernel reports it, and as `ovix-gui` shows it) survives reboots
 * and replugging, where an event node's number does not; the code is named as
 * <linux/input-event-codes.h> names it (BTN_... or KEY_...). Device names may hold colons,
 * so the last one separates the two. Shared by the settings table, the tracking server and
 * the window; header only, so no C++ name crosses a library boundary. */
#ifndef OVIX_CORE_PREFS_BUTTON_SETTING_H
#define OVIX_CORE_PREFS_BUTTON_SETTING_H

#ifdef __cplusplus
#include <string>
#include <string_view>

namespace ovx::prefs {

struct ButtonChoice {
    std::string device; // the device's name, exactly as reported
    std::string code;   // "BTN_TRIGGER_HAPPY3"
};

// Whether text names a key code in the kernel's manner: BTN_ or KEY_ and then capital
// letters, digits and underscores.
inline bool button_code_form(std::string_view code) {
    if (code.size() <= 4 || (code.substr(0, 4) != "BTN_" && code.substr(0, 4) != "KEY_"))
        return false;
    for (char c : code.substr(4))
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

// Splits a setting's value; false when it is not of the form (an empty value is no button,
// which the caller tells apart before).
inline bool parse_button(std::string_view value, ButtonChoice* out) {
    const size_t colon = value.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    const std::string_view device = value.substr(0, colon);
    const std::string_view code = value.substr(colon + 1);
    if (device.find_first_not_of(" \t") == std::string_view::npos || !button_code_form(code))
        return false;
    if (out != nullptr) {
        out->device.assign(device);
        out->code.assign(code);
    }
    return true;
}

inline std::string button_text(std::string_view device, std::string_view code) {
    std::string s(device);
    s.push_back(':');
    s.append(code);
    return s;
}

} // namespace ovx::prefs
#endif

#endif
