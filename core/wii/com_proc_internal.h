// Between the two modules of the Wii channel, inside libovx.
#pragma once

#include "common/ipc/ipc_utils.h"

namespace ovx_wii_internal {

// Makes the set standing in the record count as seen by this process: a set left by an earlier
// session is not news, and a file that started again at 0 is not mistaken for an old one.
void sync_seen_counter(mmap_s* mmm);

} // namespace ovx_wii_internal
