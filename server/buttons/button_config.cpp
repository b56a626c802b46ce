/*
 * Turns the two button settings of the Global section into bindings, and gives ButtonWatch the
 * step that decides whether a reload needs a restart. A bad value costs only its own button: it is
 * put into words in *problems and the loop goes on.
 */
#include <cstdlib>
#include <memory>

#include "core/prefs/prefs.h"
#include "server/buttons/button_watch.h"

namespace ovx_buttons {
namespace {

struct FreeDeleter {
    // unique_ptr would use delete by default; these strings are released with free().
    void operator()(char* p) const { std::free(p); }
};

} // namespace

std::vector<Binding> configured_buttons(std::vector<std::string>* problems) {
    std::vector<Binding> out;
    if (!ovx_int_read_prefs(nullptr, false))
        return out;
    const struct {
        Action action;
        const char* key;
    } keys[] = {{Action::recenter, "Recentre-button"}, {Action::pause, "Pause-button"}};
    for (const auto& k : keys) {
        std::unique_ptr<char, FreeDeleter> value(ovx_int_get_key("Global", k.key));
        // An unset or empty key means no button is wanted, which is no problem to report.
        if (value == nullptr || value.get()[0] == '\0')
            continue;
        Binding b{k.action, k.key, {}};
        if (!ovx::prefs::parse_button(value.get(), &b.choice)) {
            problems->push_back(std::string(k.key) + " '" + value.get() +
                                "' is not of the form \"<device name>:<key code>\" (pick it in ovix-gui, or "
                                "`ovix config set Global " + k.key + " ...`)");
            continue;
        }
        out.push_back(std::move(b));
    }
    return out;
}

// Here rather than in either watch: the libevdev one and the one of builds without it share it.
bool ButtonWatch::replace(std::vector<Binding> bindings) {
    // The vectors are compared in order, setting by setting; when equal, the running thread and
    // its open devices are left alone.
    if (bindings == bindings_)
        return false;
    start(std::move(bindings));
    return true;
}

} // namespace ovx_buttons
