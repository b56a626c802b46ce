// Reading and writing the preferences store from the window: every call runs on the settings
// worker (it may wait for another writer's lock or the disk), answers come back on the UI thread.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

namespace ovix_gui {

using Values = QMap<QString, QString>; // "Section/Key" -> value; missing entries are absent

// Reads the entries (each "Section/Key"; a section "@Input" or "@Model" means the section Global
// names there) and hands them to done on the UI thread.
void read_values(const QStringList& entries, std::function<void(const Values&)> done);
// Writes one entry; a failure is announced by the worker with the reason.
void write_value(const QString& section, const QString& key, const QString& value,
                 std::function<void(const QString&)> done = {});

// On the worker thread only: the value of Global's Input or Model, empty when unset.
QString global_section(const char* which);
// On the worker thread only: the configuration names a device section that exists.
bool device_chosen();

} // namespace ovix_gui
