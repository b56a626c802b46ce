/* ovx_comm: the 108-byte record a client application and its tracking server share through a
 * mapped file. Its byte layout is a format between processes and must never change. */
#ifndef OVIX_CLIENT_OVX_COMM_H
#define OVIX_CLIENT_OVX_COMM_H

#include <stddef.h>
#include <stdint.h>

#include "ovix/pose.h"

/* Values of ovx_comm.cmd, written by the client. */
enum { RUN_CMD = 0, PAUSE_CMD = 1, STOP_CMD = 2, NOP_CMD = 3 };

typedef struct {
    uint8_t cmd;       /* client: RUN_CMD, PAUSE_CMD, STOP_CMD or NOP_CMD */
    uint8_t recenter;  /* client sets 1, server clears it once acted on */
    uint8_t state;     /* ovx_state_type value; server, or client on a failed start */
    uint8_t reserved1;
    pose_t pose;       /* server: the latest post-processed pose */
    uint8_t dead_man_button; /* server's own field */
    uint8_t preparing_start; /* client sets 1, server clears it once it has taken over */
    uint8_t reserved2[2];
} ovx_comm;

OVX_STATIC_ASSERT(sizeof(ovx_comm) == 108, "ovx_comm is 108 bytes");
OVX_STATIC_ASSERT(offsetof(ovx_comm, cmd) == 0, "ovx_comm.cmd");
OVX_STATIC_ASSERT(offsetof(ovx_comm, recenter) == 1, "ovx_comm.recenter");
OVX_STATIC_ASSERT(offsetof(ovx_comm, state) == 2, "ovx_comm.state");
OVX_STATIC_ASSERT(offsetof(ovx_comm, reserved1) == 3, "ovx_comm.reserved1");
OVX_STATIC_ASSERT(offsetof(ovx_comm, pose) == 4, "ovx_comm.pose");
OVX_STATIC_ASSERT(offsetof(ovx_comm, dead_man_button) == 104, "ovx_comm.dead_man_button");
OVX_STATIC_ASSERT(offsetof(ovx_comm, preparing_start) == 105, "ovx_comm.preparing_start");
OVX_STATIC_ASSERT(offsetof(ovx_comm, reserved2) == 106, "ovx_comm.reserved2");

/* The shared file holds more than the record: after it, at a fixed offset, what the server has
 * to tell its client in words. The record itself keeps its 108 bytes and its layout. Both parts
 * are guarded by the one lock on the file. */
enum { OVX_REPORT_TEXT_SIZE = 256 };

typedef struct {
    char reason[OVX_REPORT_TEXT_SIZE];   /* server: why tracking failed, or what holds it up; "" when nothing */
    char log_file[OVX_REPORT_TEXT_SIZE]; /* server: the log file it writes, "" when it has none */
} ovx_server_report;

typedef struct {
    ovx_comm comm;
    uint8_t reserved[20];
    ovx_server_report report;
} ovx_shared_file;

OVX_STATIC_ASSERT(offsetof(ovx_shared_file, comm) == 0, "ovx_shared_file.comm");
OVX_STATIC_ASSERT(offsetof(ovx_shared_file, report) == 128, "ovx_shared_file.report");
OVX_STATIC_ASSERT(sizeof(ovx_shared_file) == 640, "ovx_shared_file is 640 bytes");

#endif
