/*
 * Builds one port's journal record for a site operation as a JSON object. The setters fill it
 * while the job runs, and intent, outcome, interrupted or finish write it to the site's journal.
 * An operation that may change the unit writes an intent first. intent then strips what it already
 * carried and keeps a base for the outcome, which outcome merges with whatever was set since. An
 * operation with no intent writes its whole record once, in finish. Without a context every method
 * returns at once.
 */
#include "cli/siterecord.h"

#include "cli/runner.h"
#include "cli/settingsfile.h"
#include "cli/status.h"
#include "device/settingslayout.h"
#include "serial/comnames.h"
#include "serial/serialdevice.h"

#include <algorithm>

namespace {

// The port as given, and the adapter behind it as the system names it.
QJsonObject portRecord(const Port &port)
{
    // The port's name is always recorded. The device fields follow only when the system can
    // describe the path.
    QJsonObject record{{QStringLiteral("name"), port.name}};
    // A COM index is turned into its device path; a port given by path is used as it stands.
    const QString path = port.index >= 0 ? ComNames::devicePath(port.index) : port.path;
    const std::optional<SerialDevice> device = SerialDevice::describe(path);
    if (!device)
        return record;
    record.insert(QStringLiteral("device"), device->node);
    // The stable name, USB id and serial number are added only when present, so the record lacks
    // the key rather than holding an empty value.
    if (!device->stableName().isEmpty())
        record.insert(QStringLiteral("stable_name"), device->stableName());
    if (device->usb()) {
        record.insert(QStringLiteral("usb"), device->vidPid());
        if (!device->serial.isEmpty())
            record.insert(QStringLiteral("serial"), device->serial);
    }
    return record;
}

} // namespace

SiteRecord::SiteRecord(const SiteContext *context, Session &session, const QString &operation)
    : m_context(context), m_port(session.port().name)
{
    // Without a context m_record stays empty, and every later method checks m_context before
    // touching it.
    if (!m_context)
        return;
    m_record = QJsonObject{
        {QStringLiteral("time"), isoNow(true)},
        {QStringLiteral("operator"), m_context->operatorName},
        {QStringLiteral("port"), portRecord(session.port())},
        {QStringLiteral("operation"), operation},
    };
}

void SiteRecord::unit(const SettingsBlock::Block &block)
{
    if (!m_context)
        return;
    using SettingsLayout::FieldId;
    QJsonObject unit;
    // Only these four fields identify the unit. Each value is read from the block through its
    // layout field and stored under that field's key.
    for (const FieldId id : {FieldId::DeviceType, FieldId::SoftwareVersion, FieldId::NetworkAddress,
                             FieldId::AlertZone}) {
        const SettingsLayout::Field &field = SettingsLayout::field(id);
        unit.insert(QLatin1String(field.key), SettingsBlock::value(field, block.data()));
    }
    m_record.insert(QStringLiteral("unit"), unit);
}

bool SiteRecord::backUp(const SettingsBlock::Block &block, const Output &out)
{
    if (!m_context)
        return true;
    QString error;
    // The backup is named from the port as given. A failure is said on the output and also kept as
    // backup_failed, so the journal shows why nothing was sent.
    const std::optional<QString> name = m_context->site.backup(block, m_port, &error);
    if (!name) {
        out.note(error + QStringLiteral("; nothing was sent"));
        m_record.insert(QStringLiteral("backup_failed"), error);
        return false;
    }
    m_record.insert(QStringLiteral("backup"), *name);
    return true;
}

void SiteRecord::changes(const SettingsBlock::Block &before, const SettingsBlock::Block &after)
{
    if (!m_context)
        return;
    QJsonArray changes;
    // Each difference becomes one string. When nothing differs, the record holds an empty changes
    // array.
    for (const QString &line : SettingsFile::differenceLines(before.data(), after.data()))
        changes.append(line);
    m_record.insert(QStringLiteral("changes"), changes);
}

namespace {

QString hexOf(const SettingsBlock::Block &block)
{
    // Hex doubles the length: a 256-byte block becomes 512 characters.
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(block.data()), qsizetype(block.size())).toHex());
}

} // namespace

void SiteRecord::outgoing(const SettingsBlock::Block &block)
{
    set(QStringLiteral("block"), hexOf(block));
}

void SiteRecord::settings(const SettingsBlock::Block &block)
{
    set(QStringLiteral("settings"), hexOf(block));
}

void SiteRecord::verify(const QString &result) { set(QStringLiteral("verify"), result); }

void SiteRecord::set(const QString &key, const QJsonValue &value)
{
    if (m_context)
        m_record.insert(key, value);
}

