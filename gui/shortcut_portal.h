// Global shortcuts for recentre and pause through the desktop's shortcut portal
// (org.freedesktop.portal.GlobalShortcuts, offered by KDE Plasma and recent GNOME): a session
// is made and the two shortcuts bound as the window starts; the desktop asks the user for the
// keys the first time and remembers them. The shortcuts work while the window runs, whichever
// program has the focus. Where the portal is missing, words() says what to do instead.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace ovix_gui {

class ShortcutPortal : public QObject {
    Q_OBJECT
  public:
    enum class Status { asking, bound, missing, refused };

    explicit ShortcutPortal(QObject* parent = nullptr);
    // Talks to the portal on the session bus; nothing happens before.
    void start();
    Status status() const { return status_; }
    // For the window: what the shortcuts do, or why there are none and what to do.
    QString words() const { return words_; }

  signals:
    void status_changed();
    void activated(const QString& shortcut_id); // "recentre" or "pause"

  private slots:
    void on_response(uint response, const QVariantMap& results, const QDBusMessage& message);
    void on_activated(const QDBusObjectPath& session, const QString& shortcut_id, qulonglong timestamp,
                      const QVariantMap& options);

  private:
    // Sends a portal call answered by a Request object's Response; the call's own failure
    // ends in fail().
    void call(const QString& method, const QList<QVariant>& args, const QString& token);
    QString request_path(const QString& token) const;
    void bind();
    void set(Status s, const QString& words);

    QDBusConnection bus_;
    Status status_ = Status::asking;
    QString words_;
    QString create_request_;
    QString bind_request_;
    QString session_;
};

} // namespace ovix_gui
