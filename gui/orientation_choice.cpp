#include "gui/orientation_choice.h"

#include <QObject>

#include "core/tracking/tracking.h"

namespace ovix_gui {

// Blob x grows towards the picture's left and y towards its top. Flipping both is a half
// turn; swapping and then flipping x maps what the picture shows on top to the user's right,
// so the picture is turned a quarter to the left (and with y flipped instead, to the right).
QString orientation_words(int value) {
    static const char* const turns[8] = {
        QT_TRANSLATE_NOOP("orientation", "Normal"),
        QT_TRANSLATE_NOOP("orientation", "Mirrored"),
        QT_TRANSLATE_NOOP("orientation", "Upside down, mirrored"),
        QT_TRANSLATE_NOOP("orientation", "Upside down"),
        QT_TRANSLATE_NOOP("orientation", "Turned a quarter, mirrored"),
        QT_TRANSLATE_NOOP("orientation", "Turned a quarter left"),
        QT_TRANSLATE_NOOP("orientation", "Turned a quarter right"),
        QT_TRANSLATE_NOOP("orientation", "Turned a quarter, mirrored the other way"),
    };
    static_assert(ORIENT_FLIP_X == 1 && ORIENT_FLIP_Y == 2 && ORIENT_XCHG_XY == 4 && ORIENT_FROM_BEHIND == 8,
                  "the words follow the tracking code's flags");
    if (value < 0 || value >= orientation_count)
        return QObject::tr("Unknown (%1)").arg(value);
    const int turn = value & (ORIENT_FLIP_X | ORIENT_FLIP_Y | ORIENT_XCHG_XY);
    const QString words = QObject::tr(turns[turn]);
    if ((value & ORIENT_FROM_BEHIND) == 0)
        return words;
    return turn == 0 ? QObject::tr("From behind") : QObject::tr("%1, from behind").arg(words);
}

} // namespace ovix_gui
