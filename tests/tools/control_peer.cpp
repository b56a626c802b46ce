// A stand-in for a tracking server's remote control: listens like a server does and prints
// each command it receives ("recenter", "pause", "resume", "reload", "preview") on a line of
// its own. Prints "listening <fifo>" once ready and ends when its standard input closes.
#include <unistd.h>

#include <cstdio>

#include "server/control/control_fifo.h"

namespace {

void on_command(ovx_control::Command cmd, void*) {
    const char* name = cmd == ovx_control::Command::recenter ? "recenter"
                       : cmd == ovx_control::Command::pause  ? "pause"
                       : cmd == ovx_control::Command::resume ? "resume"
                       : cmd == ovx_control::Command::reload ? "reload"
                                                             : "preview";
    std::printf("%s\n", name);
    std::fflush(stdout);
}

} // namespace

int main() {
    ovx_control::Listener listener;
    if (!listener.start({on_command, nullptr})) {
        std::printf("failed\n");
        return 1;
    }
    std::printf("listening %s\n", listener.path().c_str());
    std::fflush(stdout);
    char c;
    while (read(0, &c, 1) > 0) {
    }
    listener.stop();
    return 0;
}
