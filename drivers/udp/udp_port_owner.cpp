/*
 * Turns a UDP port number into words naming its holder. The kernel's socket tables give the inode
 * and uid of the sockets on the port; the inode is then looked for among the descriptor links
 * under /proc, which leads to a process name and pid. When no descriptor matches, the uid alone
 * decides the wording. Nothing is kept between calls.
 */
#include "drivers/udp/udp_port_owner.h"

#include <dirent.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace ovx_udp {
namespace {

struct Socket {
    unsigned long inode = 0;
    unsigned uid = 0;
};

// Lines "sl local_address rem_address st tx rx tr tm retr uid timeout inode ...", the local
// address as hex "ADDR:PORT".
std::vector<Socket> sockets_on(int port, const char* table) {
    std::vector<Socket> found;
    std::ifstream in(table);
    std::string line;
    std::getline(in, line); // the header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits;
        Socket s;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> s.uid))
            continue;
        std::string timeout;
        if (!(fields >> timeout >> s.inode))
            continue;
        const size_t colon = local.rfind(':');
        if (colon == std::string::npos)
            continue;
        unsigned long p = 0;
        // The port is hexadecimal: "0100007F:1092" is port 4242, since 0x1092 is 4242.
        if (std::sscanf(local.c_str() + colon + 1, "%lx", &p) == 1 && static_cast<int>(p) == port)
            found.push_back(s);
    }
    return found;
}

std::string process_name(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/comm");
    std::string name;
    std::getline(in, name);
    return name.empty() ? "a program" : name;
}

// The first of our processes with a descriptor on the socket; empty when none we may read.
std::string process_holding(unsigned long inode) {
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return {};
    std::string holder;
    while (holder.empty()) {
        dirent* e = readdir(proc);
        if (e == nullptr)
            break;
        const std::string pid = e->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string fd_dir = "/proc/" + pid + "/fd";
        DIR* fds = opendir(fd_dir.c_str());
        // Other users' descriptor directories normally refuse to open, and a process may end
        // during the walk; either way, go on with the next.
        if (fds == nullptr)
            continue;
        while (dirent* f = readdir(fds)) {
            char target[64] = {};
            const std::string link = fd_dir + "/" + f->d_name;
            const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            // readlink writes no terminator, so n bounds the comparison. A target cut at 63
            // characters cannot match: wanted is shorter, 29 at most with a 20-digit inode.
            if (n > 0 && wanted == std::string(target, static_cast<size_t>(n))) {
                holder = process_name(pid) + " (pid " + pid + ")";
                break;
            }
        }
        closedir(fds);
    }
    closedir(proc);
    return holder;
}

std::string user_name(unsigned uid) {
    passwd pw{};
    passwd* found = nullptr;
    std::vector<char> buf(4096);
    // The name points into buf, so it is copied into the returned string before buf goes. An
    // unknown uid falls back to its number.
    if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr)
        return found->pw_name;
    return "uid " + std::to_string(uid);
}

} // namespace

std::string udp_port_holder(int port) {
    std::vector<Socket> sockets = sockets_on(port, "/proc/net/udp");
    for (const Socket& s : sockets_on(port, "/proc/net/udp6"))
        sockets.push_back(s);
    if (sockets.empty())
        return {};
    // The first socket may belong to a process we cannot look into while a later one is ours, so
    // one failure does not end the search.
    for (const Socket& s : sockets)
        if (std::string who = process_holding(s.inode); !who.empty())
            return who;
    const Socket& s = sockets.front();
    return s.uid == getuid() ? "another program" : "a program of user " + user_name(s.uid);
}

} // namespace ovx_udp
