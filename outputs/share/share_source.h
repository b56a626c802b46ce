// A client's side of a shared tracker: a PoseSource that reads the host's snapshots from the
// share socket instead of running a tracker of its own, and sends recentre requests back.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "outputs/loop/pose_source.h"

namespace ovx_outputs {

struct ShareLink {
    int fd = -1;              // connected to the host; the source owns it from here
    bool host_gone = false;   // set once the host closed the socket (it ended, or died)
    bool host_silent = false; // it did not say who it is: no ovix host of this version
    unsigned host_pid = 0;
    std::string host_outputs, host_profile;
    std::string my_outputs; // this process's outputs, for the host's messages
};

// `link` must outlive the source's use; `report` hears whose tracker it is and when it ends.
PoseSource share_source(const std::shared_ptr<ShareLink>& link,
                        std::function<void(const std::string&)> report);

// Connects to the share socket at `path`: the connected descriptor, or -1 when nobody listens.
// The host must be this user's.
int connect_share(const std::string& path);

} // namespace ovx_outputs
