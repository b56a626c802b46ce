/*
 * Walks the desktop's portal through a chain of asynchronous D-Bus steps that must run in order:
 * subscribe to the signals, create a session, bind two shortcuts in it, then pass on their
 * activations. The direct reply to a call only names a Request path; the real outcome arrives
 * later as a Response signal, which is matched to its step by that path. The status stays at
 * asking until the chain ends as bound, missing or refused, each with words for the user.
 */
#include "gui/shortcut_portal.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

const QString portal_service = "org.freedesktop.portal.Desktop";
const QString portal_path = "/org/freedesktop/portal/desktop";
const QString shortcuts_interface = "org.freedesktop.portal.GlobalShortcuts";

// One entry of BindShortcuts' a(sa{sv}).
struct PortalShortcut {
    // The same id comes back in the Activated signal and is emitted unchanged by activated().
    QString id;
    QVariantMap properties;
};

// The order of the fields is the wire format: the id fills the s and the properties fill the a{sv}
// of each (sa{sv}).
QDBusArgument& operator<<(QDBusArgument& a, const PortalShortcut& s) {
    a.beginStructure();
    a << s.id << s.properties;
    a.endStructure();
    return a;
}

// Nothing here reads shortcuts back, but qDBusRegisterMetaType needs both stream operators to
// compile. The order must mirror the writer above.
const QDBusArgument& operator>>(const QDBusArgument& a, PortalShortcut& s) {
    a.beginStructure();
    a >> s.id >> s.properties;
    a.endStructure();
    return a;
}

} // namespace

// Has to stand at global scope, outside ovix_gui, because it specialises a Qt template.
Q_DECLARE_METATYPE(PortalShortcut)

