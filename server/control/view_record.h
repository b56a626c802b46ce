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
 * A face tracker's report of the frame shown (its box, landmarks and confidence) and the
 * pipeline's held flag travel with the picture, in the camera's own pixels, so a viewer draws
 * them at whatever size it shows the picture.
 *
 * Writers follow a sequence lock: sequence is odd while the record is being written. A reader
 * copies the record and keeps the copy only when sequence was even and unchanged around it. */
#ifndef OVIX_SERVER_CONTROL_VIEW_RECORD_H
#define OVIX_SERVER_CONTROL_VIEW_RECORD_H

#include <stddef.h>
#include <stdint.h>

#include "core/capture/cal.h"
#include "ovix/pose.h"

enum {
    OVX_VIEW_MAGIC = 0x5658564f, /* "OVXV" */
    OVX_VIEW_VERSION = 3,
    OVX_VIEW_MAX_W = 160,
    OVX_VIEW_MAX_H = 120,
    OVX_VIEW_FPS = 30,
    OVX_VIEW_REQUEST_PERIOD_MS = 500,
    OVX_VIEW_LEASE_MS = 1500,
    OVX_VIEW_REASON_SIZE = 256
};

/* What the face tracker said of the frame shown; reported 0 for a device that tracks no face. */
typedef struct {
    uint32_t reported;
    float confidence; /* 0..1 */
    uint32_t held;    /* 1 while the pose holds the last trusted one, 0 while it follows the head */
    float box_x;      /* the face's box, camera pixels from the top left; box_w 0: none */
    float box_y;
    float box_w;
    float box_h;
    uint32_t num_points; /* landmarks below, at most OVX_FACE_POINTS */
    float points_x[OVX_FACE_POINTS];
    float points_y[OVX_FACE_POINTS];
} ovx_view_face;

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
    ovx_view_face face; /* of the frame the picture shows */
} ovx_view_record;

OVX_STATIC_ASSERT(sizeof(ovx_view_face) == 32 + 8 * OVX_FACE_POINTS, "ovx_view_face size");
OVX_STATIC_ASSERT(offsetof(ovx_view_face, points_x) == 32, "ovx_view_face.points_x");
OVX_STATIC_ASSERT(sizeof(ovx_view_record) ==
                      48 + 100 + OVX_VIEW_MAX_W * OVX_VIEW_MAX_H + OVX_VIEW_REASON_SIZE + sizeof(ovx_view_face),
                  "ovx_view_record size");
OVX_STATIC_ASSERT(offsetof(ovx_view_record, face) == 148 + OVX_VIEW_MAX_W * OVX_VIEW_MAX_H + OVX_VIEW_REASON_SIZE,
                  "ovx_view_record.face");
OVX_STATIC_ASSERT(offsetof(ovx_view_record, reason) == 148 + OVX_VIEW_MAX_W * OVX_VIEW_MAX_H, "ovx_view_record.reason");
OVX_STATIC_ASSERT(offsetof(ovx_view_record, pose) == 48, "ovx_view_record.pose");
OVX_STATIC_ASSERT(offsetof(ovx_view_record, pixels) == 148, "ovx_view_record.pixels");

#endif
