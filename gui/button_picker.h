// "Press the button to pick it": listens on every readable event device for the next key press
// and answers it as a button setting's value ("<device name>:<key code>"). Runs on the UI
// thread through socket notifiers: reading a device never blocks.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <memory>
#include <vector>

#include "server/buttons/input_nodes.h"

namespace ovix_gui {

class ButtonPicker : public QObject {
    Q_OBJECT
  public:
    explicit ButtonPicker(QObject* parent = nullptr);
    ~ButtonPicker() override;

    // Starts listening for limit_ms; false (with failed() emitted) when no device can be read.
    bool start(int limit_ms = 10000);
    void cancel();
    bool listening() const { return !nodes_.empty(); }

  signals:
    void picked(const QString& value);
    void failed(const QString& why);

  private:
    void readable(size_t i);

    std::vector<std::unique_ptr<ovx_buttons::InputNode>> nodes_;
    std::vector<std::unique_ptr<QSocketNotifier>> notifiers_;
    QTimer limit_;
};

} // namespace ovix_gui
