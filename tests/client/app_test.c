/* A plain C application that uses libovix the way a game does. Modes (first argument):
 *   full         run, pause, resume, recentre, shut down, checking each step
 *   server_kill  kill the server and expect ERROR with a reason naming the end and the log,
 *                then recover by starting again
 *   hold         print "<server pid> <shared file>" once running, shut down on a line or EOF
 *                from standard input
 *   few_fds N H  with at most N open descriptors (soft limit N, hard limit H), starts tracking and
 *                prints "init <rc> state <state> reason <reason>" once it ran or failed
 *   face_hold F U R P  a face tracker followed at raw yaw F, then unsure (confidence P percent)
 *                while the head is at U, then sure again at R: the pose holds at F, never
 *                shows U, and moves to R once the tracker is sure again
 * Exit status 0 when every check held; a failed check is printed to standard error. */
#define _POSIX_C_SOURCE 200809L
#include <dirent.h>
#include <errno.h>
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "client/ovlib.h"

/* Drives the client library from plain C, in one thread, and polls against monotonic deadlines
   wherever it must wait. Each mode goes through start(), which takes the library from STOPPED to
   RUNNING and learns the server's pid and shared file from /proc, and ends with ovx_shutdown()
   followed by check_ended(). The pid and file name have to be collected while the server runs,
   because check_ended() uses them to prove that both are gone. A failed CHECK prints to standard
   error and exits with 1 on the spot, so later steps can rely on earlier ones. */
#define CHECK(cond, ...)                                                                           \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            fprintf(stderr, "app_test: check failed at line %d: %s: ", __LINE__, #cond);           \
            fprintf(stderr, __VA_ARGS__);                                                          \
            fprintf(stderr, "\n");                                                                 \
            exit(1);                                                                               \
        }                                                                                          \
    } while (0)

/* Seconds on the monotonic clock, so setting the system time during a test neither stretches nor
   cuts a deadline. */
static double now_s(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static void sleep_ms(long ms) {
    /* tv_nsec must stay below one second, hence the split: 1500 ms becomes 1 s and 500000000 ns. */
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, NULL);
}

static int wait_state(ovx_state_type wanted, double limit_s) {
    double end = now_s() + limit_s;
    while (now_s() < end) {
        if (ovx_get_tracking_state() == wanted)
            return 1;
        sleep_ms(1);
    }
    /* One more look after the deadline, for a state reached during the last sleep or while this
       process was not scheduled. */
    return ovx_get_tracking_state() == wanted;
}

/* Polls until a pose with a counter above `after` arrives; 0 on time-out. */
static int next_pose(uint32_t after, pose_t* pose, double limit_s) {
    double end = now_s() + limit_s;
    while (now_s() < end) {
        /* A call may return a pose already seen, so success alone is not enough: the counter must
           have passed `after`. Refused calls are simply tried again until the deadline. */
        if (ovx_get_pose_full(pose) == 0 && pose->counter > after)
            return 1;
        sleep_ms(1);
    }
    return 0;
}

/* The server is this process's only child; its command line names the shared file. */
static pid_t find_child(void) {
    DIR* proc = opendir("/proc");
    struct dirent* e;
    pid_t found = 0;
    /* found is tested before readdir, so the scan stops at the first match; a failed opendir skips
       the loop and yields 0. */
    while (proc != NULL && found == 0 && (e = readdir(proc)) != NULL) {
        char path[300], line[256];
        /* Entries that are not processes, and processes that have just ended, have no status file
           to open and are skipped below. "self" does open, but its PPid is this program's parent,
           so it does not match. */
        snprintf(path, sizeof path, "/proc/%s/status", e->d_name);
        FILE* f = fopen(path, "r");
        if (f == NULL)
            continue;
        while (fgets(line, sizeof line, f) != NULL) {
            int ppid;
            if (sscanf(line, "PPid: %d", &ppid) == 1) {
                if (ppid == (int)getpid())
                    found = (pid_t)atoi(e->d_name);
                break;
            }
        }
        fclose(f);
    }
    if (proc != NULL)
        closedir(proc);
    return found;
}

