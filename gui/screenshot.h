// Renders one page of the window into a PNG file once its settings are shown (and, with start,
// once tracking shows a preview), for the documentation.
#pragma once

#include <QString>

#include <string>

#include "gui/main_window.h"

namespace ovix_gui {

bool render_page(MainWindow& window, const QString& page, const QString& file, bool start, std::string* error);

} // namespace ovix_gui
