// Games page: where the X-Plane plug-in is and how to link it, the Wine/Proton bridge's status
// (`ovix wine check`, when this build has it) and the UDP sender for other head-tracking
// software (`ovix udp`, whose tracker this window then shows like a game's).
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QWidget>

namespace ovix_gui {

class GamesPage : public QWidget {
    Q_OBJECT
  public:
    explicit GamesPage(QWidget* parent = nullptr);
    ~GamesPage() override;
    void check_wine();
    bool checking() const { return wine_check_.state() != QProcess::NotRunning; }

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    QPlainTextEdit* wine_;
    QProcess wine_check_;
    bool checked_ = false; // the check runs when the page is first shown
    QLineEdit* host_;
    QLineEdit* port_;
    QPushButton* udp_button_;
    QLabel* udp_status_;
    QProcess udp_;
};

} // namespace ovix_gui
