/*
 * Finds a Wine or Proton prefix, puts the tracking DLLs and TrackIR.exe into it, points its
 * registry at them and at the bridge record, and can check or undo all that. find_prefix picks the
 * directory, and setup_prefix, remove_from_prefix and check_prefix then work on it through the
 * same helpers for registry text, PE headers and the wineserver's lock. The registry has two ways
 * in: while no wineserver runs, user.reg is edited as text and replaced whole; while one runs, the
 * change goes through `wine reg`, and a Proton prefix is refused. The check reads user.reg only,
 * so values still held by a running wineserver do not show there yet.
 */
#include "bridge/prefix.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

#include "outputs/wine/record/record_file.h"
#include "bridge/steam_library.h"
#include "outputs/wine/record/user_text.h"
#include "bridge/wine_program.h"
#include "outputs/wine/record/record_reader.h"

namespace ovx_bridge {

namespace {

// stat follows symbolic links, so a link to a directory counts as one; a path that cannot be
// examined answers false, the same as a missing one.
bool is_dir(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// An unset variable and an empty one both come back as "", which is why find_prefix only has to
// test for empty.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

// Binary mode matters because copy_file sends DLLs through here as well as registry text. On
// failure *out is left as it was; an empty file is a success with empty text.
bool read_text(const std::string& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    *out = s.str();
    return true;
}

// The registry treats key and value names without regard to case, so both sides of a comparison
// pass through here. The lambda takes unsigned char because std::tolower is undefined for negative
// values, which a plain char above 0x7f can be.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// user.reg writes a backslash as \\ and a quote as \" inside names and strings.
std::string reg_escape(const std::string& s) {
    std::string o;
    for (char c : s) {
        if (c == '\\' || c == '"')
            o += '\\';
        o += c;
    }
    return o;
}

std::string reg_unescape(const std::string& s) {
    std::string o;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size())
            ++i;
        o += s[i];
    }
    return o;
}

// "[Software\\Foo] 1234" -> "software\foo"; empty for other lines.
std::string key_of_line(const std::string& line) {
    if (line.empty() || line[0] != '[')
        return {};
    const std::size_t close = line.find(']');
    if (close == std::string::npos)
        return {};
    // The text between the brackets is unescaped and lowered, so it compares directly with a
    // lowered key written with single backslashes. What follows the bracket, the key's time, is
    // ignored.
    return lower(reg_unescape(line.substr(1, close - 1)));
}

// The line ends are removed, and one at the end of the text adds no empty line: "a\n\nb\n" gives
// "a", "", "b". Writing every line back with a '\n' therefore restores the text, which
// with_reg_value and without_reg_key count on.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t nl = text.find('\n', at);
        if (nl == std::string::npos)
            nl = text.size();
        lines.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return lines;
}

// "\"Path\"=\"C:\\\\x\"" -> name and string value; false for other lines.
bool parse_value_line(const std::string& line, std::string* name, std::string* value) {
    if (line.size() < 4 || line[0] != '"')
        return false;
    std::size_t i = 1;
    std::string raw;
    // An escape is copied as a pair, so an escaped quote inside the name does not end it. The
    // pairs stay in raw until reg_unescape resolves them.
    for (; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size())
            raw += line[i++];
        raw += line[i];
    }
    // i now stands on the quote that closes the name, and a string value needs =" right after it.
    // Lines with other types, such as "N"=dword:00000001, fail here and count as no value. In
    // "Path"="C:\\x" the closing quote is at index 5, so the value starts at 5 + 3 = 8.
    if (i + 2 >= line.size() || line[i + 1] != '=' || line[i + 2] != '"')
        return false;
    *name = lower(reg_unescape(raw));
    std::string v;
    for (i += 3; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size())
            v += line[i++];
        v += line[i];
    }
    *value = reg_unescape(v);
    return true;
}

