/* Capture records shared by drivers and the core, the tracking state and pending request, and
 * the capture layer that loads a device's driver library and forwards control calls to it. */
#ifndef OVIX_CORE_CAPTURE_CAL_H
#define OVIX_CORE_CAPTURE_CAL_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "common/export.h"
#include "ovix/tracking_state.h"

OVX_EXTERN_C_BEGIN

typedef struct {
    float x;        /* pixels from the image centre */
    float y;
    unsigned score; /* size of the blob in points */
} blob_type;

typedef struct {
    unsigned num_blobs;
    blob_type* blobs; /* capacity fixed by the owner; the run loop allocates 3 */
} bloblist_type;

enum { OVX_FACE_POINTS = 68 };

/* What a face tracker says of a frame besides its blobs. The run loop clears `reported` before
 * every frame, so a device that says nothing (and a zeroed frame) is trusted as before. */
typedef struct {
    unsigned reported; /* nonzero: the tracker filled this report for the frame */
    /* 0..1: how sure the tracker is that the blobs show the user's head as it is. The pipeline
     * alone decides what a low value does (the pose holds the last trusted one). */
    float confidence;
    float box_x; /* the face's box, pixels from the frame's top left; box_w 0: none */
    float box_y;
    float box_w;
    float box_h;
    unsigned num_points; /* landmarks below, at most OVX_FACE_POINTS */
    float points_x[OVX_FACE_POINTS]; /* pixels from the frame's top left */
    float points_y[OVX_FACE_POINTS];
} face_report_type;

/* A device that measures the head's pose itself (a pose received over the network) hands it
 * over whole instead of as blobs: the pipeline takes it as the raw pose against its reference
 * (recentre), without a head model, so it arrives as exact as it was sent. The run loop clears
 * `reported` before every frame. Axes and signs are those of the raw pose ovix computes. */
typedef struct {
    unsigned reported; /* nonzero: the values below are this frame's pose */
    double pitch;      /* degrees */
    double yaw;
    double roll;
    double tx; /* mm */
    double ty;
    double tz;
} pose_report_type;

typedef struct {
    bloblist_type bloblist;
    unsigned width;
    unsigned height;
    unsigned counter;  /* set by the run loop, first delivered frame is 1 */
    uint8_t* bitmap;   /* optional width x height preview, null when none is wanted */
    face_report_type face;
    /* When the frame was captured, seconds on CLOCK_MONOTONIC; a driver that knows (a V4L2
     * buffer's timestamp) fills it, 0 leaves it to the pipeline, which takes the moment it
     * receives the frame. The run loop clears it before every frame. */
    double time;
    pose_report_type pose;
} frame_type;

typedef enum {
    tir4_camera = 0,
    webcam = 1,
    wiimote = 2,
    webcam_ft = 3,
    tir = 4,
    tir_open = 5,
    mac_webcam = 6,
    mac_webcam_ft = 7,
    webcam_ft_landmarks = 8, /* a face-tracking webcam with Model-type Face-landmarks */
    udp_input = 9            /* poses received over UDP from other head-tracking software */
} cal_device_category_type;

typedef struct {
    cal_device_category_type category;
    char* device_id; /* owned; freed by the owner of the control block after the run */
} cal_device_type;

typedef struct {
    cal_device_type device;
    unsigned pixel_width;  /* written by the driver's init */
    unsigned pixel_height;
    bool diag;
    bool enable_IR_illuminator_LEDS;
    /* Written by the driver's init: the lens's horizontal field of view in degrees, and the
     * width of the coordinate space the blobs come in (a Wiimote's points lie on a 1024-wide
     * grid while its preview is 512 pixels wide). The core brings the blobs to the pose code's
     * focal depth with them; 0 for either: the blobs are taken as they come. */
    float field_of_view;
    unsigned blob_space_width;
} camera_control_block;

typedef enum { CONTINUE = 0, RUN = 1, PAUSE = 2, SHUTDOWN = 3 } ovx_request_t;

typedef int (*frame_callback_fun)(camera_control_block* ccb, frame_type* f);
typedef int (*device_run_fun)(camera_control_block* ccb, frame_callback_fun cbk);
typedef int (*device_shutdown_fun)(void);
typedef int (*device_suspend_fun)(void);
typedef int (*device_wakeup_fun)(void);
typedef void (*ovx_status_update_callback_t)(void* param);

typedef struct {
    device_run_fun device_run;
    device_shutdown_fun device_shutdown;
    device_suspend_fun device_suspend;
    device_wakeup_fun device_wakeup;
} dev_interface;

/* One row of a loader name table; a table ends with a row whose name is null. */
typedef struct {
    const char* name;
    void** ref;
} lib_fun_def_t;

OVX_API int ovx_int_cal_run(camera_control_block* ccb, frame_callback_fun cbk);
OVX_API int ovx_int_cal_shutdown(void);
OVX_API int ovx_int_cal_suspend(void);
OVX_API int ovx_int_cal_wakeup(void);
OVX_API ovx_state_type ovx_int_cal_get_state(void);
OVX_API void ovx_int_cal_set_state(ovx_state_type new_state);
OVX_API ovx_request_t ovx_int_get_state_request(void);
OVX_API void ovx_int_change_state(ovx_request_t new_req);
OVX_API void ovx_int_set_status_change_cbk(ovx_status_update_callback_t cbk, void* param);
OVX_API void ovx_int_frame_free(camera_control_block* ccb, frame_type* f);
OVX_API void ovx_int_frame_print(frame_type f);

/* Marks the start of a run before the tracking thread is started: a shutdown stored from now
 * on ends that run even when it arrives before the driver library is loaded, while a shutdown
 * left over from before (the one that ended the previous run, or one sent with no run at all)
 * is dropped so the new run can start. ovx_int_cal_run does this itself when it finds no run
 * marked, but only a host that marks the run before it starts the thread closes the window
 * between thread start and the call of ovx_int_cal_run. */
OVX_API void ovx_int_cal_prepare_run(void);

/* Drivers: why the device cannot start or run, in words for the user ("the camera offers only
 * MJPG, ..."), for the host to hand on to its client; the latest one holds. Cut to
 * OVX_DEVICE_REASON_SIZE - 1 bytes. Cleared when a run starts, kept after it ends. */
enum { OVX_DEVICE_REASON_SIZE = 256 };
OVX_API void ovx_int_cal_set_reason(const char* text);
/* Hosts: the driver's reason copied into text (always terminated); false, text empty, when the
 * driver gave none. */
OVX_API bool ovx_int_cal_get_reason(char* text, size_t size);

/* The short name of the driver library a device category loads ("libtir", "libwc", ...), or
 * null for a category that has none. Hosts use it to check the library before a run. */
OVX_API const char* ovx_int_cal_driver_library(cal_device_category_type category);

OVX_EXTERN_C_END

#endif
