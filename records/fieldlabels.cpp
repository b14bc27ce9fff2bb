/*
 * One table maps each settings field to the names of its control, its label and, where needed, its
 * frame. rows() hands the table out, and label() parses the built-in window description once into
 * a map from widget name to text. It then builds a field's name from its label and its frame's
 * title.
 */
#include "records/fieldlabels.h"

#include <QFile>
#include <QHash>
#include <QStringList>
#include <QXmlStreamReader>

// Outside every namespace, as Qt asks: the resource lives in a static library, so nothing
// would pull it into the program unless it is named.
static void initWindowDescription() { Q_INIT_RESOURCE(report); }

namespace FieldLabels {

namespace {

using enum SettingsLayout::FieldId;

constexpr Row Rows[] = {
    {SoftwareVersion, "Edit1", "Label2", nullptr},
    {NetworkAddress, "Edit5", "Label6", nullptr},
    {AlertZone, "Edit6", "Label7", nullptr},
    {BoardCurrentDrift, "Edit7", "Label9", nullptr},
    {AlertLineDrift, "Edit8", "Label10", nullptr},
    {SignalDepartureTime, "Edit9", "Label11", nullptr},
    {OpenLineLevel, "Edit10", "Label12", "Label15"},
    {InputShortCircuitLevel, "Edit11", "Label13", "Label15"},
    {TriggerLevel, "Edit12", "Label14", "Label15"},
    {LineShortCircuitLevel, "Edit20", "Label32", nullptr},
    {RelayOnPpk1, "CheckBox5", "CheckBox5", "Label19"},
    {RelayOnPpk2, "CheckBox6", "CheckBox6", "Label19"},
    {RelayOnGochs, "CheckBox7", "CheckBox7", "Label19"},
    {RelayOnLineInput, "CheckBox8", "CheckBox8", "Label19"},
    {RelayOnConsole, "CheckBox9", "CheckBox9", "Label19"},
    {RelayOnSiren, "CheckBox10", "CheckBox10", "Label19"},
    {SupervisePpk1, "CheckBox1", "CheckBox1", "Label18"},
    {SupervisePpk2, "CheckBox2", "CheckBox2", "Label18"},
    {SuperviseGochs, "CheckBox3", "CheckBox3", "Label18"},
    {SuperviseConsoleLink, "CheckBox4", "CheckBox4", "Label18"},
    {BoardLitOnDuty, "CheckBox11", "CheckBox11", "Label20"},
    {BoardBlinksOnFire, "CheckBox12", "CheckBox12", "Label20"},
    {BoardBlinkRate, "TrackBar1", "Label23", "Label20"},
    {SupervisionFrequency, "TrackBar2", "Label33", nullptr},
    {MessageVolume, "TrackBar3", "Label34", nullptr},
    {BoardCurrentDepartureTime, "Edit13", "Label24", nullptr},
    {DeviceType, "Edit4", "Label4", nullptr},
    {LaunchCount, "Edit2", "Label3", nullptr},
};
// The row count must equal the layout's field count, or the build fails.
static_assert(std::size(Rows) == SettingsLayout::Count);

// The texts (and frames' titles) of the window's widgets, by name.
QHash<QString, QString> windowTexts()
{
    initWindowDescription();
    QHash<QString, QString> texts;
    QFile ui(QStringLiteral(":/report/tform1.ui"));
    // An unreadable description gives an empty map: label() then returns an empty text, or only ":
    // " for a field with a group.
    if (!ui.open(QIODevice::ReadOnly))
        return texts;
    QXmlStreamReader xml(&ui);
    // Names of the widgets open around the reader, innermost last, so each text goes to its
    // nearest widget.
    QStringList widgets;
    // The last property opened; a string counts only while it is text or title.
    QString property;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("widget"))
                widgets << xml.attributes().value(QLatin1String("name")).toString();
            else if (xml.name() == QLatin1String("property"))
                property = xml.attributes().value(QLatin1String("name")).toString();
            else if (xml.name() == QLatin1String("string") && !widgets.isEmpty() &&
                     (property == QLatin1String("text") || property == QLatin1String("title")))
                texts.insert(widgets.last(), xml.readElementText());
        } else if (xml.isEndElement() && xml.name() == QLatin1String("widget")) {
            // Each widget end pops the name that its start pushed.
            widgets.removeLast();
        }
    }
    return texts;
}

} // namespace

std::span<const Row> rows() { return Rows; }

QString label(SettingsLayout::FieldId field)
{
    // Built on the first call and then kept; a static local is initialised once, even when first
    // calls run concurrently.
    static const QHash<QString, QString> texts = windowTexts();
    for (const Row &row : Rows) {
        if (row.field != field)
            continue;
        // simplified() folds line breaks and runs of blanks into single spaces.
        const QString own = texts.value(QLatin1String(row.label)).simplified();
        if (!row.group)
            return own;
        // For example, frame "Relay" and label "PPK1" give "Relay: PPK1".
        return texts.value(QLatin1String(row.group)).simplified() + QStringLiteral(": ") + own;
    }
    return {};
}

} // namespace FieldLabels
