/*
 * Answers questions about other processes by running a shell command or reading text from /proc. A
 * /proc file that cannot be opened gives an empty list or counts as ended, not an error.
 */
#include "testing/support/processes.h"

#include <cstdio>
#include <fstream>

namespace ovx_test {

std::string command_output(const std::string& command, int* status) {
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    char buf[512];
    while (p != nullptr && std::fgets(buf, sizeof buf, p) != nullptr)
        out += buf;
    *status = p != nullptr ? pclose(p) : -1;
    return out;
}

std::vector<pid_t> children_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> out;
    for (pid_t c; in >> c;)
        out.push_back(c);
    return out;
}

bool process_ended(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat))
        return true;
    // The name in parentheses may hold ')' itself, so the last one counts: in "42 (a) b) Z" it is
    // at 8, the state at 10.
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z' ||
           stat[close + 2] == 'X';
}

} // namespace ovx_test
