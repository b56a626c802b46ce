/* Remote control of running tracking servers: recentre, pause and resume from anywhere.
 *
 * Every tracking server takes one numbered fifo in the user's configuration directory,
 * "<HOME>/.config/ovix/ovx_control<N>.fifo" with N from 0 to ovx_control_slots - 1, and holds the
 * lock of its lock file "<fifo>.lock" for as long as it listens. A command is one byte written
 * into every fifo whose lock is held; a fifo whose lock nobody holds belongs to a server that
 * is gone and is left alone. */
#ifndef OVIX_TOOLS_CONTROL_CONTROL_FIFO_H
#define OVIX_TOOLS_CONTROL_CONTROL_FIFO_H

#include <string>

namespace ovx_control {

constexpr int slots = 16;

// reload: re-read the profile's axis settings from the preferences file (a window tuning the
// curves). preview: a viewer wants the preview record for a little while (see view_record.h);
// it repeats the request as long as it looks.
enum class Command : char { recenter = 'r', pause = 'p', resume = 'c', reload = 'l', preview = 'v' };

// What a listener does with each command it receives. Called on the listener's thread.
struct Handler {
    void (*on_command)(Command cmd, void* user) = nullptr;
    void* user = nullptr;
};

// The fifo name of slot n; empty when HOME is unset.
std::string fifo_path(int slot);

// True when a server listens on slot n (its fifo exists and its lock is held).
bool listening(int slot);

// Writes cmd into the fifo of every listening server. Answers how many got it (0: none runs),
// or -1 with *error set when the configuration directory is unknown.
int send(Command cmd, std::string* error);

// Listens on the first free slot on a thread of its own until stop() or destruction.
class Listener {
  public:
    Listener() = default;
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // False when no slot could be taken (every failure is logged).
    bool start(Handler handler);
    void stop();
    // The fifo taken, empty before start().
    const std::string& path() const { return path_; }

  private:
    struct State;
    State* state_ = nullptr;
    std::string path_;
};

} // namespace ovx_control

#endif
