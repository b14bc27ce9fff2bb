// The setting fields: their no-data state, the echo boxes of the two visible track bars, the
// "+" and "-" of the supervision frequency, and the mapping between fields and block values.

#include "app/apperror.h"
#include "app/tform1.h"
#include "records/fieldlabels.h"

#include <vector>

namespace {

const QString NoData = QStringLiteral("НЕТ ДАННЫХ");
using SettingsBlock::Values;
using Id = SettingsLayout::FieldId;

// One control bound to one field of the block: a text box or a track bar to a number, a check
// box to a flag.
struct FieldRow {
    QWidget *control;
    Id field;
    // The version box keeps its text when the fields go to no data.
    bool keptWithoutData = false;
};

// The window's name for the device type byte, or nothing for a code it does not name.
std::optional<QString> deviceTypeText(int code)
{
    const std::optional<SettingsBlock::DeviceType> type = SettingsBlock::deviceType(code);
    if (!type)
        return std::nullopt;
    switch (*type) {
    case SettingsBlock::DeviceType::Announcer:
        return QStringLiteral("ТАРВИК2");
    case SettingsBlock::DeviceType::Console:
        return QStringLiteral("ПУЛЬТ");
    case SettingsBlock::DeviceType::InputModule:
        return QStringLiteral("Модуль входов");
    }
    return std::nullopt;
}

} // namespace

// The written fields' controls, in the order a write converts their texts (FieldLabels holds
// the table, which the report shares).
static std::vector<FieldRow> fieldRows(const TForm1 &f)
{
    std::vector<FieldRow> rows;
    for (const FieldLabels::Row &row : FieldLabels::rows()) {
        if (!SettingsLayout::field(row.field).written)
            continue;
        rows.push_back({f.findChild<QWidget *>(QLatin1String(row.control)), row.field,
                        row.field == Id::SoftwareVersion});
    }
    return rows;
}

void TForm1::clearall()
{
    Edit4->setText(NoData);
    for (const FieldRow &row : fieldRows(*this)) {
        if (auto *edit = qobject_cast<QLineEdit *>(row.control)) {
            if (!row.keptWithoutData)
                edit->setText(NoData);
        } else if (auto *bar = qobject_cast<QSlider *>(row.control)) {
            bar->setValue(1); // a bar clamps to its range and reports only a real change
        } else if (auto *box = qobject_cast<QCheckBox *>(row.control)) {
            box->setChecked(false);
        }
    }
}

void TForm1::TrackBar1Change() { Edit3->setText(Hints::blinkRate(TrackBar1->value())); }

void TForm1::TrackBar2Change() { Edit21->setText(QString::number(TrackBar2->value())); }

void TForm1::TrackBar3Change() { Edit22->setText(QString::number(TrackBar3->value())); }

void TForm1::Button13Click() { TrackBar2->setValue(TrackBar2->value() + 1); }

void TForm1::Button14Click() { TrackBar2->setValue(TrackBar2->value() - 1); }

void TForm1::showSettings(const SettingsBlock::Values &v)
{
    Edit2->setText(QString::number(v[Id::LaunchCount]));
    if (const auto type = deviceTypeText(v[Id::DeviceType]))
        Edit4->setText(*type);
    for (const FieldRow &row : fieldRows(*this)) {
        if (auto *edit = qobject_cast<QLineEdit *>(row.control))
            edit->setText(QString::number(v[row.field]));
        else if (auto *bar = qobject_cast<QSlider *>(row.control))
            bar->setValue(v[row.field]);
        else if (auto *box = qobject_cast<QCheckBox *>(row.control))
            box->setChecked(v[row.field] != 0);
    }
}

SettingsBlock::Values TForm1::windowSettings() const
{
    Values v;
    for (const FieldRow &row : fieldRows(*this)) {
        if (auto *edit = qobject_cast<QLineEdit *>(row.control))
            v[row.field] = toInteger(edit->text());
        else if (auto *bar = qobject_cast<QSlider *>(row.control))
            v[row.field] = bar->value();
        else if (auto *box = qobject_cast<QCheckBox *>(row.control))
            v[row.field] = box->isChecked() ? 1 : 0;
    }
    return v;
}
