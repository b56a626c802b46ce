// The loop's pose source in the product: the client library, exactly as any application uses it.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "client/ovlib.h"
#include "outputs/loop/pose_source.h"

namespace ovx_outputs {

PoseSource libovix_source() {
    PoseSource s;
    s.init = [](const char* profile) {
        // The tracking server inherits standard output: keep its diagnostics off ours.
        fflush(stdout);
        const int saved = dup(STDOUT_FILENO);
        if (saved >= 0)
            dup2(STDERR_FILENO, STDOUT_FILENO);
        const int rc = ovx_init(profile);
        if (saved >= 0) {
            dup2(saved, STDOUT_FILENO);
            ::close(saved);
        }
        return rc;
    };
    s.get_pose_full = [](pose_t* p) { return ovx_get_pose_full(p); };
    s.state = [] { return int(ovx_get_tracking_state()); };
    s.recentre = [] { ovx_recenter(); };
    s.shutdown = [] { ovx_shutdown(); };
    s.reason = [] {
        char text[512] = "";
        if (ovx_get_reason(text, sizeof text) == 0 && text[0] != '\0')
            return std::string(text);
        // The most common cause, which the client library may not put into words.
        const char* home = std::getenv("HOME");
        const std::string conf =
            std::string(home != nullptr ? home : "") + "/.config/ovix/ovix1.conf";
        if (home == nullptr || access(conf.c_str(), R_OK) != 0)
            return "there is no configuration " + conf + ": create it with `ovix config init`";
        return std::string();
    };
    return s;
}

} // namespace ovx_outputs
