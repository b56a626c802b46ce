// A stand-in for the desktop's portal on a private session bus: it owns
// org.freedesktop.portal.Desktop and, unless started with --no-shortcuts (a desktop without
// them), serves org.freedesktop.portal.GlobalShortcuts: CreateSession and BindShortcuts answer
// through a Request object's Response as the portal does, and Activated is emitted when a test
// calls Press on the test's own interface org.ovix.TestPortal (which also lists what was bound).
//
//   ovx_test_portal [--no-shortcuts | --cancel]      (DBUS_SESSION_BUS_ADDRESS names the bus)
//
// --cancel answers BindShortcuts as a user who closed the desktop's dialog does.
//
// It prints "ready" on its standard output once the name is owned.
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <cstdio>

struct TestShortcut {
    QString id;
    QVariantMap properties;
};
Q_DECLARE_METATYPE(TestShortcut)

QDBusArgument& operator<<(QDBusArgument& a, const TestShortcut& s) {
    a.beginStructure();
    a << s.id << s.properties;
    a.endStructure();
    return a;
}

const QDBusArgument& operator>>(const QDBusArgument& a, TestShortcut& s) {
    a.beginStructure();
    a >> s.id >> s.properties;
    a.endStructure();
    return a;
}

namespace {

const char* const desktop_path = "/org/freedesktop/portal/desktop";

// The object the adaptors belong to: QDBusContext tells them who called.
class Portal : public QObject, protected QDBusContext {
    Q_OBJECT
  public:
    QString session;
    QStringList bound;
    int requests = 0;
    bool cancel = false;

    // A request object's path, answered with Response once the call's reply is on its way
    // (0 done, 1 cancelled by the user). The path is the one the portal documents, from the
    // caller's unique name and its handle_token, so a caller can listen for the answer before
    // it calls: the answer may reach it before the call's reply does.
    QDBusObjectPath respond(const QVariantMap& options, const QVariantMap& results, uint response = 0) {
        QString sender = message().service().mid(1);
        sender.replace('.', '_');
        const QString token = options.value("handle_token", QString("r%1").arg(++requests)).toString();
        const QString path = QString("%1/request/%2/%3").arg(desktop_path, sender, token);
        QTimer::singleShot(0, this, [path, results, response] {
            QDBusMessage m = QDBusMessage::createSignal(path, "org.freedesktop.portal.Request", "Response");
            m << response << results;
            QDBusConnection::sessionBus().send(m);
        });
        return QDBusObjectPath(path);
    }
};

class ShortcutsAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
  public:
    explicit ShortcutsAdaptor(Portal* p) : QDBusAbstractAdaptor(p), portal_(p) {}

  public slots:
    QDBusObjectPath CreateSession(const QVariantMap& options) {
        portal_->session = QString("%1/session/test/%2")
                               .arg(desktop_path, options.value("session_handle_token", "s").toString());
        return portal_->respond(options, {{"session_handle", portal_->session}});
    }
    QDBusObjectPath BindShortcuts(const QDBusObjectPath& session, const QList<TestShortcut>& shortcuts,
                                  const QString& parent_window, const QVariantMap& options) {
        Q_UNUSED(parent_window);
        if (portal_->cancel)
            return portal_->respond(options, {}, 1);
        if (session.path() == portal_->session)
            for (const TestShortcut& s : shortcuts)
                portal_->bound << s.id;
        return portal_->respond(options, {});
    }

  signals:
    void Activated(const QDBusObjectPath& session_handle, const QString& shortcut_id, qulonglong timestamp,
                   const QVariantMap& options);

  private:
    Portal* portal_;
};

class ControlAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.ovix.TestPortal")
  public:
    explicit ControlAdaptor(Portal* p) : QDBusAbstractAdaptor(p), portal_(p) {}

  public slots:
    QStringList Bound() { return portal_->bound; }
    void Press(const QString& id) {
        QDBusMessage m =
            QDBusMessage::createSignal(desktop_path, "org.freedesktop.portal.GlobalShortcuts", "Activated");
        m << QVariant::fromValue(QDBusObjectPath(portal_->session)) << id << qulonglong(1) << QVariantMap();
        QDBusConnection::sessionBus().send(m);
    }

  private:
    Portal* portal_;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qDBusRegisterMetaType<TestShortcut>();
    qDBusRegisterMetaType<QList<TestShortcut>>();
    const bool shortcuts = !app.arguments().contains("--no-shortcuts");
    Portal portal;
    portal.cancel = app.arguments().contains("--cancel");
    if (shortcuts)
        new ShortcutsAdaptor(&portal);
    new ControlAdaptor(&portal);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(desktop_path, &portal) || !bus.registerService("org.freedesktop.portal.Desktop")) {
        std::fprintf(stderr, "ovx_test_portal: the portal's name cannot be owned on the bus\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "test_portal.moc"
