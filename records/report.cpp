/*
 * Builds a site's commissioning report from one check of its journal, as CSV, PDF or HTML, chosen
 * by the file's extension. write opens the site and takes the check, which holds the records and
 * the verdict on them. unitsOf then follows each unit across those records by port identity and
 * address, and puts each outcome on the unit of its intent through the intent's seq. html lays out
 * the verdict, a units table, each unit's settings against the site template, and the full
 * history; csv gives only the units table, with the chain's verdict on every row. A PDF is that
 * HTML laid out by QTextDocument into a buffer in memory, then saved whole like the other formats.
 */
#include "records/report.h"

#include "device/settingsblock.h"
#include "device/settingslayout.h"
#include "records/fieldlabels.h"
#include "records/files.h"
#include "records/journal.h"
#include "records/settingsfile.h"
#include "records/site.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSet>
#include <QTextDocument>
#include <algorithm>
#include <vector>

namespace Report {

namespace {

using SettingsLayout::FieldId;

QString esc(const QString &text) { return text.toHtmlEscaped(); }

// A hex text as a settings block: nothing unless the decoded bytes number exactly
// SettingsBlock::Size, so an absent `settings` member (an empty text, no bytes) leaves a unit's
// settings as they were.
std::optional<SettingsBlock::Block> blockOf(const QString &hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
    if (bytes.size() != SettingsBlock::Size)
        return std::nullopt;
    SettingsBlock::Block block{};
    // The size was checked above, so the copy fills the block exactly.
    std::copy(bytes.cbegin(), bytes.cend(), reinterpret_cast<char *>(block.data()));
    return block;
}

// The port a record was made on, by what identifies it best: its stable name (which carries
// the adapter's serial where it has one), else its USB identity and serial, else its name.
QString portIdentity(const QJsonObject &record)
{
    const QJsonObject port = record.value(QStringLiteral("port")).toObject();
    const QString stable = port.value(QStringLiteral("stable_name")).toString();
    if (!stable.isEmpty())
        return stable;
    const QString serial = port.value(QStringLiteral("serial")).toString();
    if (!serial.isEmpty())
        return port.value(QStringLiteral("usb")).toString() + QLatin1Char(' ') + serial;
    return port.value(QStringLiteral("name")).toString();
}

// Only the name, for display; units are matched by portIdentity, so records with different names
// can be one unit, and the latest record's name is the one shown.
QString portName(const QJsonObject &record)
{
    return record.value(QStringLiteral("port")).toObject().value(QStringLiteral("name")).toString();
}

// One unit as the journal tells of it: followed from record to record by the port it was
// reached on and the address it had, through the records that gave it another address.
struct Unit {
    QString port;              // its port's identity
    QString portName;          // as the user named it
    int address = 0;           // its address now
    QJsonObject last;          // its latest record with the unit's identity
    QString lastVerifiedWrite; // the time of it
    QString lastUpload;        // the time and the files
    // One of "verified", "differs" or "not verified", and only verified() changes it.
    QString status = QStringLiteral("not verified");
    QSet<qint64> openIntents;                     // changes sent with no outcome on record
    std::optional<SettingsBlock::Block> settings; // the latest confirmed settings
    // Set after sorting, when a neighbour in the sorted list has the same address.
    bool sharesAddress = false;

