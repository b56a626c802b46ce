/* The records the games exchange with the TrackIR game-client DLL (NPClient) and the FreeTrack
 * 2.0 interface, as their public client headers lay them out. Fixed-size types only: the
 * TrackIR record's IOData is an MSVC `unsigned long`, 4 bytes on Windows but 8 on Linux x86-64,
 * and these headers are also compiled natively for the tests. */
#ifndef OVIX_WINE_PROTOCOLS_H
#define OVIX_WINE_PROTOCOLS_H

#include <stddef.h>
#include <stdint.h>

/* NPRESULT values. */
enum {
    OVX_NP_OK = 0,
    OVX_NP_DEVICE_NOT_PRESENT = 1,
    OVX_NP_UNSUPPORTED_OS = 2,
    OVX_NP_INVALID_ARG = 3,
    OVX_NP_DLL_NOT_FOUND = 4,
    OVX_NP_NO_DATA = 5,
    OVX_NP_INTERNAL_DATA = 6,
    OVX_NP_READ_ONLY = 9,
};

/* NP_GetParameter / NP_SetParameter. */
enum { OVX_NP_PARAM_TRACKING = 0, OVX_NP_PARAM_PAUSED = 1, OVX_NP_PARAM_CENTERED = 2 };

/* Full scale of the TrackIR record: +-16383 is +-180 degrees and +-50 cm. */
#define OVX_NP_FULL_SCALE 16383.0f
#define OVX_NP_FULL_DEGREES 180.0f
#define OVX_NP_FULL_MM 500.0f
/* The frame counter runs 1..32766 and wraps; 0 is never sent. */
#define OVX_NP_FRAME_MAX 32766u
/* NP_QueryVersion: major in the high byte. */
#define OVX_NP_VERSION 0x0500u

#pragma pack(push, 1)
typedef struct {
    uint16_t status; /* 0: ready for use in game */
    uint16_t frame;
    uint32_t io_data;
    float roll, pitch, yaw;
    float x, y, z;
    float reserved[9];
} ovx_np_data;
#pragma pack(pop)

typedef struct {
    char dll_signature[200];
    char app_signature[200];
} ovx_np_signature;

typedef struct {
    uint32_t data_id;
    int32_t cam_width, cam_height;
    float yaw, pitch, roll; /* radians */
    float x, y, z;          /* millimetres */
    float raw_yaw, raw_pitch, raw_roll, raw_x, raw_y, raw_z;
    float x1, y1, x2, y2, x3, y3, x4, y4; /* points, top-left origin, sorted by y */
} ovx_ft_data;

typedef struct {
    ovx_ft_data data;
    int32_t game_id;
    uint8_t table[8];
    int32_t game_id2;
} ovx_ft_heap;

#ifdef __cplusplus
#define OVX_PROTO_ASSERT(c, m) static_assert(c, m)
#else
#define OVX_PROTO_ASSERT(c, m) _Static_assert(c, m)
#endif
OVX_PROTO_ASSERT(sizeof(ovx_np_data) == 68, "TrackIR record is 68 bytes");
OVX_PROTO_ASSERT(offsetof(ovx_np_data, roll) == 8, "TrackIR angles at 8");
OVX_PROTO_ASSERT(offsetof(ovx_np_data, x) == 20, "TrackIR translations at 20");
OVX_PROTO_ASSERT(sizeof(ovx_np_signature) == 400, "signature record is 400 bytes");
OVX_PROTO_ASSERT(sizeof(ovx_ft_data) == 92, "FreeTrack data is 92 bytes");
OVX_PROTO_ASSERT(offsetof(ovx_ft_data, yaw) == 12, "FreeTrack angles at 12");
OVX_PROTO_ASSERT(offsetof(ovx_ft_data, raw_yaw) == 36, "FreeTrack raw pose at 36");
OVX_PROTO_ASSERT(offsetof(ovx_ft_data, x1) == 60, "FreeTrack points at 60");
OVX_PROTO_ASSERT(sizeof(ovx_ft_heap) == 108, "FreeTrack heap is 108 bytes");
OVX_PROTO_ASSERT(offsetof(ovx_ft_heap, game_id) == 92, "GameID at 92");
OVX_PROTO_ASSERT(offsetof(ovx_ft_heap, game_id2) == 104, "GameID2 at 104");

#define OVX_NP_DLL_SIGNATURE \
    "precise head tracking\n put your head into the game\n now go look around\n\n Copyright EyeControl Technologies"
#define OVX_NP_APP_SIGNATURE \
    "hardware camera\n software processing data\n track user movement\n\n Copyright EyeControl Technologies"

#endif
