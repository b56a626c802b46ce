// The tracking servers running for this user and the preview records they publish: found by
// their control fifos (a fifo counts only while its lock is held), read without locks through
// the record's sequence counter.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "server/control/view_record.h"

namespace ovix_gui {

struct RunningServer {
    int slot = -1;
    std::string view_path; // its preview record, present once it has been asked for
};

// Every server listening on a control fifo, in slot order.
std::vector<RunningServer> running_servers();

// A consistent copy of the record at path; nullopt while it does not exist yet, is being
// rewritten on every try, or is not a preview record.
std::optional<ovx_view_record> read_view(const std::string& path);

// The parent process of pid, 0 when unknown.
pid_t parent_of(pid_t pid);

} // namespace ovix_gui
