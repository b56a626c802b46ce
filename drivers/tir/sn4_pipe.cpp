// The SmartNav4 button pipe: button events go to a named pipe that a separate reader turns
// into mouse clicks. The pipe is opened without waiting for a reader and never blocks.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "common/ipc/ipc_utils.h"
#include "common/utils/utils.h"
#include "drivers/tir/tir_cameras.h"

namespace ovx::tir {

namespace {

// A reader that went away turns the next write into SIGPIPE, which would end the tracking
// process. The signal is held back for this thread while writing and a pending one is
// swallowed, so the write just fails with EPIPE.
int send_without_sigpipe(int fd, const uint8_t* data, std::size_t length) {
    sigset_t pipe_only;
    sigset_t previous;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigset_t already_pending;
    sigpending(&already_pending);
    const bool was_pending = sigismember(&already_pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
    const int res = ovx_int_fifo_send(fd, data, length);
    if (res == -EPIPE && !was_pending) {
        const timespec no_wait{0, 0};
        while (sigtimedwait(&pipe_only, nullptr, &no_wait) == -1 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return res;
}

} // namespace

bool open_sn4_pipe() {
    camera_state& cam = camera();
    if (cam.sn4_pipe > 0)
        return true;
    char* path = ovx_int_get_default_file_name("ovx_sn4.pipe");
    if (path == nullptr)
        return false;
    cam.sn4_pipe = ovx_int_open_fifo_for_writing(path, false);
    std::free(path);
    return cam.sn4_pipe > 0;
}

void close_sn4_pipe() {
    camera_state& cam = camera();
    if (cam.sn4_pipe > 0) {
        close(cam.sn4_pipe);
        ovx_int_log_message("SN4 pipe closed!\n");
    }
    cam.sn4_pipe = -1;
}

} // namespace ovx::tir

extern "C" void ovx_int_send_sn4_data(uint8_t* data, size_t length) {
    using namespace ovx::tir;
    camera_state& cam = camera();
    if (cam.sn4_pipe <= 0) {
        std::printf("Pipe not open, trying to open...\n");
        if (!open_sn4_pipe()) {
            std::printf("There was problem opening the pipe!\n");
            return;
        }
    }
    if (send_without_sigpipe(cam.sn4_pipe, data, length) == -EPIPE) {
        // The reader is gone; the next event opens the pipe again for a new reader.
        close(cam.sn4_pipe);
        cam.sn4_pipe = -1;
    }
}