// Writes a temporary file beside the target and renames it over the target, so a reader finds
// either the old content or the new, never a half-written registry. The temporary file is in the
// same directory because rename cannot cross file systems.
bool write_atomically(const std::string& path, const std::string& text, std::string* error) {
    const std::string tmp = path + ".ovix-tmp";
    // O_TRUNC lets a temporary file left by an interrupted run be reused. O_NOFOLLOW makes the
    // open fail if that name is a symbolic link, instead of emptying the file it points to.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = "cannot write " + tmp + ": " + std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    while (done < text.size()) {
        // write may take fewer bytes than asked for, so the loop goes on from what was accepted.
        // Any failure removes the temporary file and leaves the target untouched.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            *error = "cannot write " + tmp + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        done += std::size_t(n);
    }
    // The order counts: the data must have reached the disk before the rename gives it the real
    // name, or a crash could leave an empty file where user.reg was. The || chain stops at the
    // first step that fails, so the rename happens only after a good sync and close.
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) {
        *error = "cannot replace " + path + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

// The source is read completely before the target is touched, so an unreadable source leaves the
// earlier copy in place. The error's hint suits the one use, copying from ovix's installed files.
bool copy_file(const std::string& from, const std::string& to, std::string* error) {
    std::string data;
    if (!read_text(from, &data)) {
        *error = "cannot read " + from + " (is ovix installed completely?)";
        return false;
    }
    return write_atomically(to, data, error);
}

bool make_dirs(const std::string& path) {
    // Each pass creates the path up to the next slash, and the last pass, where find gives npos,
    // creates the whole path. For "/a/b" the parts are "/a" and then "/a/b". EEXIST is accepted
    // because another process may create the directory between the test and mkdir. After a failure
    // errno still tells setup_prefix why.
    for (std::size_t at = 1; at != std::string::npos;) {
        at = path.find('/', at + 1);
        const std::string part = path.substr(0, at);
        if (!is_dir(part) && ::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// Runs a program with arguments and waits; its exit status, -1 when it could not run.
int run_program(const std::vector<std::string>& argv, const std::string& prefix_dir) {
    // The arguments go to the program as they are, with no shell between, so spaces and
    // backslashes in registry values need no quoting.
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // Set in the child only, so this process keeps its own environment. WINEPREFIX is what
        // makes `wine reg` act on this prefix rather than the user's default one.
        setenv("WINEPREFIX", prefix_dir.c_str(), 1);
        setenv("WINEDEBUG", "-all", 1);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        // execvp finds the end of the argument list by this null pointer. The other pointers refer
        // to argv's strings, which live until the program is replaced.
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when execvp failed. _exit skips the exit handlers and stdio buffers
        // inherited from the parent, which would otherwise run or be flushed twice. The parent
        // sees status 127, the shell's number for a command not found.
        _exit(127);
    }
    int status = 0;
    // A signal handled by this process can interrupt the wait; going round again keeps the child's
    // status from being lost.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit status and gives -1, like a failed fork. The callers
    // only ask whether the result is 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string format_age(uint64_t then_ms, uint64_t now_ms) {
    if (then_ms == 0 || then_ms > now_ms + 1000)
        return "at an unknown time";
    const uint64_t s = (now_ms - then_ms) / 1000;
    char text[64];
    // The limits are set so that a coarser unit starts at 2: 119 s stays "119 s ago", 120 s
    // becomes "2 min ago", 7199 s is "119 min ago" and 7200 s is "2 h ago".
    if (s < 120)
        std::snprintf(text, sizeof text, "%llu s ago", (unsigned long long)s);
    else if (s < 7200)
        std::snprintf(text, sizeof text, "%llu min ago", (unsigned long long)(s / 60));
    else
        std::snprintf(text, sizeof text, "%llu h ago", (unsigned long long)(s / 3600));
    return text;
}

// A copy in the prefix against the installed file it came from; true when there is nothing to
// compare with (no files_dir, or this build lacks that file).
bool same_as_installed(const std::string& copy, const std::string& name, bool wow, const std::string& files_dir) {
    if (files_dir.empty())
        return true;
    std::string installed, copied;
    // Must mirror the choice of source in setup_prefix: a 32-bit prefix gets its TrackIR.exe from
    // x86/, while the DLLs have the same name in both places.
    const std::string source = files_dir + "/" + (name == "TrackIR.exe" && !wow ? "x86/TrackIR.exe" : name);
    if (!read_text(source, &installed))
        return true;
    // The comparison is byte for byte, and a copy that cannot be read counts as different.
    return read_text(copy, &copied) && copied == installed;
}

// Whether TrackIR.exe ran, from its beats in the record.
CheckLine helper_line(const Prefix& p, const ovx_wine_record& r, uint64_t now_ms) {
    // Widened to 64 bits before the multiplication, since a present-day time in seconds times 1000
    // does not fit in 32 bits.
    const uint64_t beat_ms = uint64_t(r.helper_beat_s) * 1000u;
    // Written as a sum because the times are unsigned: now_ms - beat_ms would wrap to a huge
    // number if the beat were slightly ahead of this clock.
    if (r.helper_beat_s != 0 && now_ms <= beat_ms + helper_fresh_ms)
        return {true, "TrackIR.exe is running (Windows pid " + std::to_string(r.helper_pid) + ")", ""};
    // True when a game has connected and the helper either never beat or had its last beat more
    // than helper_fresh_ms before that connection. A helper that stopped after the game connected
    // does not count as missing.
    const bool game_without_helper = r.game_protocol != OVX_WINE_PROTO_NONE &&
                                     (r.helper_beat_s == 0 || beat_ms + helper_fresh_ms < r.game_time_ms);
    if (game_without_helper && p.proton)
        return {false, "TrackIR.exe did not run when the last game connected: Proton did not start it (its launch "
                       "hook PROTON_REMOTE_DEBUG_CMD does not work in some Proton versions); games that look for "
                       "TrackIR.exe or read FT_SharedMem get nothing",
                "start the game with the launch option `ovix wine run -- %command%`, or choose another Proton "
                "version (the game's Properties, Compatibility)"};
    // Outside Proton this is only information, so the line passes: the helper is expected there
    // only beside games started with `ovix wine run`.
    if (game_without_helper)
        return {true, "TrackIR.exe did not run when the last game connected (it runs beside games started with "
                      "`ovix wine run`; only games that look for it or read FT_SharedMem need it)",
                ""};
    if (r.helper_beat_s != 0)
        return {true, "TrackIR.exe ran last " + format_age(beat_ms, now_ms), ""};
    return {true, "TrackIR.exe has not run", ""};
}

} // namespace

// The sources are tried from the most explicit to the most general: the given directory, the Steam
// app id, STEAM_COMPAT_DATA_PATH, WINEPREFIX, then ~/.wine. Only an app id that is not found sets
// *why and returns without a directory. The others are returned without testing that a prefix
// exists there; setup_prefix and check_prefix do that.
Prefix find_prefix(const std::string& explicit_dir, const std::string& app_id, std::string* why) {
    Prefix p;
    if (!explicit_dir.empty()) {
        // A compatdata directory holds the prefix in pfx/.
        p.dir = is_dir(explicit_dir + "/pfx") && !is_file(explicit_dir + "/user.reg") ? explicit_dir + "/pfx" : explicit_dir;
        // Proton is recognised by the path alone: either pfx/ was just added, or the given path
        // has /compatdata/ in it. Naming .../compatdata/1234 and naming .../compatdata/1234/pfx
        // thus lead to the same prefix, both marked as Proton.
        p.proton = p.dir != explicit_dir || explicit_dir.find("/compatdata/") != std::string::npos;
        p.flatpak = p.proton && is_flatpak_steam_path(p.dir);
        p.found_by = "--prefix";
        return p;
    }
    const std::string home = env("HOME");
    if (!app_id.empty()) {
        const std::vector<SteamLibrary> libraries = steam_libraries(home);
        for (const SteamLibrary& lib : libraries) {
            // The first library that has a directory for the app wins. Only compatdata/<id> is
            // tested, so pfx inside it may still be missing, which the later checks report.
            const std::string d = lib.dir + "/steamapps/compatdata/" + app_id;
            if (is_dir(d)) {
                p.dir = d + "/pfx";
                p.proton = true;
                p.flatpak = lib.flatpak;
                p.found_by = "Steam app " + app_id;
                return p;
            }
        }
        std::string searched;
        for (const SteamLibrary& lib : libraries)
            searched += (searched.empty() ? "" : ", ") + lib.dir;
        *why = "no Proton prefix for Steam app " + app_id + " in " +
               (searched.empty() ? "any Steam library (no Steam found under ~/.steam, ~/.local/share/Steam or the "
                                   "Flatpak's ~/.var/app/com.valvesoftware.Steam)"
                                 : "the Steam libraries " + searched) +
               ": start the game once from Steam so Proton creates it, or name it with --prefix";
        return p;
    }
    // Steam sets this for the programs it starts through Proton. It is asked before WINEPREFIX, so
    // the game's own prefix wins when both are set.
    if (const std::string compat = env("STEAM_COMPAT_DATA_PATH"); !compat.empty()) {
        p.dir = compat + "/pfx";
        p.proton = true;
        p.flatpak = is_flatpak_steam_path(p.dir);
        p.found_by = "STEAM_COMPAT_DATA_PATH";
        return p;
    }
    if (const std::string wp = env("WINEPREFIX"); !wp.empty()) {
        p.dir = wp;
        p.found_by = "WINEPREFIX";
        return p;
    }
    p.dir = home + "/.wine";
    p.found_by = "~/.wine";
    return p;
}

// The Unix side of the directory that dll_dir_windows names for the games. The two must be changed
// together, or the registry would point where no DLL was copied.
std::string dll_dir(const Prefix& p) { return p.dir + "/drive_c/Program Files/ovix"; }

// Tells a missing value (nullopt) from a blank one (an empty string); check_prefix needs the
// difference, because blank means switched off and missing means not set up. The key is given with
// single backslashes and without HKCU, and the case of key and name does not matter.
std::optional<std::string> reg_value(const std::string& reg_text, const std::string& key, const std::string& name) {
    const std::string want_key = lower(key), want_name = lower(name);
    bool in_key = false;
    for (const std::string& line : split_lines(reg_text)) {
        if (!line.empty() && line[0] == '[') {
            // Every header line decides anew, so a value of the same name under another key is not
            // taken.
            in_key = key_of_line(line) == want_key;
            continue;
        }
        std::string n, v;
        if (in_key && parse_value_line(line, &n, &v) && n == want_name)
            return v;
    }
    return std::nullopt;
}

// Returns the text with one string value set and the other lines kept in their order. A value that
// exists is overwritten in its place, otherwise it joins its key, and a missing key is added at
// the end. now_s is used only in the header of a new key.
std::string with_reg_value(const std::string& reg_text, const std::string& key, const std::string& name,
                           const std::string& value, uint64_t now_s) {
    const std::string want_key = lower(key), want_name = lower(name);
    const std::string value_line = "\"" + reg_escape(name) + "\"=\"" + reg_escape(value) + "\"";
    std::vector<std::string> lines = split_lines(reg_text);
    // The index past the end stands for "key not found" until the search below replaces it.
    std::size_t key_line = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (key_of_line(lines[i]) == want_key) {
            key_line = i;
            break;
        }
    if (key_line == lines.size()) {
        if (!lines.empty() && !lines.back().empty())
            lines.emplace_back();
        lines.push_back("[" + reg_escape(key) + "] " + std::to_string(now_s));
        lines.push_back(value_line);
    } else {
        std::size_t end = key_line + 1;
        bool replaced = false;
        // The key's lines run up to the next header or the end of the file. After the loop, end is
        // the index just past them, which the insertion below starts from.
        for (; end < lines.size() && !(lines[end].size() > 0 && lines[end][0] == '['); ++end) {
            std::string n, v;
            if (parse_value_line(lines[end], &n, &v) && n == want_name) {
                lines[end] = value_line;
                replaced = true;
            }
        }
        if (!replaced) {
            // With the header at 10, values at 11 and 12, a blank line at 13 and the next header
            // at 14, end is 14 and at steps back to 13, so the new value follows the last one. The
            // limit key_line + 1 keeps it below the header when the key has no values.
            std::size_t at = end;
            while (at > key_line + 1 && lines[at - 1].empty()) // before the blank line ending the key
                --at;
            lines.insert(lines.begin() + long(at), value_line);
        }
    }
    std::string out;
    for (const std::string& l : lines)
        out += l + '\n';
    return out;
}

// Drops the header and the lines of one key. Its subkeys have headers of their own with longer
// names, so they do not match and are kept.
std::string without_reg_key(const std::string& reg_text, const std::string& key) {
    const std::string want_key = lower(key);
    std::string out;
    bool dropping = false;
    for (const std::string& line : split_lines(reg_text)) {
        if (!line.empty() && line[0] == '[') {
            dropping = key_of_line(line) == want_key;
        } else if (dropping && line.empty()) {
            dropping = false; // the blank line that ends the key goes with it
            continue;
        }
        if (!dropping)
            out += line + '\n';
    }
    return out;
}

// A wineserver names its directory after the device and inode of the prefix and keeps a lock on
// the file `lock` in it while it runs. Asking for that lock finds the server without starting
// Wine, and a lock file left behind by a dead server does not count, since its lock went with the
// process.
bool wineserver_running(const std::string& prefix_dir) {
    struct stat st {};
    if (::stat(prefix_dir.c_str(), &st) != 0)
        return false;
    char server[64];
    // Both numbers are in hexadecimal without leading zeros: device 0x803 and inode 0x1a2b give
    // "/server-803-1a2b".
    std::snprintf(server, sizeof server, "/server-%llx-%llx", (unsigned long long)st.st_dev,
                  (unsigned long long)st.st_ino);
    // Upstream Wine (and Proton) keep the server directory in /tmp/.wine-<uid>; Debian's Wine
    // in a private temporary directory whose name it leaves in the prefix's `wineserver` file.
    std::vector<std::string> dirs = {"/tmp/.wine-" + std::to_string(getuid())};
    std::string named;
    if (read_text(prefix_dir + "/wineserver", &named)) {
        // If the file holds only white space, find_last_not_of gives npos, and npos + 1 is 0, so
        // the whole string is erased and the test below skips it.
        named.erase(named.find_last_not_of(" \n\r\t") + 1);
        // Only a plain name is accepted, because it is joined to a temporary directory below; one
        // with a slash could lead elsewhere.
        if (!named.empty() && named.find('/') == std::string::npos) {
            const std::string tmp = env("TMPDIR").empty() ? "/tmp" : env("TMPDIR");
            // The server may have been started with a different TMPDIR than this process has, so
            // /tmp is tried as well.
            dirs.push_back(tmp + "/" + named);
            dirs.push_back("/tmp/" + named);
        }
    }
    for (const std::string& d : dirs) {
        const int fd = ::open((d + server + "/lock").c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            continue;
        // Start and length stay 0, which means the whole file. F_GETLK takes no lock: it sets
        // l_type to F_UNLCK if a write lock would be possible, and otherwise describes the lock in
        // the way, which means a server holds it.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        const bool held = fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
        ::close(fd);
        if (held)
            return true;
    }
    return false;
}

// Reads the machine number from a Windows program's header; 0 stands for a file that is missing,
// cut short or not a PE file. check_prefix compares the result with 0x14c (32-bit x86) and 0x8664
// (x86-64).
uint16_t pe_machine(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char dos[64];
    if (!in.read(reinterpret_cast<char*>(dos), sizeof dos) || dos[0] != 'M' || dos[1] != 'Z')
        return 0;
    // Bytes 60 to 63 of the DOS header hold the offset of the PE header, lowest byte first: 80 00
    // 00 00 in hexadecimal is 128. Putting it together byte by byte works whatever the byte order
    // of this machine.
    const uint32_t pe = uint32_t(dos[60]) | uint32_t(dos[61]) << 8 | uint32_t(dos[62]) << 16 | uint32_t(dos[63]) << 24;
    unsigned char head[6];
    // An offset above 1 MiB is taken for a damaged file. The six bytes are the four of the
    // signature "PE\0\0" and the two of the machine number.
    if (pe > (1u << 20) || !in.seekg(pe) || !in.read(reinterpret_cast<char*>(head), sizeof head))
        return 0;
    if (head[0] != 'P' || head[1] != 'E' || head[2] != 0 || head[3] != 0)
        return 0;
    // Also lowest byte first: 0x64 followed by 0x86 gives 0x8664.
    return uint16_t(head[4] | head[5] << 8);
}

// Wine writes a line such as "#arch=win64" near the top of its registry files, so 20 lines are
// enough and the rest of a large file is not read. The answer is empty when the file or the line
// is missing; callers then treat the prefix as 64-bit, because they test only for "win32".
std::string prefix_arch(const std::string& prefix_dir) {
    std::ifstream in(prefix_dir + "/system.reg");
    std::string line;
    for (int n = 0; n < 20 && std::getline(in, line); ++n)
        if (line.rfind("#arch=", 0) == 0)
            return line.substr(6);
    return {};
}

// How long setup waits for a running wineserver to end and save the values it was given.
constexpr unsigned registry_flush_wait_ms = 15000;

bool wait_for_new_prefix(const std::string& prefix_dir, unsigned wait_ms) {
    const std::string reg = prefix_dir + "/user.reg";
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    // Waiting ends when the file appears, when the server ends or when the time is up. The file is
    // looked for once more after the loop, because a server may write it just as it ends.
    while (!is_file(reg) && wineserver_running(prefix_dir) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return is_file(reg);
}

// The prefix, its owner and the record's path are checked before anything is written. The files
// are copied before the registry names them, so a game is not sent to an empty directory. A
// failure after that leaves the copies in place, and running setup again replaces them.
bool setup_prefix(const Prefix& p, const SetupOptions& o, std::vector<std::string>* log, std::string* error) {
    // A missing user.reg with a running wineserver is a prefix still being created, not a wrong
    // directory, so it gets time to finish.
    if (!is_file(p.dir + "/user.reg") && wineserver_running(p.dir)) {
        if (!wait_for_new_prefix(p.dir, o.creation_wait_ms)) {
            *error = "the prefix " + p.dir + " is still being created: its wineserver runs but has written no "
                     "registry after " + std::to_string(o.creation_wait_ms / 1000) + " s; end the programs "
                     "running in it (`WINEPREFIX=" + shell_quote(p.dir) + " " + shell_quote(system_wineserver()) +
                     " -w` waits for them) and run this again";
            return false;
        }
    }
    // Tested again after the wait, and for the case that no server runs. Both parts are needed:
    // user.reg takes the values and drive_c holds the DLLs.
    if (!is_file(p.dir + "/user.reg") || !is_dir(p.dir + "/drive_c")) {
        *error = p.proton ? "the Proton prefix " + p.dir + " does not exist yet: start the game once from Steam, "
                                                            "quit it, and run this again"
                          : "there is no Wine prefix at " + p.dir + ": create it with `WINEPREFIX=" + shell_quote(p.dir) +
                                " " + shell_quote(system_wine()) + " wineboot -i` (or name another with --prefix)";
        return false;
    }
    // Files written by someone else (root through sudo) would lock the owner out of the
    // prefix, and would point its games at that user's bridge record.
    for (const std::string& path : {p.dir, p.dir + "/user.reg"}) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && st.st_uid != geteuid()) {
            // The result is null for a uid without an account, as can happen in containers or on
            // foreign disks; the message then gives the number alone.
            const passwd* pw = getpwuid(st.st_uid);
            *error = path + " belongs to " + (pw != nullptr ? std::string(pw->pw_name) + " (uid " : "uid ") +
                     std::to_string(st.st_uid) + (pw != nullptr ? ")" : "") +
                     ", not to you: run this as the prefix's owner (not with sudo)";
            return false;
        }
    }
    // A line end would end the value in user.reg and start a line of its own (a key of the
    // caller's choosing); no value of ours needs a control character.
    if (has_control_character(o.record_path)) {
        *error = "the bridge record's path " + shell_quote(o.record_path) +
                 " holds a control character (a line end?): give a --record without one";
        return false;
    }
    // The bridge would refuse a record there; the games must not be pointed at it either.
    const std::size_t slash = o.record_path.rfind('/');
    // The directory part of the path: "/a/rec" gives "/a", "/rec" gives "/" and a bare "rec" gives
    // ".".
    const std::string record_dir = slash == std::string::npos ? "." : slash == 0 ? "/" : o.record_path.substr(0, slash);
    struct stat dir_st {};
    // lstat looks at the entry itself, not at what a symbolic link points to. A directory that
    // does not exist yet is let through, since there is nothing to judge.
    if (lstat(record_dir.c_str(), &dir_st) == 0) {
        if (const std::string why = private_dir_problem(record_dir); !why.empty()) {
            *error = "the bridge record's directory " + record_dir + " " + why +
                     ": give a --record in a directory of yours nobody else may enter (or leave it out)";
            return false;
        }
    }
    const std::string arch = prefix_arch(p.dir);
    // Any other answer, an unknown architecture included, counts as 64-bit. Such a prefix can run
    // games of both kinds and so gets both sets of DLLs.
    const bool win32_only = arch == "win32";
    const std::string dir = dll_dir(p);
    if (!make_dirs(dir)) {
        *error = "cannot create " + dir + ": " + std::strerror(errno);
        return false;
    }
    struct Item {
        const char* file;
        const char* source;
        bool wanted;
    };
    const Item items[] = {
        {"NPClient.dll", "NPClient.dll", o.npclient},
        {"NPClient64.dll", "NPClient64.dll", o.npclient && !win32_only},
        {"FreeTrackClient.dll", "FreeTrackClient.dll", o.freetrack},
        {"FreeTrackClient64.dll", "FreeTrackClient64.dll", o.freetrack && !win32_only},
        {"TrackIR.exe", win32_only ? "x86/TrackIR.exe" : "TrackIR.exe", true},
    };
    for (const Item& it : items) {
        const std::string from = o.files_dir + "/" + it.source, to = dir + "/" + it.file;
        // A protocol that is switched off also loses its DLLs from an earlier setup. That there
        // was none is no error, so the result is ignored.
        if (!it.wanted) {
            ::unlink(to.c_str());
            continue;
        }
        // A missing file is forgiven only for the DLLs without 64 in their name, and only when
        // NPClient64.dll is there as a proper PE file, which shows that the installation itself is
        // present. In other cases setup stops.
        if (!is_file(from)) {
            // The 32-bit pieces are optional in a build without the i686 compiler.
            if (pe_machine(o.files_dir + "/NPClient64.dll") != 0 && std::string(it.file).find("64") == std::string::npos &&
                std::string(it.file) != "TrackIR.exe") {
                log->push_back("skipped " + std::string(it.file) + ": this ovix was built without the 32-bit DLLs");
                continue;
            }
            *error = "cannot find " + from + ": is ovix installed completely? (OVIX_WINE_DIR names another directory)";
            return false;
        }
        if (!copy_file(from, to, error))
            return false;
        log->push_back("copied " + std::string(it.file) + " to " + dir);
    }

    struct Value {
        const char* key;
        const char* name;
        std::string value;
    };
    // A blank Path hides a protocol from games that speak both: they would confuse themselves.
    const Value values[] = {
        {npclient_key, "Path", o.npclient ? dll_dir_windows : ""},
        {freetrack_key, "Path", o.freetrack ? dll_dir_windows : ""},
        {bridge_key, "Record", o.record_path},
    };
    // All values are tested before the first is written, for both ways of writing below, so a bad
    // one cannot leave the registry half changed.
    for (const Value& v : values)
        if (has_control_character(v.value)) {
            *error = std::string("the registry value ") + v.name + " would hold a control character: nothing written";
            return false;
        }
    // A running wineserver holds the registry in memory and writes user.reg from there, so an edit
    // of the file now would be lost. The values have to go through the server instead.
    if (wineserver_running(p.dir)) {
        if (p.proton) {
            *error = "the game (Proton's wineserver) is running in " + p.dir +
                     ": its registry cannot be changed safely now; quit the game and run this again";
            return false;
        }
        const std::string wine = o.wine.empty() ? system_wine() : o.wine;
        for (const Value& v : values) {
            // /f overwrites an existing value without a question, which nobody could answer since
            // the output is discarded. A blank Path is passed as an empty argument, so it is
            // stored as blank rather than left out.
            const int rc = run_program({wine, "reg", "add", std::string("HKCU\\") + v.key, "/v", v.name, "/t", "REG_SZ",
                                        "/d", v.value, "/f"},
                                       p.dir);
            if (rc != 0) {
                *error = "`" + wine + " reg add` failed for " + v.key +
                         " (the prefix's wineserver runs; is this the Wine that runs it? set OVIX_WINE)";
                return false;
            }
        }
        log->push_back("wrote the registry values with `" + wine + " reg add` (the prefix's wineserver is running)");
        // The wineserver keeps them in memory and writes user.reg when it ends (a fresh prefix's
        // ends a few seconds after wineboot): wait a little, so a check right after sees them.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(registry_flush_wait_ms);
        // Running out of time is not a failure: the server already has the values, and only a
        // check that reads user.reg would miss them, so setup still answers true.
        while (wineserver_running(p.dir) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (wineserver_running(p.dir))
            log->push_back("the prefix's wineserver still runs: it writes the values into user.reg when the "
                           "programs in the prefix end (`ovix wine check` reads them from there)");
        return true;
    }
    std::string reg;
    if (!read_text(p.dir + "/user.reg", &reg)) {
        *error = "cannot read " + p.dir + "/user.reg";
        return false;
    }
    const uint64_t now_s = uint64_t(std::time(nullptr));
    // Each value is set in the text left by the one before, and the file is replaced once at the
    // end, so it holds either all three values or none of the changes.
    for (const Value& v : values)
        reg = with_reg_value(reg, v.key, v.name, v.value, now_s);
    if (!write_atomically(p.dir + "/user.reg", reg, error))
        return false;
    log->push_back("wrote the registry values into " + p.dir + "/user.reg");
    return true;
}

// The registry keys go before the DLLs, so a failure in between leaves unused files rather than a
// Path to DLLs that are gone. Files already missing are no error, so a removal that stopped
// halfway can be repeated.
bool remove_from_prefix(const Prefix& p, const SetupOptions& o, std::vector<std::string>* log, std::string* error) {
    if (!is_file(p.dir + "/user.reg")) {
        *error = "there is no Wine prefix at " + p.dir + " (nothing to remove; name another with --prefix or --app-id)";
        return false;
    }
    // Asked once and kept, so the refusal for Proton and the choice between `wine reg` and editing
    // the file rest on the same answer.
    const bool server = wineserver_running(p.dir);
    if (server && p.proton) {
        *error = "the game (Proton's wineserver) is running in " + p.dir +
                 ": its registry cannot be changed safely now; quit the game and run this again";
        return false;
    }
    std::string reg;
    if (!read_text(p.dir + "/user.reg", &reg)) {
        *error = "cannot read " + p.dir + "/user.reg";
        return false;
    }
    // Only keys that are ours: a Path naming another program's DLLs belongs to that program.
    std::vector<const char*> keys;
    for (const char* key : {npclient_key, freetrack_key}) {
        const std::optional<std::string> path = reg_value(reg, key, "Path");
        if (!path)
            continue;
        // A blank Path counts as ovix's because setup_prefix writes one for a protocol that is
        // switched off. A key without any Path is left alone.
        if (path->empty() || lower(*path) == lower(dll_dir_windows))
            keys.push_back(key);
        else
            log->push_back("kept HKCU\\" + std::string(key) + ": its Path " + *path + " is another program's");
    }
    if (reg_value(reg, bridge_key, "Record"))
        keys.push_back(bridge_key);
    if (server) {
        const std::string wine = o.wine.empty() ? system_wine() : o.wine;
        // The whole key is deleted, not just its value. The first failure ends the removal, with
        // the keys before it already gone and the DLLs still in place.
        for (const char* key : keys)
            if (run_program({wine, "reg", "delete", std::string("HKCU\\") + key, "/f"}, p.dir) != 0) {
                *error = "`" + wine + " reg delete` failed for " + key +
                         " (the prefix's wineserver runs; is this the Wine that runs it? set OVIX_WINE)";
                return false;
            }
        if (!keys.empty())
            log->push_back("removed the registry keys with `" + wine + " reg delete` (the prefix's wineserver is running)");
    } else if (!keys.empty()) {
        // Works on the text in memory, each key on the result of the one before, and the file is
        // replaced once after the loop.
        for (const char* key : keys)
            reg = without_reg_key(reg, key);
        if (!write_atomically(p.dir + "/user.reg", reg, error))
            return false;
        log->push_back("removed the registry keys from " + p.dir + "/user.reg");
    }

    const std::string dir = dll_dir(p);
    for (const char* file : {"NPClient.dll", "NPClient64.dll", "FreeTrackClient.dll", "FreeTrackClient64.dll", "TrackIR.exe"}) {
        const std::string path = dir + "/" + file;
        if (::unlink(path.c_str()) == 0)
            log->push_back("removed " + path);
        else if (errno != ENOENT) {
            *error = "cannot remove " + path + ": " + std::strerror(errno) +
                     (errno == EBUSY || errno == ETXTBSY ? " (is a game using it? quit it first)" : "");
            return false;
        }
    }
    // rmdir removes only an empty directory, so files put there by others survive. If the
    // directory was not there at all, nothing is logged.
    if (::rmdir(dir.c_str()) == 0)
        log->push_back("removed " + dir);
    else if (errno == ENOTEMPTY || errno == EEXIST)
        log->push_back("kept " + dir + ": it holds files that are not ovix's");

    // The record is shared by all prefixes: it goes only while no bridge holds it.
    if (!o.record_path.empty())
        remove_record_file(o.record_path, log);
    return true;
}

// Null means that the id is not in this list. check_prefix turns any other answer into a failed
// line, because such a game connects but cannot use the data it gets.
const char* encrypted_title(uint32_t game_id) {
    switch (game_id) {
    case 1008: return "IL-2 Sturmovik: Battle of Stalingrad";
    case 3450: return "Star Citizen";
    case 3475: return "Elite: Dangerous";
    case 6002: return "PlanetSide 2";
    case 7505: return "VBS2 2.0";
    case 8110: return "F1 2015";
    default: return nullptr;
    }
}

// Goes from the prefix through the registry and the DLLs to the running bridge, one line for each
// finding. It returns early where the later checks would only repeat the same cause, as when there
// is no prefix or no readable record. It changes nothing in the prefix.
std::vector<CheckLine> check_prefix(const Prefix& p, const CheckOptions& o) {
    std::vector<CheckLine> out;
    // The command offered as the remedy repeats the caller's prefix option, so that it repairs the
    // prefix that was checked and not the default one.
    const std::string setup = "ovix wine setup" + (o.prefix_option.empty() ? "" : " " + o.prefix_option);
    if (!is_file(p.dir + "/user.reg") && wineserver_running(p.dir)) {
        out.push_back({false, "the prefix " + p.dir + " is being created: its wineserver has not written user.reg yet",
                       setup + " (it waits for the wineserver)", CheckKind::setup});
        return out;
    }
    if (!is_file(p.dir + "/user.reg") || !is_dir(p.dir + "/drive_c")) {
        out.push_back({false, "no Wine prefix at " + p.dir + " (found by " + p.found_by + ")",
                       p.proton ? "start the game once from Steam so Proton creates the prefix, then " + setup
                                : "WINEPREFIX=" + shell_quote(p.dir) + " " + shell_quote(system_wine()) +
                                      " wineboot -i && " + setup});
        return out;
    }
    const std::string arch = prefix_arch(p.dir);
    out.push_back({true, "prefix " + p.dir + " (" + (arch.empty() ? std::string("architecture unknown") : arch) +
                             (p.proton ? ", Proton" : "") + (p.flatpak ? ", Flatpak Steam" : "") + ", found by " +
                             p.found_by + ")",
                   ""});
    if (p.flatpak)
        out.push_back({true, flatpak_route(p, o.prefix_option), ""});
    else if (p.proton && game_mode_session())
        out.push_back({true, game_mode_route(), ""});

    std::string reg;
    // If the file cannot be read, reg stays empty and the values below are reported as missing.
    read_text(p.dir + "/user.reg", &reg);
    const std::optional<std::string> np_path = reg_value(reg, npclient_key, "Path");
    const std::optional<std::string> ft_path = reg_value(reg, freetrack_key, "Path");
    // Only a blank Path switches a protocol off; a missing one is a prefix not set up.
    const bool np_on = !np_path || !np_path->empty();
    const bool ft_on = !ft_path || !ft_path->empty();
    // The order of the tests matters: missing and blank come first because back() needs a
    // non-empty string, and the final separator comes before the comparison so that a Path lacking
    // only that gets the more exact message.
    auto check_path = [&](const char* what, const char* key, const std::optional<std::string>& v) {
        if (!v) {
            out.push_back({false, std::string(what) + ": registry value HKCU\\" + key + "\\Path is missing", setup,
                           CheckKind::setup});
        } else if (v->empty()) {
            out.push_back({true, std::string(what) + ": switched off (Path is blank)", ""});
        } else if (v->back() != '\\' && v->back() != '/') {
            out.push_back({false, std::string(what) + ": Path \"" + *v + "\" does not end with a backslash; games "
                                  "would not find the DLL",
                           setup, CheckKind::setup});
        } else if (lower(*v) != lower(dll_dir_windows)) {
            out.push_back({false, std::string(what) + ": Path points at " + *v + ", not at ovix's " + dll_dir_windows,
                           setup, CheckKind::setup});
        } else {
            out.push_back({true, std::string(what) + ": Path " + *v, ""});
        }
    };
    check_path("TrackIR games", npclient_key, np_path);
    check_path("FreeTrack games", freetrack_key, ft_path);

    const std::string dir = dll_dir(p);
    struct Dll {
        const char* name;
        uint16_t machine;
        bool wanted;
    };
    const bool wow = arch != "win32";
    // Must agree with the files setup_prefix copies: TrackIR.exe has the width of the prefix, and
    // the 64-bit DLLs are expected only where the prefix is not win32.
    const Dll dlls[] = {
        {"NPClient.dll", 0x14c, np_on},      {"NPClient64.dll", 0x8664, np_on && wow},
        {"FreeTrackClient.dll", 0x14c, ft_on}, {"FreeTrackClient64.dll", 0x8664, ft_on && wow},
        {"TrackIR.exe", uint16_t(wow ? 0x8664 : 0x14c), true},
    };
    for (const Dll& d : dlls) {
        if (!d.wanted)
            continue;
        const std::string path = dir + "/" + d.name;
        // The result is 0 both for a missing file and for one that is no Windows program; the
        // is_file test below tells the two apart.
        const uint16_t m = pe_machine(path);
        auto arch_name = [](uint16_t mm) { return mm == 0x14c ? "32-bit" : mm == 0x8664 ? "64-bit" : "not a Windows program"; };
        if (!is_file(path))
            out.push_back({false, std::string(d.name) + " is missing from " + dir, setup, CheckKind::setup});
        else if (m != d.machine)
            out.push_back({false, std::string(d.name) + " is " + arch_name(m) + ", it must be " + arch_name(d.machine) +
                                  " (" + path + ")",
                           setup, CheckKind::setup});
        else if (!same_as_installed(path, d.name, wow, o.files_dir))
            // The DLLs read the record of their own version only: an older copy says "not present".
            out.push_back({false, std::string(d.name) + " is not the one of this ovix (" + path + " is from another "
                                  "version)",
                           setup, CheckKind::setup});
        else
            out.push_back({true, std::string(d.name) + " (" + arch_name(m) + ")", ""});
    }
    const std::optional<std::string> rec = reg_value(reg, bridge_key, "Record");
    if (!rec || rec->empty())
        out.push_back({false, "registry value HKCU\\" + std::string(bridge_key) + "\\Record (the bridge record) is missing",
                       setup, CheckKind::setup});
    else if (*rec != o.record_path)
        out.push_back({false, "the DLLs look for the bridge at " + *rec + ", but it is at " + o.record_path, setup,
                       CheckKind::setup});
    else
        out.push_back({true, "the DLLs find the bridge at " + *rec, ""});

    // Without o.bridge the check covers only what setup leaves behind and ends here.
    if (!o.bridge)
        return out;
    ovx_wine_record r{};
    std::string why;
    const uint64_t now = realtime_ms();
    const std::string start_bridge =
        p.flatpak ? "ovix wine bridge (in a terminal, before the game: the Flatpak Steam's launch options cannot start it)"
                  : "ovix wine run" + (o.prefix_option.empty() ? "" : " " + o.prefix_option) +
                        " -- GAME (or `ovix wine bridge` beside it)";
    if (!read_record_file(o.record_path, &r, &why)) {
        out.push_back({false, "bridge not running: " + why, start_bridge});
        return out;
    }
    // Signal 0 sends nothing and only asks whether the process exists, which catches a bridge that
    // died without marking the record as stopped. A pid of 0 is not asked about, because kill
    // would take it as this process's own group.
    const bool alive = r.state != OVX_WINE_STOPPED && r.heartbeat_ms != 0 && (r.bridge_pid == 0 || kill(pid_t(r.bridge_pid), 0) == 0);
    if (!alive) {
        out.push_back({false, "bridge not running (it stopped)", start_bridge});
    } else if (!ovx_wine_is_live(&r, now)) {
        out.push_back({false, r.state == OVX_WINE_ERROR ? "bridge running (pid " + std::to_string(r.bridge_pid) +
                                                              ") but tracking failed"
                                                        : "bridge (pid " + std::to_string(r.bridge_pid) +
                                                              ") is not tracking (state " + std::to_string(r.state) + ")",
                       "ovix devices; ovix track (to see why the tracker does not run)"});
    } else {
        out.push_back({true, "bridge running (pid " + std::to_string(r.bridge_pid) + ")", ""});
        // Poses flowing: the last one is a few frames old, or the counter moves within a moment.
        const uint32_t first = r.pose_counter;
        const uint64_t now_ns = realtime_ns();
        // A pose less than 100 ms old (100000000 ns) proves the flow at once. The test now_ns >=
        // r.pose_time_ns comes before the subtraction because the unsigned difference would wrap
        // for a time ahead of this clock.
        bool moved = r.pose_time_ns != 0 && now_ns >= r.pose_time_ns && now_ns - r.pose_time_ns < 100000000u;
        // Otherwise the record is read again up to 50 times, 10 ms apart, which is the half second
        // the message speaks of. A read that fails counts as no movement, and the loop goes on.
        for (int i = 0; i < 50 && !moved; ++i) {
            usleep(10000);
            ovx_wine_record again{};
            moved = read_record_file(o.record_path, &again, &why) && again.pose_counter != first;
        }
        if (moved)
            out.push_back({true, "poses flowing (pose " + std::to_string(first) + ")", ""});
        else
            out.push_back({r.state == OVX_WINE_PAUSED, r.state == OVX_WINE_PAUSED ? "tracking is paused"
                                                                                    : "no new poses for half a second",
                           r.state == OVX_WINE_PAUSED ? "" : "ovix track (is the head in view of the camera?)"});
    }
    // What the record says about the last game is reported even when the bridge is stopped or not
    // tracking, so the user can still see whether a game ever reached it.
    if (r.game_protocol == OVX_WINE_PROTO_NONE) {
        out.push_back({true, "no game has connected yet", ""});
    } else {
        std::string line = "last game: " + printable(r.game_name) + ", id " + std::to_string(r.game_id) + ", through " +
                           protocol_name(r.game_protocol) + ", " + format_age(r.game_time_ms, now);
        const char* enc = encrypted_title(r.game_id);
        if (enc != nullptr)
            line += "; id " + std::to_string(r.game_id) + " is " + enc +
                    ", a title that expects encrypted TrackIR data, which ovix does not send (try its FreeTrack option)";
        out.push_back({enc == nullptr, line, enc == nullptr ? "" : "use the game's FreeTrack setting if it has one"});
    }
    out.push_back(helper_line(p, r, now));
    return out;
}

} // namespace ovx_bridge
