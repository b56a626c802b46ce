#include "bridge/steam_library.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace ovx_bridge {

namespace {

bool is_dir(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string real_path(const std::string& p) {
    char buf[PATH_MAX];
    return realpath(p.c_str(), buf) != nullptr ? std::string(buf) : p;
}

// One KeyValues token: a quoted string (with \\ \" \n \t escapes), a bare word, or a brace.
struct Token {
    enum Kind { end, text, open, close } kind = end;
    std::string value;
};

class Lexer {
  public:
    explicit Lexer(const std::string& s) : s_(s) {}
    Token next() {
        for (;;) {
            while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n'))
                ++i_;
            if (i_ + 1 < s_.size() && s_[i_] == '/' && s_[i_ + 1] == '/') {
                while (i_ < s_.size() && s_[i_] != '\n')
                    ++i_;
                continue;
            }
            break;
        }
        if (i_ >= s_.size())
            return {};
        const char c = s_[i_];
        if (c == '{' || c == '}') {
            ++i_;
            return {c == '{' ? Token::open : Token::close, {}};
        }
        Token t{Token::text, {}};
        if (c == '"') {
            for (++i_; i_ < s_.size() && s_[i_] != '"'; ++i_) {
                if (s_[i_] == '\\' && i_ + 1 < s_.size()) {
                    const char e = s_[++i_];
                    t.value += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                } else {
                    t.value += s_[i_];
                }
            }
            if (i_ >= s_.size())
                return {}; // an unterminated string ends the text
            ++i_;
            return t;
        }
        while (i_ < s_.size() && s_[i_] != '"' && s_[i_] != '{' && s_[i_] != '}' && s_[i_] != ' ' && s_[i_] != '\t' &&
               s_[i_] != '\r' && s_[i_] != '\n')
            t.value += s_[i_++];
        return t;
    }

  private:
    const std::string& s_;
    std::size_t i_ = 0;
};

bool all_digits(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

} // namespace

std::vector<std::string> vdf_library_paths(const std::string& text) {
    std::vector<std::string> out;
    Lexer lex(text);
    int depth = 0;
    constexpr int max_depth = 64;
    for (;;) {
        const Token key = lex.next();
        if (key.kind == Token::end)
            break;
        if (key.kind == Token::close) {
            if (--depth < 0)
                break;
            continue;
        }
        if (key.kind == Token::open) { // a block without a key: tolerated
            if (++depth > max_depth)
                break;
            continue;
        }
        const Token value = lex.next();
        if (value.kind == Token::open) {
            if (++depth > max_depth)
                break;
            continue;
        }
        if (value.kind != Token::text)
            break;
        // "libraryfolders" { "0" { "path" "/x" ... } }, or the older "libraryfolders" { "1" "/x" }.
        if ((depth == 2 && key.value == "path") || (depth == 1 && all_digits(key.value)))
            if (!value.value.empty() && value.value[0] == '/')
                out.push_back(value.value);
    }
    return out;
}

bool is_flatpak_steam_path(const std::string& path) {
    return path.find(std::string("/.var/app/") + flatpak_steam_id + "/") != std::string::npos;
}

std::vector<SteamRoot> steam_roots(const std::string& home) {
    const std::string flatpak = home + "/.var/app/" + flatpak_steam_id;
    const SteamRoot candidates[] = {
        {home + "/.steam/steam", false},         {home + "/.local/share/Steam", false},
        {home + "/.steam/root", false},          {flatpak + "/.local/share/Steam", true},
        {flatpak + "/data/Steam", true},
    };
    std::vector<SteamRoot> out;
    std::vector<std::string> seen;
    for (const SteamRoot& c : candidates) {
        if (!is_dir(c.dir + "/steamapps"))
            continue;
        const std::string real = real_path(c.dir);
        bool dup = false;
        for (const std::string& s : seen)
            dup = dup || s == real;
        if (dup)
            continue;
        seen.push_back(real);
        out.push_back({c.dir, c.flatpak || is_flatpak_steam_path(real)});
    }
    return out;
}

std::vector<SteamLibrary> steam_libraries(const std::string& home) {
    std::vector<SteamLibrary> out;
    std::vector<std::string> seen;
    auto add = [&](const std::string& dir, bool flatpak) {
        const std::string real = real_path(dir);
        for (const std::string& s : seen)
            if (s == real)
                return;
        seen.push_back(real);
        out.push_back({dir, flatpak});
    };
    for (const SteamRoot& root : steam_roots(home)) {
        add(root.dir, root.flatpak);
        std::ifstream in(root.dir + "/steamapps/libraryfolders.vdf");
        std::ostringstream text;
        text << in.rdbuf();
        for (const std::string& lib : vdf_library_paths(text.str()))
            if (is_dir(lib + "/steamapps"))
                add(lib, root.flatpak);
    }
    return out;
}

} // namespace ovx_bridge

#include <unistd.h>

#include "bridge/prefix.h"

namespace ovx_bridge {

std::string flatpak_route(const Prefix& p, const std::string& prefix_option) {
    const std::string opt = prefix_option.empty() ? "" : " " + prefix_option;
    return "Steam runs as a Flatpak: its launch options run inside the sandbox, where ovix is not installed, so "
           "`ovix wine run -- %command%` cannot work there. Outside the sandbox: set the prefix up with `ovix wine "
           "setup" + opt + "` while the game is not running, and start `ovix wine bridge` in a terminal before the "
           "game. As the game's launch option, for the games that look for TrackIR.exe: "
           "PROTON_REMOTE_DEBUG_CMD='" + dll_dir(p) + "/TrackIR.exe' %command%";
}

bool game_mode_session() {
    for (const char* v : {"GAMESCOPE_WAYLAND_DISPLAY", "SteamDeck"})
        if (const char* s = std::getenv(v); s != nullptr && *s != '\0' && std::string(s) != "0")
            return true;
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    if (desktop != nullptr && std::string(desktop).find("gamescope") != std::string::npos)
        return true;
    // A Steam Deck in Desktop Mode: the launch option set there runs in Game Mode.
    std::ifstream os("/etc/os-release");
    for (std::string line; std::getline(os, line);)
        if (line == "ID=steamos" || line == "ID=\"steamos\"")
            return true;
    return false;
}

std::string game_mode_route() {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string ovix = n > 0 ? std::string(self, std::size_t(n)) : "ovix";
    return "Game Mode (gamescope) has no terminal beside the game: use the launch option `" + ovix +
           " wine run -- %command%` (with its full path: Steam's PATH may not hold ovix); its messages go to "
           "Steam's log, and `ovix wine check` in Desktop Mode shows the last run's game";
}

} // namespace ovx_bridge