namespace ovix_gui {
namespace {

QString missing_words() {
    return QObject::tr("the desktop offers no global shortcuts: bind a key to `ovix recenter` in its keyboard "
                       "settings");
}

// Errors that mean there is no such portal here, as opposed to one that failed.
bool absent(const QDBusError& e) {
    // A lost or unreachable bus counts as absent too; any other error ends as refused and shows
    // its message.
    switch (e.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownMethod:
    case QDBusError::UnknownObject:
    case QDBusError::Disconnected:
    case QDBusError::NoServer:
        return true;
    default:
        return false;
    }
}

} // namespace

ShortcutPortal::ShortcutPortal(QObject* parent) : QObject(parent), bus_(QDBusConnection::sessionBus()) {
    // QtDBus can only marshal registered types, so the element and its list must both be known
    // before bind() sends them.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
}

// Both fields are stored before the signal, so a slot that reads status() and words() gets a
// matching pair.
void ShortcutPortal::set(Status s, const QString& words) {
    status_ = s;
    words_ = words;
    emit status_changed();
}

void ShortcutPortal::start() {
    if (!bus_.isConnected()) {
        set(Status::missing, missing_words());
        return;
    }
    // Every Request's answer, from any path: the path of ours is known before the call returns,
    // and the answer may come first.
    bus_.connect(portal_service, QString(), "org.freedesktop.portal.Request", "Response", this,
                 SLOT(on_response(uint, QVariantMap, QDBusMessage)));
    bus_.connect(portal_service, portal_path, shortcuts_interface, "Activated", this,
                 SLOT(on_activated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    set(Status::asking, tr("Asking the desktop for global shortcuts..."));
    create_request_ = request_path("ovix_create");
    // The token appears three times and must be identical: in the predicted path, in handle_token,
    // and as the argument that tells call() which request field to update.
    call("CreateSession",
         {QVariantMap{{"handle_token", "ovix_create"}, {"session_handle_token", "ovix_session"}}}, "ovix_create");
}

// The portal's documented request path: the sender's unique name without its colon, dots as
// underscores, and the token.
QString ShortcutPortal::request_path(const QString& token) const {
    // For example ":1.42" becomes "1_42", giving
    // /org/freedesktop/portal/desktop/request/1_42/ovix_create.
    QString sender = bus_.baseService().mid(1);
    sender.replace('.', '_');
    return portal_path + "/request/" + sender + "/" + token;
}

void ShortcutPortal::call(const QString& method, const QList<QVariant>& args, const QString& token) {
    QDBusMessage m = QDBusMessage::createMethodCall(portal_service, portal_path, shortcuts_interface, method);
    m.setArguments(args);
    // Parented to this object, so a reply still pending when the portal object is destroyed never
    // reaches the lambda.
    auto* w = new QDBusPendingCallWatcher(bus_.asyncCall(m), this);
    connect(w, &QDBusPendingCallWatcher::finished, this, [this, w, token](QDBusPendingCallWatcher*) {
        // Deferred, because the watcher is still emitting its own signal and its reply is read
        // below.
        w->deleteLater();
        QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError()) {
            const QDBusError e = reply.error();
            if (absent(e))
                set(Status::missing, missing_words());
            else
                set(Status::refused, tr("the desktop refused global shortcuts (%1): bind a key to `ovix recenter` "
                                        "in its keyboard settings").arg(e.message()));
            return;
        }
        // An older portal answers another path than the documented one.
        const QString path = reply.value().path();
        if (token == "ovix_create")
            create_request_ = path;
        else
            bind_request_ = path;
    });
}

void ShortcutPortal::bind() {
    const QList<PortalShortcut> shortcuts{
        {"recentre", {{"description", tr("Recentre head tracking")}, {"preferred_trigger", "CTRL+ALT+R"}}},
        {"pause", {{"description", tr("Pause or resume head tracking")}, {"preferred_trigger", "CTRL+ALT+P"}}},
    };
    // Stored before the call, as in start(), so that an early Response already matches.
    bind_request_ = request_path("ovix_bind");
    call("BindShortcuts",
         {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(shortcuts), QString(),
          QVariantMap{{"handle_token", "ovix_bind"}}},
         "ovix_bind");
}

void ShortcutPortal::on_response(uint response, const QVariantMap& results, const QDBusMessage& message) {
    const QString path = message.path();
    // The subscription covers every Request path, so unrelated answers fall through both branches.
    // The check for an empty session makes a repeated create answer harmless.
    if (path == create_request_ && session_.isEmpty()) {
        // In the portal's protocol 0 means success; any other value means the request was
        // cancelled or ended otherwise.
        if (response != 0) {
            set(Status::refused, tr("the desktop gave no shortcut session: bind a key to `ovix recenter` in its "
                                    "keyboard settings"));
            return;
        }
        // A missing key yields an invalid QVariant, which turns into an empty string and is
        // refused below.
        const QVariant handle = results.value("session_handle");
        // A string by the portal's documentation; some portals send an object path.
        session_ = handle.userType() == qMetaTypeId<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path()
                                                                        : handle.toString();
        if (session_.isEmpty()) {
            set(Status::refused, tr("the desktop's shortcut portal answered no session: bind a key to "
                                    "`ovix recenter` in its keyboard settings"));
            return;
        }
        // Needs session_ filled in, since the session handle is the first argument of
        // BindShortcuts.
        bind();
    } else if (path == bind_request_ && !session_.isEmpty() && status_ == Status::asking) {
        if (response != 0)
            set(Status::refused, tr("the shortcuts were not bound (the desktop's dialog was cancelled): restart "
                                    "ovix-gui to be asked again, or bind a key to `ovix recenter`"));
        else
            set(Status::bound, tr("Global shortcuts recentre and pause while this window is open; the desktop's "
                                  "shortcut settings choose their keys."));
    }
}

void ShortcutPortal::on_activated(const QDBusObjectPath& session, const QString& shortcut_id, qulonglong,
                                  const QVariantMap&) {
    // Activations that arrive before the binding is confirmed, or that name another session, are
    // dropped.
    if (status_ == Status::bound && session.path() == session_)
        emit activated(shortcut_id);
}

} // namespace ovix_gui
