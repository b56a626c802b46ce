/* The client's set-up step behind ovx_init, exported with C linkage for programs that serve the
 * record themselves (standalone false) and for tests. */
#ifndef OVIX_CLIENT_INIT_HELPER_H
#define OVIX_CLIENT_INIT_HELPER_H

#include <stdbool.h>

#include "common/export.h"

OVX_EXTERN_C_BEGIN

/* Creates the shared record and sends RUN_CMD; with standalone, also starts the tracking server.
 * Answers the shared file's path (owned by the library), or null. */
OVX_API const char* ovx_int_init_helper(const char* cust_section, bool standalone);

OVX_EXTERN_C_END

#endif
