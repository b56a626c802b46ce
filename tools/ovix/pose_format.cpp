/*
 * Turns one pose into a line of plain text, CSV or JSON, and maps a format's name to its enum
 * value. The CSV column names and the CSV row are written by separate functions, so a column
 * added, moved or dropped in one must change in the other too. No state is kept between calls.
 */
#include "tools/ovix/pose_format.h"

#include <cstdio>

#include "tools/ovix/tracking_session.h"

namespace ovix_cli {

// The match is exact: "CSV" or an empty name gives nullopt, not a default format.
std::optional<PoseFormat> parse_pose_format(const std::string& name) {
    if (name == "text") return PoseFormat::text;
    if (name == "csv") return PoseFormat::csv;
    if (name == "json") return PoseFormat::json;
    return std::nullopt;
}

std::string pose_header(PoseFormat f) {
    if (f == PoseFormat::csv)
        return "counter,state,pitch,yaw,roll,tx,ty,tz,raw_pitch,raw_yaw,raw_roll,raw_tx,raw_ty,raw_tz,mode,confidence";
    return {};
}

const char* pose_mode(const pose_t& p) { return p.held != 0 ? "holding" : "tracking"; }

std::string format_pose(PoseFormat f, const pose_t& p, int state) {
    char buf[512];
    const char* mode = pose_mode(p);
    const unsigned confidence = p.confidence;
    // The format strings below rely on this order: 0 to 5 are the pose, 6 to 11 its raw_
    // counterparts. The text form prints only the first six, with one decimal for the
    // translations.
    const double v[12] = {p.pitch, p.yaw, p.roll, p.tx, p.ty, p.tz,
                          p.raw_pitch, p.raw_yaw, p.raw_roll, p.raw_tx, p.raw_ty, p.raw_tz};
    switch (f) {
    case PoseFormat::text:
        std::snprintf(buf, sizeof buf,
                      "#%-7u %-8s %-8s pitch %7.2f yaw %7.2f roll %7.2f | x %7.1f y %7.1f z %7.1f",
                      p.counter, state_name(state), mode, v[0], v[1], v[2], v[3], v[4], v[5]);
        break;
    case PoseFormat::csv:
        std::snprintf(buf, sizeof buf, "%u,%s,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%s,%u",
                      p.counter, state_name(state), v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8],
                      v[9], v[10], v[11], mode, confidence);
        break;
    case PoseFormat::json:
        std::snprintf(buf, sizeof buf,
                      "{\"counter\":%u,\"state\":\"%s\",\"pitch\":%.4f,\"yaw\":%.4f,\"roll\":%.4f,"
                      "\"tx\":%.4f,\"ty\":%.4f,\"tz\":%.4f,\"raw\":{\"pitch\":%.4f,\"yaw\":%.4f,"
                      "\"roll\":%.4f,\"tx\":%.4f,\"ty\":%.4f,\"tz\":%.4f},\"mode\":\"%s\",\"confidence\":%u}",
                      p.counter, state_name(state), v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8],
                      v[9], v[10], v[11], mode, confidence);
        break;
    }
    // The text is copied into the returned string before buf goes out of scope.
    return buf;
}

} // namespace ovix_cli
