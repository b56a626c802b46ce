/*
 * Decides whether this process runs the tracker or joins one that runs already. run_shared() tries
 * the lock and the socket in turn: with the lock it runs the tracker and adds a ShareHost to the
 * outputs, with a connection it drives the same outputs from share_source(). When the host ends,
 * its clients come round again and compete for the lock; the one that gets it is the next host.
 */
#include "outputs/share/shared_run.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "outputs/share/share_host.h"
#include "outputs/share/share_protocol.h"
#include "outputs/share/share_source.h"

namespace ovx_outputs {

namespace {

// Gives "udp, wine" for two outputs; the hello carries it so that each side can name the other in
// its messages.
std::string names_of(const std::vector<Output*>& outputs) {
    std::string names;
    for (const Output* o : outputs)
        names += (names.empty() ? "" : ", ") + std::string(o->name());
    return names;
}

int run_host(const SharedOptions& options, const share::Paths& paths,
             const std::vector<Output*>& outputs, const std::atomic<bool>& stop,
             const Report& report) {
    ShareHost host(paths.socket, options.loop.profile, names_of(outputs), report);
    // Sharing is a service to outputs started later: without it these outputs still run.
    std::string why;
    // Opened here, ahead of the loop, so that a failure costs only the sharing; a later open()
    // finds the socket there and keeps it.
    if (!host.open(&why)) {
        report(why + "; outputs started meanwhile cannot share this tracker");
        host.close();
        return run_outputs(options.loop, libovix_source(), outputs, stop, report);
    }
    // A copy, so the caller's list never holds a pointer to the local host.
    std::vector<Output*> all = outputs;
    all.push_back(&host);
    return run_outputs(options.loop, libovix_source(), all, stop, report);
}

} // namespace

int run_shared(const SharedOptions& options, const std::vector<Output*>& outputs,
               const std::atomic<bool>& stop, const Report& report) {
    share::Paths paths;
    std::string why;
    if (!share::share_paths(&paths, &why)) {
        report(why +
               "; the outputs run with a tracker of their own, which no other output can share");
        return run_outputs(options.loop, libovix_source(), outputs, stop, report);
    }
    for (;;) {
        // O_NOFOLLOW and the private directory: nobody else can have put a file here.
        const int lock =
            ::open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lock < 0) {
            report("cannot open " + paths.lock + ": " + std::strerror(errno));
            return 1;
        }
        // Counted afresh in each round, so a takeover has the full time to reach a new host.
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(options.reach_ms);
        int fd = -1;
        bool host = false;
        // The lock is tried first because a free lock means no host is running, even if an old
        // socket file remains. A taken lock without a listener can be a host just starting or
        // ending, so both are tried again every 10 ms.
        while (!stop.load()) {
            if (flock(lock, LOCK_EX | LOCK_NB) == 0) {
                host = true;
                break;
            }
            if ((fd = connect_share(paths.socket)) >= 0)
                break;
            // Checked after both attempts, so even a reach_ms of 0 gives one try at each.
            if (std::chrono::steady_clock::now() >= until)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (host) {
            // The lock is held until the tracker has shut down (run_outputs returns after it),
            // so a client taking over never finds the camera still open.
            const int result = run_host(options, paths, outputs, stop, report);
            ::close(lock);
            return result;
        }
        ::close(lock);
        if (stop.load())
            return 0;
        if (fd < 0) {
            report("another ovix process holds the tracker (" + paths.lock +
                   ") but does not answer on its socket; end it, or try again");
            return 1;
        }
        // Held here as well as in the source, since host_gone is read after run_outputs() has
        // returned.
        auto link = std::make_shared<ShareLink>();
        link->fd = fd;
        link->my_outputs = names_of(outputs);
        // Changed in a copy: if this process becomes the host in a later round, the caller's own
        // centre_first applies.
        SharedOptions joined = options;
        joined.loop.centre_first = false; // the host took the centre for every output
        const int result =
            run_outputs(joined.loop, share_source(link, report), outputs, stop, report);
        // Only the host's end leads to another round; any other result is final, and a stop
        // request wins over a takeover.
        if (!link->host_gone || stop.load())
            return result;
        report("taking the tracker over");
    }
}

} // namespace ovx_outputs