/* Answers 1 once the child runs the server program, with argv[2] copied into file. */
static int server_file(pid_t child, char* file, size_t size) {
    char path[64], args[4096];
    snprintf(path, sizeof path, "/proc/%d/cmdline", (int)child);
    FILE* f = fopen(path, "r");
    /* One byte is kept back for the terminator. If the file cannot be opened, n is 0, the name
       comparison fails and the answer is 0. */
    size_t n = f != NULL ? fread(args, 1, sizeof args - 1, f) : 0;
    if (f != NULL)
        fclose(f);
    args[n] = '\0';
    /* The arguments are separated by NUL, so strrchr sees argv[0] alone: "/x/bin/ovx_server1"
       gives "ovx_server1", and a name without a slash is compared whole. */
    const char* name = strrchr(args, '/');
    if (strcmp(name != NULL ? name + 1 : args, "ovx_server1") != 0)
        return 0; /* still the forked copy of this program */
    const char* p = args; /* argv[0] NUL argv[1] NUL argv[2] ... */
    /* For "a", "b", "c" n is 6 and p moves from offset 0 to 2 to 4, where "c" starts. With fewer
       than three arguments p reaches args + n and file becomes empty. */
    for (int i = 0; i < 2 && p < args + n; ++i)
        p += strlen(p) + 1;
    snprintf(file, size, "%s", p < args + n ? p : "");
    return 1;
}

static pid_t find_server(char* file, size_t size) {
    for (double end = now_s() + 5.0; now_s() < end; sleep_ms(1)) {
        pid_t child = find_child();
        /* Both conditions are needed: the child can be visible before it has become the server
           program, and its arguments are then not yet the server's. */
        if (child > 0 && server_file(child, file, size))
            return child;
    }
    file[0] = '\0';
    return 0;
}

static int raw_is_zero(const pose_t* p) {
    const float eps = 0.1f;
    /* All six values must lie strictly within 0.1 of zero; a NaN fails the comparison and so
       counts as not zero. */
    return fabsf(p->raw_pitch) < eps && fabsf(p->raw_yaw) < eps && fabsf(p->raw_roll) < eps &&
           fabsf(p->raw_tx) < eps && fabsf(p->raw_ty) < eps && fabsf(p->raw_tz) < eps;
}

static void check_ended(pid_t server, const char* file) {
    /* ovx_shutdown collected the server: it is neither running nor a zombie child. */
    CHECK(waitpid(server, NULL, WNOHANG) == -1 && errno == ECHILD, "server %d not collected", (int)server);
    /* Signal 0 delivers nothing and only tests whether the pid exists. */
    CHECK(kill(server, 0) != 0 && errno == ESRCH, "server %d still exists", (int)server);
    CHECK(access(file, F_OK) != 0, "shared file %s left behind", file);
}

static pid_t start(char* file, size_t size) {
    CHECK(ovx_get_tracking_state() == STOPPED, "state before init");
    CHECK(ovx_init(NULL) == 0, "ovx_init");
    pid_t server = find_server(file, size);
    CHECK(server > 0, "no server child found");
    /* 13 is the length of the prefix, so whatever follows it in the file name is not checked. */
    CHECK(strncmp(file, "/tmp/ovx_mmap", 13) == 0, "shared file '%s'", file);
    CHECK(wait_state(RUNNING, 10.0), "not RUNNING, state %d", (int)ovx_get_tracking_state());
    return server;
}

