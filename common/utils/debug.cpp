// Debug switches: letters in OVIX_DBG turn on extra output per area.
#include <cstdlib>
#include <cstring>

#include "common/utils/utils.h"

extern "C" dbg_flag_type ovx_int_get_dbg_flag(int flag) {
    // strchr() would find the terminator for '\0', and a value outside char would be truncated.
    if (flag <= 0 || flag > 0xff)
        return DBG_OFF;
    const char* letters = std::getenv("OVIX_DBG");
    return (letters != nullptr && std::strchr(letters, flag) != nullptr) ? DBG_ON : DBG_OFF;
}
