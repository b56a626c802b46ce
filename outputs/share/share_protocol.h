// How the outputs of several ovix processes share one tracker (one camera): the first process
// that runs outputs holds the share lock, runs the tracker and serves its poses on a socket; a
// later one finds the lock taken, connects and takes its poses from there. Both files live in the
// user's private run-time directory, one pair per configuration file ($HOME), so two sets of
// settings never share a tracker.
//
// The socket is a Unix seqpacket socket: one message per datagram, each host message a whole
// snapshot (state, reason, latest pose), so a client that misses one (it was slow and the host
// does not wait) loses nothing but a pose that the next one replaces.
#pragma once

#include <cstdint>
#include <string>

#include "ovix/pose.h"

namespace ovx_outputs::share {

constexpr uint32_t message_magic = 0x5348564fu; // "OVHS"

enum class Kind : uint32_t {
    // First, each way: who holds the tracker (pid, profile, its outputs), who joins (pid, outputs).
    hello = 1,
    snapshot = 2, // host to client: state, reason, latest pose
    recentre = 3, // client to host: please recentre
};

struct Message {
    uint32_t magic = message_magic;
    Kind kind = Kind::snapshot;
    int32_t state = 0;     // ovx_state_type
    uint32_t has_pose = 0; // the pose below is one the tracker computed
    uint32_t pid = 0;      // hello: the sender's pid
    uint32_t pad = 0;
    pose_t pose{};
    char profile[64] = {}; // hello: the profile the tracker runs
    char text[256] = {};   // hello: the sender's outputs; snapshot: the tracker's reason, or ""
};
static_assert(sizeof(Message) == 444, "one fixed message size on both sides");

struct Paths {
    std::string lock;   // held (flock) by the host for as long as it runs the tracker
    std::string socket; // where the host listens
};

// The pair of this configuration, in the private run-time directory; false with *why when
// there is no such directory.
bool share_paths(Paths* out, std::string* why);

// Copies text into a fixed field, cut and terminated.
void put_text(char* field, std::size_t size, const std::string& text);
std::string get_text(const char* field, std::size_t size);

// Sends without waiting; false when the peer is gone (or the message could not go for another
// reason than a full buffer). *dropped is set when only the buffer was full.
bool send_message(int fd, const Message& m, bool* dropped = nullptr);
// One message without waiting: 1 read, 0 none there, -1 the peer is gone (or sent garbage).
int receive_message(int fd, Message* m);

// Whether the process at the other end of a connected Unix socket is this user's.
bool peer_is_same_user(int fd);

} // namespace ovx_outputs::share
