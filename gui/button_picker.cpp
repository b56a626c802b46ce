/*
 * Waits for a button press on the machine's input devices and hands it on as text. start() opens
 * what it can and watches each open node with a notifier, readable() is called from the event loop
 * when a node has input, and a press or the time limit ends the wait through cancel() before the
 * signal goes out. nodes_ and notifiers_ run in parallel: index i means the same device in both.
 */
#include "gui/button_picker.h"

#include "core/prefs/button_setting.h"

namespace ovix_gui {

ButtonPicker::ButtonPicker(QObject* parent) : QObject(parent) {
    limit_.setSingleShot(true);
    connect(&limit_, &QTimer::timeout, this, [this] {
        cancel();
        emit failed(tr("No button was pressed: click Pick and press the button within 10 seconds."));
    });
}

ButtonPicker::~ButtonPicker() { cancel(); }

bool ButtonPicker::start(int limit_ms) {
    cancel();
    // Counted to tell devices that refuse to open from a machine that lists none; a single one
    // that opens is enough to go on.
    int unreadable = 0;
    for (const std::string& path : ovx_buttons::event_nodes()) {
        auto node = std::make_unique<ovx_buttons::InputNode>();
        std::string error;
        if (!node->open(path, &error)) {
            ++unreadable;
            continue;
        }
        nodes_.push_back(std::move(node));
    }
    if (nodes_.empty()) {
        emit failed(unreadable > 0
                        ? tr("None of the %1 input devices can be read: game controllers are readable for the "
                             "user at the seat; is the controller plugged in?").arg(unreadable)
                        : tr("No input devices found in %1: is the controller plugged in?")
                              .arg(QString::fromStdString(ovx_buttons::input_dir())));
        return false;
    }
    for (size_t i = 0; i < nodes_.size(); ++i) {
        auto n = std::make_unique<QSocketNotifier>(nodes_[i]->fd(), QSocketNotifier::Read);
        connect(n.get(), &QSocketNotifier::activated, this, [this, i] { readable(i); });
        notifiers_.push_back(std::move(n));
    }
    limit_.start(limit_ms);
    return true;
}

void ButtonPicker::cancel() {
    limit_.stop();
    notifiers_.clear(); // before the descriptors they watch close
    nodes_.clear();
}

void ButtonPicker::readable(size_t i) {
    if (i >= nodes_.size())
        return;
    ovx_buttons::InputNode& node = *nodes_[i];
    int code = 0;
    bool gone = false;
    while (node.next_press(&code, &gone)) {
        const std::string name = ovx_buttons::key_name(code);
        if (name.empty() || !ovx::prefs::button_code_form(name))
            continue; // a code without a kernel name could not be written down
        // The value has to be built before cancel(), which destroys the node this reference points
        // to; the return then keeps the loop from touching it again.
        const QString value = QString::fromStdString(ovx::prefs::button_text(node.name(), name));
        cancel();
        emit picked(value);
        return;
    }
    if (gone) {
        notifiers_[i]->setEnabled(false); // unplugged while listening: the others go on
    }
}

} // namespace ovix_gui
