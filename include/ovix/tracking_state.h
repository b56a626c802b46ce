/* The tracking states libovix reports (ovx_get_tracking_state) and the tracking server keeps in
 * the shared record; the Wine bridge record and the outputs carry the same values. */
#ifndef OVIX_TRACKING_STATE_H
#define OVIX_TRACKING_STATE_H

typedef enum { INITIALIZING = 0, RUNNING = 1, PAUSED = 2, STOPPED = 3, ERROR = 4 } ovx_state_type;

#endif
