// Games page: where the X-Plane plug-in is and how to link it, the Wine/Proton bridge's status
// (`ovix wine check`), and one switch per output (the UDP sender, the Wine bridge, the virtual
// joystick). Each switch runs its `ovix` command, which shares the one tracker with the other
// outputs running (the window then shows that tracker like a game's); each stops alone, and
// every one ends with the window, also when the window is killed or crashes.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace ovix_gui {

class GamesPage : public QWidget {
    Q_OBJECT
  public:
    explicit GamesPage(QWidget* parent = nullptr);
    ~GamesPage() override;
    void check_wine();
    bool checking() const { return wine_check_.state() != QProcess::NotRunning; }

    // One row of the outputs' table: a new output is one more row.
    struct OutputRow {
        QString name;  // "udp": the widgets' object names are output-<name>, output-<name>-status
        QString title; // what the switch says
        QString text;  // one sentence on what it does
        std::function<QStringList()> arguments; // of the ovix command that runs it
        QString started; // the status while it runs
    };
    // The window's own tracker holds the camera that an output's tracker needs: the window says
    // here whether it runs one and how to end it, and an output switched on meanwhile waits
    // for it to end (the Live page then shows the outputs' tracker instead).
    void set_own_tracker(std::function<bool()> running, std::function<void()> stop) {
        own_running_ = std::move(running);
        own_stop_ = std::move(stop);
    }

    // The process behind a row, and what it said when it last ended; for the tests.
    QProcess* output_process(const QString& name) const;
    QString output_said(const QString& name) const;

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    struct Running {
        OutputRow row;
        QPushButton* button = nullptr;
        QLabel* status = nullptr;
        std::unique_ptr<QProcess> process;
        QString said; // its output when it last ended
        bool waiting = false; // switched on, waiting for the window's own tracker to end
    };
    void toggle(Running& r);
    void start(Running& r, int waits_left);

    QPlainTextEdit* wine_;
    QProcess wine_check_;
    bool checked_ = false; // the check runs when the page is first shown
    QLineEdit* host_;
    QLineEdit* port_;
    std::vector<std::unique_ptr<Running>> outputs_;
    std::function<bool()> own_running_;
    std::function<void()> own_stop_;
};

} // namespace ovix_gui
