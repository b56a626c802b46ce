// libraryfolders.vdf: Valve's KeyValues text, as far as the library folders need it. Kept apart
// from the rest of the Steam lookup so the fuzzer takes in just this parser.
#include <string>
#include <vector>

#include "bridge/steam_library.h"

namespace ovx_bridge {

namespace {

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
            while (i_ < s_.size() &&
                   (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n'))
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
        while (i_ < s_.size() && s_[i_] != '"' && s_[i_] != '{' && s_[i_] != '}' && s_[i_] != ' ' &&
               s_[i_] != '\t' && s_[i_] != '\r' && s_[i_] != '\n')
            t.value += s_[i_++];
        return t;
    }

  private:
    const std::string& s_;
    std::size_t i_ = 0;
};

bool all_digits(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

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

} // namespace ovx_bridge