    QString shownStatus() const
    {
        // Any open intent overrides the recorded status, since the unit may then hold something
        // the last verify never saw.
        return openIntents.isEmpty() ? status : QStringLiteral("interrupted: outcome unknown");
    }
    // A field as the latest confirmed settings have it, else as the latest record names it.
    int value(FieldId id) const
    {
        const SettingsLayout::Field &field = SettingsLayout::field(id);
        if (settings)
            return SettingsBlock::value(field, settings->data());
        // Without confirmed settings the record's `unit` object is read by the field's key; a
        // member that is missing or not a number reads as 0.
        return last.value(QStringLiteral("unit"))
            .toObject()
            .value(QLatin1String(field.key))
            .toInt();
    }
};

QString uploadText(const QJsonObject &record)
{
    // The time, then the files' names without their folders: time T with files a/x.bin and b/y.bin
    // gives "T x.bin, y.bin"; with no files, the time and a trailing space.
    QStringList files;
    for (const QJsonValue &file : record.value(QStringLiteral("upload")).toArray())
        files << QFileInfo(file.toObject().value(QStringLiteral("file")).toString()).fileName();
    return record.value(QStringLiteral("time")).toString() + QLatin1Char(' ') +
           files.join(QStringLiteral(", "));
}

// A write's or a reset's verify result, as the unit's status; a verified write is its last.
void verified(Unit &unit, const QJsonObject &record)
{
    const QString verify = record.value(QStringLiteral("verify")).toString();
    // Any other verify text, or none at all, reads as "not verified".
    unit.status = verify == QLatin1String("verified")  ? QStringLiteral("verified")
                  : verify == QLatin1String("differs") ? QStringLiteral("differs")
                                                       : QStringLiteral("not verified");
    // Only a verified write sets the time; a verified reset sets the status but leaves
    // lastVerifiedWrite as it was.
    if (record.value(QStringLiteral("operation")).toString() == QLatin1String("write") &&
        verify == QLatin1String("verified"))
        unit.lastVerifiedWrite = record.value(QStringLiteral("time")).toString();
}

// The units, in the order the table shows them: by address, then as they came.
std::vector<Unit> unitsOf(const QList<QJsonObject> &records)
{
    // Indexes into units stay valid through the loop, because units only grows by push_back and is
    // sorted only after it.
    std::vector<Unit> units;
    // Intent seq to the index of its unit, so that its outcome lands on that unit whatever address
    // the outcome names.
    QHash<qint64, std::size_t> unitOfIntent;
    // Intent seq to the intent record, whose file list a successful upload outcome reports.
    QHash<qint64, QJsonObject> intents;
    // The unit last seen on this port at this address; a new one where none was.
    const auto find = [&units](const QString &port, const QString &name,
                               int address) -> std::size_t {
        // Searched from the newest unit back: when an address change has left two units on one
        // port at one address, the record goes to the later-made one.
        for (std::size_t i = units.size(); i-- > 0;) {
            if (units[i].port == port && units[i].address == address)
                return i;
        }
        Unit unit;
        unit.port = port;
        unit.portName = name;
        unit.address = address;
        units.push_back(unit);
        return units.size() - 1;
    };
    for (const QJsonObject &record : records) {
        const QString phase = record.value(QStringLiteral("phase")).toString();
        const qint64 seq = record.value(QStringLiteral("seq")).toInteger();
        const QJsonObject identity = record.value(QStringLiteral("unit")).toObject();
        // A record that names no unit makes no unit and changes none; the history table still
        // lists it.
        if (identity.isEmpty())
            continue;
        const int before = identity.value(QStringLiteral("network_address")).toInt();
        std::size_t index = 0;
        // An outcome whose intent was seen goes to that intent's unit; any other record, including
        // an outcome of an unseen intent, is matched by port and address.
        if (phase == QLatin1String("outcome") &&
            unitOfIntent.contains(record.value(QStringLiteral("intent")).toInteger())) {
            index = unitOfIntent.value(record.value(QStringLiteral("intent")).toInteger());
        } else {
            index = find(portIdentity(record), portName(record), before);
        }
        Unit &unit = units[index];
        // Every record of the unit, intents included, becomes its latest, and its port name
        // becomes the one shown.
        unit.last = record;
        unit.portName = portName(record);
        std::optional<SettingsBlock::Block> settings =
            blockOf(record.value(QStringLiteral("settings")).toString());
        if (settings) {
            unit.settings = settings;
            // A write or a reset that gave the unit another address moves it, history and all.
            unit.address = SettingsBlock::value(SettingsLayout::field(FieldId::NetworkAddress),
                                                settings->data());
        }
        const QString operation = record.value(QStringLiteral("operation")).toString();
        const bool change =
            operation == QLatin1String("write") || operation == QLatin1String("reset");
        if (phase == QLatin1String("intent")) {
            // An intent only opens the change; the status stays as it was until the outcome
            // arrives.
            unitOfIntent.insert(seq, index);
            intents.insert(seq, record);
            unit.openIntents.insert(seq);
            continue;
        }
        const QString verify = record.value(QStringLiteral("verify")).toString();
        if (phase == QLatin1String("outcome")) {
            const qint64 intent = record.value(QStringLiteral("intent")).toInteger();
            // Removing a seq that was never opened does nothing, so an outcome whose intent is
            // missing closes nothing.
            unit.openIntents.remove(intent);
            if (change) {
                verified(unit, record);
            } else if (operation == QLatin1String("upload") &&
                       record.value(QStringLiteral("status")).toInt() == 0) {
                // An unseen intent gives an empty object here, so the text is just the outcome's
                // time and a space.
                QJsonObject done = intents.value(intent);
                done.insert(QStringLiteral("time"), record.value(QStringLiteral("time")));
                unit.lastUpload = uploadText(done);
            }
            continue;
        }
        // One record for a whole operation: one that sent no change leaves the status alone.
        // Journals of the first format kept a change in one record, with its verify result.
        if (operation == QLatin1String("upload") && record.contains(QStringLiteral("upload")) &&
            record.value(QStringLiteral("status")).toInt() == 0) {
            unit.lastUpload = uploadText(record);
            continue;
        }
        // A dry run, or a record with no verify result, sent nothing to check, so it leaves the
        // status alone.
        if (record.value(QStringLiteral("dry_run")).toBool() || verify.isEmpty())
            continue;
        if (change)
            verified(unit, record);
    }
    std::stable_sort(units.begin(), units.end(),
                     [](const Unit &a, const Unit &b) { return a.address < b.address; });
    // Sorting has put equal addresses side by side, so comparing neighbours flags every unit that
    // shares one: addresses 1, 4, 4, 4 mark the last three.
    for (std::size_t i = 0; i + 1 < units.size(); ++i) {
        if (units[i].address == units[i + 1].address)
            units[i].sharesAddress = units[i + 1].sharesAddress = true;
    }
    return units;
}

QString valueText(const SettingsLayout::Field &field, const SettingsBlock::Block &block)
{
    return SettingsFile::valueText(field, block.data());
}

// Fields a site sets unit by unit, and those the unit itself keeps: no template speaks for them.
bool heldToTemplate(const SettingsLayout::Field &field)
{
    return field.written && field.id != FieldId::NetworkAddress && field.id != FieldId::AlertZone;
}

// The cells of a table row, escaped.
QString row(const QStringList &cells, const QString &lastClass = {})
{
    QString r = QStringLiteral("<tr>");
    for (qsizetype i = 0; i < cells.size(); ++i) {
        // Only the last cell gets the class, and only when one is given; the class is put in
        // unescaped, as a plain name like "bad".
        const bool last = i == cells.size() - 1 && !lastClass.isEmpty();
        r += (last ? QStringLiteral("<td class=\"") + lastClass + QStringLiteral("\">")
                   : QStringLiteral("<td>")) +
             esc(cells[i]) + QStringLiteral("</td>");
    }
    return r + QStringLiteral("</tr>");
}

// Sets the page out in a fixed order: the header and verdict, the notes, the interrupted changes
// and warnings, then the units table, a section per unit and the history, these last three only
// when records parsed.
QString html(const QString &dir, const Site &site, const Journal::Check &check)
{
    std::optional<SettingsBlock::Block> templateBlock;
    QString templateProblem; // why the site's template could not be read
    // With no template named, both templateBlock and templateProblem stay empty, and each unit
    // reads "The site has no template."
    if (!site.templateFile().isEmpty()) {
        QString error;
        if (const std::optional<QByteArray> text =
                Files::readSmall(site.templateFile(), &error, Files::Links::Refuse)) {
            if (const auto contents = SettingsFile::parse(*text, &error))
                templateBlock = contents->block;
        }
        // error holds the reason from the reader or the parser, whichever failed.
        if (!templateBlock)
            templateProblem = QStringLiteral("The site's template ") + site.templateFile() +
                              QStringLiteral(" cannot be read (") + error +
                              QStringLiteral("): the units' deviations from it were not checked.");
    }
    const QList<QJsonObject> &records = check.records;
    const std::vector<Unit> units = unitsOf(records);
    const QString bad = QStringLiteral("bad");

    QString h;
    h += QStringLiteral("<html><head><meta charset=\"utf-8\"><title>") + esc(site.name()) +
         QStringLiteral("</title><style>table{border-collapse:collapse;width:100%} "
                        "td,th{border:1px solid #888;padding:2px 6px} th{background:#ddd} "
                        ".bad{color:#b00000;font-weight:bold}</style></head><body>");
    h += QStringLiteral("<h1>Commissioning report: ") + esc(site.name()) + QStringLiteral("</h1>");
    h += QStringLiteral("<p>Site folder ") + esc(QFileInfo(dir).absoluteFilePath()) +
         QStringLiteral("; report made ") +
         esc(QDateTime::currentDateTimeUtc().toString(Qt::ISODate)) + QStringLiteral(".</p>");
    // What an inspector keeps, to find later whether records were cut off the end.
    h += QStringLiteral("<p>") + QString::number(check.count) +
         QStringLiteral(" journal records; the last record's SHA-256: ") +
         QString::fromLatin1(check.lastHash) + QStringLiteral(".</p>");
    // sealsChecked is tested first, so a sealed site checked with its key reads as checked, and a
    // sealed site without the key as not checked.
    h += QStringLiteral("<p>") +
         (check.sealsChecked ? QStringLiteral("Seals: checked with the verification key.")
          : check.sealed     ? QStringLiteral("Seals: not checked (no verification key was "
                                                  "given).")
                             : QStringLiteral("Seals: none; the site has no sealing key.")) +
         QStringLiteral("</p>");
    // holds() needs both a readable journal and no problems; an unreadable journal lists its error
    // before any problems.
    if (!check.holds()) {
        h += QStringLiteral("<p class=\"bad\">The journal's chain is broken: its records cannot "
                            "be taken as they were written.</p><ul>");
        if (!check.readable)
            h += QStringLiteral("<li class=\"bad\">") + esc(check.error) + QStringLiteral("</li>");
        for (const Journal::Problem &problem : check.problems)
            h += QStringLiteral("<li class=\"bad\">") + esc(problem.what) + QStringLiteral("</li>");
        h += QStringLiteral("</ul>");
    } else if (check.sealsChecked) {
        h += QStringLiteral("<p>The journal's chain holds and every record's seal checks out: no "
                            "record was changed, inserted or removed.</p>");
    } else {
        h += QStringLiteral("<p>The journal's chain holds: its records, head and key agree. "
                            "Without the verification key this does not prove that no record "
                            "was changed.</p>");
    }
    for (const Journal::Problem &note : check.notes)
        h += QStringLiteral("<p>") + esc(note.what) + QStringLiteral("</p>");
    if (!check.interrupted.isEmpty()) {
        h += QStringLiteral("<p class=\"bad\">Changes whose outcome is not on record:</p><ul>");
        for (const Journal::Problem &problem : check.interrupted)
            h += QStringLiteral("<li class=\"bad\">") + esc(problem.what) + QStringLiteral("</li>");
        h += QStringLiteral("</ul>");
    }
    if (!templateProblem.isEmpty())
        h += QStringLiteral("<p class=\"bad\">") + esc(templateProblem) + QStringLiteral("</p>");
    for (std::size_t i = 0; i < units.size(); ++i) {
        // Only the first unit of each run of equal addresses writes the warning, so addresses 4,
        // 4, 4 give one warning.
        if (units[i].sharesAddress && (i == 0 || units[i - 1].address != units[i].address))
            h += QStringLiteral("<p class=\"bad\">Warning: several units have network address ") +
                 QString::number(units[i].address) +
                 QStringLiteral("; each has a row of its own.</p>");
    }
    // With no record that parses, the page ends after the verdict and warnings, and no empty
    // tables are drawn.
    if (records.isEmpty()) {
        h += QStringLiteral("<p>No units and no records yet: nothing has been done in this site "
                            "with the tool.</p></body></html>");
        return h;
    }

    h += QStringLiteral("<h2>Units</h2><table><tr><th>Address</th><th>Port</th><th>Zone</th>"
                        "<th>Device type</th><th>Software</th><th>Last verified write</th>"
                        "<th>Last upload</th><th>Status</th></tr>");
    for (const Unit &unit : units) {
        const QString status = unit.shownStatus();
        // Zone, device type and software come from the confirmed settings when there are any, else
        // from the latest record's `unit` object.
        h += row({QString::number(unit.address), unit.portName,
                  QString::number(unit.value(FieldId::AlertZone)),
                  QString::number(unit.value(FieldId::DeviceType)),
                  QString::number(unit.value(FieldId::SoftwareVersion)), unit.lastVerifiedWrite,
                  unit.lastUpload, status},
                 status == QLatin1String("verified") ? QString() : bad);
    }
    h += QStringLiteral("</table>");

    for (const Unit &unit : units) {
        // Each unit starts a new page in the PDF.
        h += QStringLiteral("<h2 style=\"page-break-before: always\">Unit at address ") +
             QString::number(unit.address) + QStringLiteral(" on ") + esc(unit.portName) +
             QStringLiteral("</h2>");
        if (unit.sharesAddress)
            h += QStringLiteral("<p class=\"bad\">Another unit has the same network address.</p>");
        // A unit with no confirmed settings gets its heading and this line, but no settings table.
        if (!unit.settings) {
            h += QStringLiteral("<p>No confirmed settings are on record.</p>");
            continue;
        }
        // The time and operation are those of the unit's latest record, which need not be the
        // record the settings came from.
        h += QStringLiteral("<p>Confirmed settings as of ") +
             esc(unit.last.value(QStringLiteral("time")).toString()) + QStringLiteral(" (") +
             esc(unit.last.value(QStringLiteral("operation")).toString()) +
             QStringLiteral(").</p>");
        h += QStringLiteral("<table><tr><th>Field</th><th>Key</th><th>Value</th><th>Template"
                            "</th></tr>");
        int deviations = 0;
        // Every field is listed. The Template column is filled only where a field held to the
        // template has a different value there, and bad marks only that column's cell.
        for (const SettingsLayout::Field &field : SettingsLayout::Fields) {
            QString templateText;
            if (templateBlock && heldToTemplate(field) &&
                SettingsBlock::value(field, templateBlock->data()) !=
                    SettingsBlock::value(field, unit.settings->data())) {
                templateText = valueText(field, *templateBlock);
                ++deviations;
            }
            h += row({FieldLabels::label(field.id), QLatin1String(field.key),
                      valueText(field, *unit.settings), templateText},
                     bad);
        }
        h += QStringLiteral("</table>");
        // A template problem wins over "no template", which wins over the deviation count; one
        // deviation is written in the singular.
        h += !templateProblem.isEmpty() ? QStringLiteral("<p class=\"bad\">") +
                                              esc(templateProblem) + QStringLiteral("</p>")
             : !templateBlock ? QStringLiteral("<p>The site has no template.</p>")
             : deviations == 0
                 ? QStringLiteral("<p>No deviations from the site template.</p>")
                 : QStringLiteral("<p class=\"bad\">") +
                       (deviations == 1
                            ? QStringLiteral("1 deviation")
                            : QString::number(deviations) + QStringLiteral(" deviations")) +
                       QStringLiteral(" from the site template.</p>");
    }

    h += QStringLiteral("<h2 style=\"page-break-before: always\">History</h2><table><tr><th>#"
                        "</th><th>Time</th><th>Operator</th><th>Port</th><th>Address</th>"
                        "<th>Operation</th><th>Changes</th><th>Verify</th><th>Status</th>"
                        "<th>Backup</th></tr>");
    // check.interrupted names intents by 1-based journal line; below, records[i] is matched
    // against line i + 1.
    QSet<qint64> open;
    for (const Journal::Problem &problem : check.interrupted)
        open.insert(problem.line);
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QJsonObject &record = records[i];
        QStringList changes;
        for (const QJsonValue &change : record.value(QStringLiteral("changes")).toArray())
            changes << change.toString();
        // section(' ', 1) keeps everything after the first space, which drops the time and leaves
        // the file list.
        if (record.contains(QStringLiteral("upload")))
            changes << uploadText(record).section(QLatin1Char(' '), 1);
        const QJsonObject identity = record.value(QStringLiteral("unit")).toObject();
        const QString phase = record.value(QStringLiteral("phase")).toString();
        QString operation = record.value(QStringLiteral("operation")).toString();
        if (phase == QLatin1String("intent"))
            operation += QStringLiteral(" (intent)");
        else if (phase == QLatin1String("outcome"))
            operation += QStringLiteral(" (outcome of #") +
                         QString::number(record.value(QStringLiteral("intent")).toInteger()) +
                         QLatin1Char(')');
        // Only an intent row can read as interrupted; its outcome, when there is one, shows its
        // own verify text.
        const bool interrupted = phase == QLatin1String("intent") && open.contains(i + 1);
        h += row({QString::number(record.value(QStringLiteral("seq")).toInteger()),
                  record.value(QStringLiteral("time")).toString(),
                  record.value(QStringLiteral("operator")).toString(), portName(record),
                  identity.isEmpty()
                      ? QString()
                      : QString::number(identity.value(QStringLiteral("network_address")).toInt()),
                  operation, changes.join(QStringLiteral("; ")),
                  interrupted ? QStringLiteral("interrupted: outcome unknown")
                              : record.value(QStringLiteral("verify")).toString(),
                  record.contains(QStringLiteral("status"))
                      ? QString::number(record.value(QStringLiteral("status")).toInt())
                      : QString(),
                  QFileInfo(record.value(QStringLiteral("backup")).toString()).fileName()});
    }
    h += QStringLiteral("</table></body></html>");
    return h;
}

// A field with a comma, a quote or a newline is quoted with its quotes doubled: a"b,c becomes
// "a""b,c".
QString csvField(QString text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')))
        return text;
    return QLatin1Char('"') + text.replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

// One row per unit, in unitsOf's order. The numbers are left unquoted, as QString::number never
// puts a comma in them.
QByteArray csv(const QList<QJsonObject> &records, bool chainHolds)
{
    QString c = QStringLiteral("network_address,alert_zone,device_type,software_version,"
                               "last_verified_write,last_upload,status,chain\n");
    const QString chain = chainHolds ? QStringLiteral("holds") : QStringLiteral("broken");
    for (const Unit &unit : unitsOf(records)) {
        const auto number = [&unit](FieldId id) { return QString::number(unit.value(id)); };
        c += QStringList{QString::number(unit.address),    number(FieldId::AlertZone),
                         number(FieldId::DeviceType),      number(FieldId::SoftwareVersion),
                         csvField(unit.lastVerifiedWrite), csvField(unit.lastUpload),
                         csvField(unit.shownStatus()),     chain}
                 .join(QLatin1Char(','));
        c += QLatin1Char('\n');
    }
    return c.toUtf8();
}

// Lower-cased, so "Report.PDF" is taken as a PDF.
QString extensionOf(const QString &file) { return QFileInfo(file).suffix().toLower(); }

} // namespace

bool knownFormat(const QString &file)
{
    const QString extension = extensionOf(file);
    return extension == QLatin1String("pdf") || extension == QLatin1String("html") ||
           extension == QLatin1String("htm") || extension == QLatin1String("csv");
}

bool write(const QString &dir, const QString &file, const QByteArray &verificationKey,
           QString *error)
{
    // Site::open sets error when the site cannot be opened.
    const std::optional<Site> site = Site::open(dir, error);
    if (!site)
        return false;
    // The records and the check of them, read at one moment under the journal's lock.
    const Journal::Check check = site->check(verificationKey);
    const QString extension = extensionOf(file);
    if (extension == QLatin1String("csv"))
        return Files::saveWhole(file, csv(check.records, check.holds()), error);
    const QString page = html(dir, *site, check);
    // Any extension other than csv or pdf is written as HTML, whatever knownFormat says of it.
    if (extension != QLatin1String("pdf"))
        return Files::saveWhole(file, page.toUtf8(), error);

    // Made in memory, then saved whole as every file the tool saves.
    QBuffer bytes;
    bytes.open(QIODevice::WriteOnly);
    {
        QPdfWriter pdf(&bytes);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        pdf.setResolution(300);
        pdf.setTitle(QStringLiteral("Commissioning report: ") + site->name());
        pdf.setCreator(QStringLiteral("tarvik2-cli"));
        QTextDocument document;
        // Laid out for the writer's resolution, so points are points on the page.
        document.documentLayout()->setPaintDevice(&pdf);
        QFont font(QStringLiteral("DejaVu Sans"), 8);
        // No ligatures: the PDF's text then reads back ("verified", not a U+FB01 sign) when it
        // is searched or copied.
        font.setStyleStrategy(QFont::PreferNoShaping);
        document.setDefaultFont(font);
        document.setHtml(page);
        // A4 less 15 mm on each side at 300 dpi: 180 by 267 mm, about 2126 by 3154 pixels.
        document.setPageSize(pdf.pageLayout().paintRectPixels(pdf.resolution()).size());
        document.print(&pdf);
    }
    // An empty buffer is reported as an error rather than saved as an empty file.
    if (bytes.data().isEmpty()) {
        *error = QStringLiteral("the PDF writer made nothing");
        return false;
    }
    return Files::saveWhole(file, bytes.data(), error);
}

} // namespace Report
