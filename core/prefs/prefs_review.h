// What `ovix config check` reports beyond the syntax: every entry against the settings table
// (unknown sections and keys, values of the wrong form or out of range, keys the configured
// device does not use) and Global's references to sections that are missing.
#pragma once

#include <string>
#include <vector>

#include "core/prefs/prefs_document.h"
#include "core/prefs/settings_table.h"

namespace ovx::prefs {

// The kind of a section of doc: Global by name; the section Global "Input" names, or one that
// holds Capture-device, is a device section; likewise "Model" / Model-type for the model; a
// section with a Title (or named Default) is a profile. -1: none of these (or missing).
int section_kind(const PrefsDocument& doc, const std::string& section);

// The syntax warnings of doc followed by the table's, each "<line>: <text>" in file order
// within each group.
std::vector<PrefsDocument::Warning> review(const PrefsDocument& doc);

} // namespace ovx::prefs
