// The client's set-up step behind ovx_init, kept out of the exported interface.
#pragma once

// Creates the shared record and sends RUN_CMD; with standalone, also starts the tracking server.
// Answers the shared file's path (owned by the library), or null.
const char* ovx_int_init_helper(const char* cust_section, bool standalone);