QString SiteRecord::journalFailure(const Journal::Appended &appended) const
{
    const QString journal = m_context->site.dir() + QStringLiteral("/journal.jsonl");
    if (appended.suspect)
        return QStringLiteral("the journal ") + journal + QStringLiteral(" does not verify: ") +
               appended.error + QStringLiteral("; 'tarvik2-cli site verify ") +
               m_context->site.dir() + QStringLiteral("' names every problem");
    if (appended.written())
        return QStringLiteral("record ") + QString::number(appended.seq) +
               QStringLiteral(" was written to ") + journal + QStringLiteral(", but ") +
               appended.error;
    // The journal's own error names the file that failed.
    return QStringLiteral("cannot write the journal: ") + appended.error +
           QStringLiteral("; the record was not written");
}

bool SiteRecord::intent(const Output &out)
{
    if (!m_context)
        return true;
    // The intent goes out as a copy with its phase set, so m_record itself never carries a phase.
    QJsonObject record = m_record;
    record.insert(QStringLiteral("phase"), QStringLiteral("intent"));
    const Journal::Appended appended = m_context->site.record(record);
    // A refused intent leaves m_intent at zero, so later calls to outcome and interrupted write
    // nothing for it.
    if (!appended.written()) {
        out.note(journalFailure(appended) + QStringLiteral("; nothing was sent"));
        return false;
    }
    if (!appended.error.isEmpty())
        out.note(journalFailure(appended));
    // What went out with the intent is not said again in the outcome.
    for (const char *key : {"changes", "backup", "block", "upload", "settings"})
        m_record.remove(QLatin1String(key));
    // The base ties the outcome to the intent by the intent's sequence number. It copies the
    // operator, port and operation from what the intent carried.
    m_outcomeBase = QJsonObject{
        {QStringLiteral("operator"), m_context->operatorName},
        {QStringLiteral("port"), record.value(QStringLiteral("port"))},
        {QStringLiteral("operation"), record.value(QStringLiteral("operation"))},
        {QStringLiteral("phase"), QStringLiteral("outcome")},
        {QStringLiteral("intent"), appended.seq},
    };
    // The unit is copied only if unit() was called before the intent.
    if (record.contains(QStringLiteral("unit")))
        m_outcomeBase.insert(QStringLiteral("unit"), record.value(QStringLiteral("unit")));
    // m_intent is set last, once the intent is on disk. outcome, interrupted and finish decide by
    // whether it is non-zero.
    m_intent = appended.seq;
    return true;
}

int SiteRecord::outcome(int status, const Output &out)
{
    // m_outcomeDone is set before the write, so a second call, or interrupted after this one,
    // writes nothing even if this write fails.
    if (!m_context || m_intent == 0 || m_outcomeDone)
        return status;
    m_outcomeDone = true;
    QJsonObject record = m_outcomeBase;
    // The base's keys win: a key set since the intent is added only when the base lacks it, so
    // port, operation, phase and intent cannot be overwritten.
    for (auto it = m_record.constBegin(); it != m_record.constEnd(); ++it) {
        if (!record.contains(it.key()))
            record.insert(it.key(), it.value());
    }
    // time and status are inserted after the merge, replacing the constructor's time copied from
    // m_record.
    record.insert(QStringLiteral("time"), isoNow(true));
    record.insert(QStringLiteral("status"), status);
    const Journal::Appended appended = m_context->site.record(record);
    if (appended.written() && appended.error.isEmpty())
        return status;
    out.note(journalFailure(appended));
    // A record that was not written raises the status to the larger of it and BadInput. A written
    // record that has an error keeps the status.
    return appended.written() ? status : std::max(status, int(Status::BadInput));
}

void SiteRecord::interrupted(int status) const
{
    if (!m_context || m_intent == 0 || m_outcomeDone)
        return;
    // Only the base is read, never m_record, and the journal's answer is dropped, since this
    // method has no output to say it on.
    QJsonObject record = m_outcomeBase;
    record.insert(QStringLiteral("time"), isoNow(true));
    record.insert(QStringLiteral("status"), status);
    record.insert(QStringLiteral("verify"), QStringLiteral("interrupted"));
    (void)m_context->site.record(record);
}

int SiteRecord::finish(int status, const Output &out)
{
    if (!m_context)
        return status;
    // An operation that wrote an intent ends through outcome, which does nothing if the outcome is
    // already written.
    if (m_intent != 0)
        return outcome(status, out);
    // With no intent, the whole record is written once, carrying the time set when it was made.
    m_record.insert(QStringLiteral("status"), status);
    const Journal::Appended appended = m_context->site.record(m_record);
    if (appended.written() && appended.error.isEmpty())
        return status;
    out.note(journalFailure(appended));
    return appended.written() ? status : std::max(status, int(Status::BadInput));
}