static int run_full(void) {
    char file[4096];
    pid_t server = start(file, sizeof file);
    pose_t pose;
    uint32_t last = 0;
    int increases = 0;
    CHECK(next_pose(0, &pose, 2.0), "no pose at all");
    last = pose.counter;
    for (double end = now_s() + 0.3; now_s() < end;) {
        CHECK(ovx_get_pose_full(&pose) == 0, "ovx_get_pose_full while running");
        CHECK(pose.counter >= last, "counter went back from %u to %u", last, pose.counter);
        if (pose.counter > last)
            ++increases;
        last = pose.counter;
        sleep_ms(1);
    }
    /* Several poses between two looks count once, so this asks for a new pose at least every 30 ms
       on average. */
    CHECK(increases >= 10, "only %d new poses in 300 ms", increases);

    float h, p, r, x, y, z;
    uint32_t c;
    /* The counter may equal last, since no new pose need have arrived after the loop. */
    CHECK(ovx_get_pose(&h, &p, &r, &x, &y, &z, &c) == 0 && c >= last, "ovx_get_pose");

    CHECK(ovx_suspend() == 0, "ovx_suspend");
    CHECK(wait_state(PAUSED, 2.0), "not PAUSED, state %d", (int)ovx_get_tracking_state());
    /* Lets a pose that was under way when PAUSED appeared land before the counter is noted. */
    sleep_ms(20);
    CHECK(ovx_get_pose_full(&pose) == 0, "pose while paused");
    uint32_t paused_at = pose.counter;
    /* At the rate required above, about five new poses would show up in this time if the pause did
       not hold. */
    sleep_ms(150);
    CHECK(ovx_get_pose_full(&pose) == 0 && pose.counter == paused_at, "counter moved while paused");

    CHECK(ovx_wakeup() == 0, "ovx_wakeup");
    CHECK(wait_state(RUNNING, 2.0), "not RUNNING again");
    CHECK(next_pose(paused_at, &pose, 2.0), "no new pose after resuming");

    /* The script ends in a still head away from the reference: wait until it rests. */
    int still = 0;
    /* Starting from 0 means the first pose cannot count as still: a yaw beyond 5 differs from 0 by
       far more than the tolerance. */
    float prev_yaw = 0.0f, prev_pitch = 0.0f;
    uint32_t seen = pose.counter;
    for (double end = now_s() + 5.0; now_s() < end && still < 10;) {
        if (!next_pose(seen, &pose, 1.0))
            break;
        seen = pose.counter;
        int same = fabsf(pose.raw_yaw - prev_yaw) < 1e-4f && fabsf(pose.raw_pitch - prev_pitch) < 1e-4f;
        /* Ten such poses in a row are needed; one that moves, or lies within 5 of the centre, sets
           the count back to 0. The distance from the centre gives the zero check after recentring
           its meaning, as an unchanged yaw above 5 could not pass it. */
        still = same && fabsf(pose.raw_yaw) > 5.0f ? still + 1 : 0;
        prev_yaw = pose.raw_yaw;
        prev_pitch = pose.raw_pitch;
    }
    CHECK(still >= 10, "the head never came to rest away from the centre, raw yaw %g", (double)pose.raw_yaw);
    ovx_recenter();
    /* Poses with a higher counter may still have been computed against the old centre, so the loop
       lets non-zero ones go by for up to a second. */
    uint32_t at = pose.counter;
    int zero = 0;
    for (double end = now_s() + 1.0; now_s() < end && !zero;) {
        if (!next_pose(at, &pose, 1.0))
            break;
        at = pose.counter;
        zero = raw_is_zero(&pose);
    }
    CHECK(zero, "no zero raw pose after recentring: yaw %g pitch %g", (double)pose.raw_yaw, (double)pose.raw_pitch);
    /* One zero pose could be a passing value; twenty later ones, each with a higher counter, must
       stay there. */
    for (int i = 0; i < 20; ++i) {
        CHECK(next_pose(at, &pose, 1.0), "poses stopped after recentring");
        CHECK(raw_is_zero(&pose), "still head drifted from the new centre: yaw %g", (double)pose.raw_yaw);
        at = pose.counter;
    }

    CHECK(ovx_shutdown() == 0, "ovx_shutdown");
    CHECK(ovx_get_tracking_state() == STOPPED, "state after shutdown");
    CHECK(ovx_get_pose_full(&pose) == -1, "pose after shutdown");
    check_ended(server, file);
    return 0;
}

static int run_server_kill(void) {
    char file[4096];
    pid_t server = start(file, sizeof file);
    CHECK(kill(server, SIGKILL) == 0, "kill");
    double t0 = now_s();
    CHECK(wait_state(ERROR, 1.0), "state %d, not ERROR, after the server was killed", (int)ovx_get_tracking_state());
    fprintf(stderr, "app_test: ERROR seen %.1f ms after the kill\n", (now_s() - t0) * 1000.0);
    pose_t pose;
    CHECK(ovx_get_pose_full(&pose) == -1, "pose from a dead server");
    char reason[256], log[256];
    CHECK(ovx_get_reason(reason, sizeof reason) == 0, "no reason after the server was killed");
    CHECK(strstr(reason, "the tracking server was killed by signal 9") != NULL, "reason '%s'", reason);
    CHECK(ovx_get_log_file(log, sizeof log) == 0 && strstr(reason, log) != NULL, "reason '%s' names no log", reason);
    /* Starting again recovers with a new server. */
    CHECK(ovx_init(NULL) == 0, "ovx_init after the server was killed");
    CHECK(wait_state(RUNNING, 10.0), "not RUNNING after a new start, state %d", (int)ovx_get_tracking_state());
    CHECK(find_child() != server, "the killed server still counts");
    check_ended(server, file);
    CHECK(ovx_shutdown() == 0, "ovx_shutdown");
    return 0;
}

static int run_hold(void) {
    char file[4096];
    pid_t server = start(file, sizeof file);
    printf("%d %s\n", (int)server, file);
    /* Standard output to a pipe is buffered in full: without the flush the reader would wait for
       this line while this process waits for the reader. */
    fflush(stdout);
    char line[64];
    if (fgets(line, sizeof line, stdin) == NULL) {
        /* EOF: shut down all the same */
    }
    CHECK(ovx_shutdown() == 0, "ovx_shutdown");
    check_ended(server, file);
    return 0;
}

