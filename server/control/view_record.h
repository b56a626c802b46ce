/* The preview record a tracking server publishes while a viewer (the configuration window) asks
 * for it: the tracking state, the latest pose and a small grey picture of what the camera sees.
 *
 * It lives beside the server's control fifo, "<fifo without .fifo>.view", so a viewer that finds
 * a server by its fifo also finds its record. The server maps it when the first request arrives,
 * rewrites it at most frames_per_second times a second while requests keep coming (a viewer
 * repeats its request at least every request_period_ms) and stops writing lease_ms after the last
 * one: tracking pays one atomic load per frame when nobody looks. The file is removed when the
 * server ends.
 *
 * Writers follow a sequence lock: sequence is odd while the record is being written. A reader
 * copies the record and keeps the copy only when sequence was even and unchanged around it. */
#ifndef OVIX_SERVER_CONTROL_VIEW_RECORD_H
#define OVIX_SERVER_CONTROL_VIEW_RECORD_H

#include <stddef.h>
#include <stdint.h>

#include "core/tracking/pose_record.h"

enum {
    OVX_VIEW_MAGIC = 0x5658564f, /* "OVXV" */
    OVX_VIEW_VERSION = 2,
    OVX_VIEW_MAX_W = 160,
    OVX_VIEW_MAX_H = 120,
    OVX_VIEW_FPS = 30,
    OVX_VIEW_REQUEST_PERIOD_MS = 500,
    OVX_VIEW_LEASE_MS = 1500,
    OVX_VIEW_REASON_SIZE = 256
};

typedef struct {
    uint32_t magic;
    uint32_t version;
    uint32_t sequence;      /* odd while written */
    uint32_t server_pid;
    uint32_t state;         /* ovx_state_type of the server's tracking */
    uint32_t reloads;       /* profile reloads carried out so far */
    uint32_t reload_frame;  /* counter of the first pose computed with the last reload */
    uint32_t image_w;       /* the picture's size, at most OVX_VIEW_MAX_W x OVX_VIEW_MAX_H */
    uint32_t image_h;
    uint32_t camera_w;      /* the camera's own resolution the picture is scaled from */
    uint32_t camera_h;
    uint32_t published;     /* records written since the server started */
    pose_t pose;            /* post-processed pose of the latest frame */
    uint8_t pixels[OVX_VIEW_MAX_W * OVX_VIEW_MAX_H]; /* image_w x image_h, row-major from the top */
    char reason[OVX_VIEW_REASON_SIZE]; /* the server's words for what went wrong, "" when nothing */
} ovx_view_record;

OVX_STATIC_ASSERT(sizeof(ovx_view_record) == 48 + 100 + OVX_VIEW_MAX_W * OVX_VIEW_MAX_H + OVX_VIEW_REASON_SIZE,
                  "ovx_view_record size");
OVX_STATIC_ASSERT(offsetof(ovx_view_record, reason) == 148 + OVX_VIEW_MAX_W * OVX_VIEW_MAX_H, "ovx_view_record.reason");
OVX_STATIC_ASSERT(offsetof(ovx_view_record, pose) == 48, "ovx_view_record.pose");
OVX_STATIC_ASSERT(offsetof(ovx_view_record, pixels) == 148, "ovx_view_record.pixels");

#endif
