#pragma once

#include "device/settingslayout.h"

#include <QString>
#include <span>

// Where the window shows each field of the settings block: the one table of it, for the
// window (which binds its controls by these names) and the report (which labels each field as
// the window does). The window's own description is built in, so a label's text is read
// from there rather than kept a second time.
namespace FieldLabels {

struct Row {
    SettingsLayout::FieldId field;
    const char *control; // the widget that shows the value
    const char *label;   // the widget whose text names it
    const char *group;   // the frame it stands in, when the label alone does not say it; or null
};

// Every field, the written ones first in the order the window converts their texts (so the
// first bad one is the one reported, as the unit's block has always been filled in), then the
// informative ones.
std::span<const Row> rows();

// "Реле \"РАБОТА\": ППК1": the field's name as the window shows it, its frame's title first
// where the label alone does not say it.
QString label(SettingsLayout::FieldId field);

} // namespace FieldLabels