static int run_few_fds(int argc, char** argv) {
    CHECK(argc == 4, "few_fds needs the soft and the hard limit of descriptors");
    struct rlimit lim = {(rlim_t)atoi(argv[2]), (rlim_t)atoi(argv[3])};
    CHECK(setrlimit(RLIMIT_NOFILE, &lim) == 0, "setrlimit");
    const int rc = ovx_init(NULL);
    ovx_state_type state = ovx_get_tracking_state();
    for (double end = now_s() + 10.0; rc == 0 && now_s() < end && state != RUNNING && state != ERROR; sleep_ms(1))
        state = ovx_get_tracking_state();
    char reason[256];
    ovx_get_reason(reason, sizeof reason);
    printf("init %d state %d reason %s\n", rc, (int)state, reason);
    fflush(stdout);
    ovx_shutdown();
    /* Without the exit handlers: a leak checker needs descriptors this process may not have. */
    _exit(0);
}

static int near_yaw(const pose_t* p, double yaw) { return fabs((double)p->raw_yaw - yaw) < 1.0; }

static int run_face_hold(int argc, char** argv) {
    CHECK(argc == 6, "face_hold needs the followed, unsure and regained yaw and the unsure percent");
    const double followed = atof(argv[2]), unsure = atof(argv[3]), regained = atof(argv[4]);
    const int percent = atoi(argv[5]);
    CHECK(ovx_is_holding() == -1, "holding before ovx_init");
    char file[4096];
    pid_t server = start(file, sizeof file);
    pose_t pose;

    /* Wait for the unsure stretch; the pose followed the head until then. */
    int unsure_seen = 0;
    for (double end = now_s() + 10.0; now_s() < end && !unsure_seen; sleep_ms(1)) {
        CHECK(ovx_get_pose_full(&pose) == 0, "ovx_get_pose_full");
        unsure_seen = pose.confidence == percent;
    }
    CHECK(unsure_seen, "the unsure frames' confidence never reached the record (confidence %d)", pose.confidence);
    CHECK(ovx_is_holding() == 1, "not holding while the tracker is unsure");
    CHECK(pose.held == 1, "the record's held byte is %d", pose.held);
    CHECK(near_yaw(&pose, followed), "held raw yaw %g, not the followed %g", (double)pose.raw_yaw, followed);
    const uint32_t held_at = pose.counter;
    sleep_ms(100);
    CHECK(ovx_get_tracking_state() == RUNNING, "state %d while holding", (int)ovx_get_tracking_state());
    float h, p, r, x, y, z;
    uint32_t c;
    CHECK(ovx_get_pose(&h, &p, &r, &x, &y, &z, &c) == 0, "ovx_get_pose while holding");
    CHECK(ovx_get_pose_full(&pose) == 0, "ovx_get_pose_full while holding");
    if (ovx_is_holding() == 1)
        CHECK(pose.counter == held_at && c == held_at, "the counter moved from %u to %u while holding", held_at,
              pose.counter);

    /* Sure again: the pose moves straight to where the head is, never to where it was unsure. */
    int followed_again = 0;
    for (double end = now_s() + 10.0; now_s() < end && !followed_again; sleep_ms(1)) {
        CHECK(ovx_get_pose_full(&pose) == 0, "ovx_get_pose_full after the unsure stretch");
        CHECK(!near_yaw(&pose, unsure), "a pose of the unsure frames was published: raw yaw %g",
              (double)pose.raw_yaw);
        followed_again = ovx_is_holding() == 0 && pose.counter > held_at;
    }
    CHECK(followed_again, "still holding after the tracker was sure again");
    CHECK(ovx_get_pose_full(&pose) == 0 && near_yaw(&pose, regained), "raw yaw %g after regaining, not %g",
          (double)pose.raw_yaw, regained);
    CHECK(pose.held == 0 && pose.confidence == 90, "held %d confidence %d", pose.held, pose.confidence);

    CHECK(ovx_shutdown() == 0, "ovx_shutdown");
    CHECK(ovx_is_holding() == -1, "holding after shutdown");
    check_ended(server, file);
    return 0;
}

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "full";
    if (strcmp(mode, "full") == 0)
        return run_full();
    if (strcmp(mode, "server_kill") == 0)
        return run_server_kill();
    if (strcmp(mode, "hold") == 0)
        return run_hold();
    if (strcmp(mode, "few_fds") == 0)
        return run_few_fds(argc, argv);
    if (strcmp(mode, "face_hold") == 0)
        return run_face_hold(argc, argv);
    fprintf(stderr, "app_test: unknown mode '%s'\n", mode);
    return 2;
}
