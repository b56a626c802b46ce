/*
 * Runs store access on the settings worker and brings the outcome back through a callback.
 * read_values collects into a map shared by the job and its answer, and done gets that map after
 * the job has finished filling it. The strings handed out by ovx_int_get_key belong to the caller,
 * so each is copied into a QString and freed.
 */
#include "gui/prefs_access.h"

#include <cstdlib>

#include "core/prefs/prefs.h"
#include "gui/settings_worker.h"

namespace ovix_gui {

QString global_section(const char* which) {
    char* v = ovx_int_get_key("Global", which);
    QString s = v != nullptr ? QString::fromUtf8(v) : QString();
    std::free(v);
    return s;
}

// Goes through two keys: Global's Input names a section, and that section must hold a non-empty
// Capture-device.
bool device_chosen() {
    const QString input = global_section("Input");
    if (input.isEmpty())
        return false;
    char* type = ovx_int_get_key(input.toUtf8().constData(), "Capture-device");
    const bool known = type != nullptr && type[0] != '\0';
    std::free(type);
    return known;
}

void read_values(const QStringList& entries, std::function<void(const Values&)> done) {
    auto result = std::make_shared<Values>();
    settings_worker().post(
        [entries, result] {
            ovx_int_read_prefs(nullptr, true); // another program may have changed the file
            for (const QString& e : entries) {
                QString section = e.section('/', 0, 0), key = e.section('/', 1);
                // With Global's Input set to "Cam", "@Input/Capture-device" reads Capture-device
                // from [Cam]; the result is still stored under the entry as written, "@" included,
                // so callers look it up in that form.
                if (section.startsWith('@'))
                    section = global_section(section.mid(1).toUtf8().constData());
                if (section.isEmpty())
                    continue;
                char* v = ovx_int_get_key(section.toUtf8().constData(), key.toUtf8().constData());
                if (v != nullptr)
                    result->insert(e, QString::fromUtf8(v));
                std::free(v);
            }
            return QString();
        },
        [result, done](const QString&) { done(*result); });
}

void write_value(const QString& section, const QString& key, const QString& value,
                 std::function<void(const QString&)> done) {
    settings_worker().post(
        [section, key, value] {
            // An empty string reports success, any other text is the failure shown to the user.
            if (ovx_int_change_key(section.toUtf8().constData(), key.toUtf8().constData(), value.toUtf8().constData()))
                return QString();
            return QObject::tr("Could not write %1 = \"%2\" into [%3] of ~/.config/ovix/ovix1.conf: "
                               "is the disk full or the directory read-only? The log says more.")
                .arg(key, value, section);
        },
        std::move(done));
}

} // namespace ovix_gui
