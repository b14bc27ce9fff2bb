/*
 * Builds the journal records one operation on one port leaves in a site. openSite hands out a
 * SiteContext only once the site's journal verifies. SiteRecord gathers fields into m_record, then
 * writes either an intent followed by one outcome, or, when no intent was written, a single record
 * from finish(). intent() strips what it already carried and fixes the outcome's base fields,
 * which outcome() and interrupted() build on. m_outcomeDone stops outcome() from writing twice,
 * and every call does nothing without a context.
 */
#include "records/siterecord.h"

#include "device/settingslayout.h"
#include "records/settingsfile.h"
#include "records/status.h"

#include <QCryptographicHash>
#include <QDateTime>

namespace {

// The port as given, and the adapter behind it as the system names it.
QJsonObject portRecord(const QString &port, const std::optional<SerialDevice> &device)
{
    // Without a device only the port's name is kept. The stable name is added only when non-empty,
    // and the USB id and serial only for a USB device.
    QJsonObject record{{QStringLiteral("name"), port}};
    if (!device)
        return record;
    record.insert(QStringLiteral("device"), device->node);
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

QString isoTime(const QDateTime &time, bool milliseconds)
{
    // Converting to a fixed offset equal to the time's own keeps the same moment and clock reading
    // but carries the offset explicitly. The ISO text then ends with it, e.g. "+02:00".
    return time.toOffsetFromUtc(time.offsetFromUtc())
        .toString(milliseconds ? Qt::ISODateWithMs : Qt::ISODate);
}

QString isoNow(bool milliseconds) { return isoTime(QDateTime::currentDateTime(), milliseconds); }

SiteOpening openSite(const QString &dir, const QString &operatorName)
{
    using Problem = SiteOpening::Problem;
    SiteOpening opening;
    // Site::open writes its reason straight into detail.
    std::optional<Site> site = Site::open(dir, &opening.detail);
    if (!site) {
        opening.problem = Problem::NoSite;
        return opening;
    }
    const Journal::Check check = site->check();
    // An unreadable journal is told apart from one that reads but fails its checks. For the latter
    // only the first problem is reported.
    if (!check.readable) {
        opening.problem = Problem::Unreadable;
        opening.detail = check.error;
    } else if (!check.problems.isEmpty()) {
        opening.problem = Problem::DoesNotVerify;
        opening.detail = check.problems.first().what;
    } else {
        // The context is set only when the journal verifies; problem then stays None.
        opening.context = SiteContext{*site, operatorName};
    }
    return opening;
}

SiteRecord::SiteRecord(const SiteContext *context, const QString &port,
                       const std::optional<SerialDevice> &device, const QString &operation)
    : m_context(context), m_port(port)
{
    // Without a context m_record stays empty, and each later call returns before touching it.
    if (!m_context)
        return;
    m_record = QJsonObject{
        {QStringLiteral("time"), isoNow(true)},
        {QStringLiteral("operator"), m_context->operatorName},
        {QStringLiteral("port"), portRecord(port, device)},
        {QStringLiteral("operation"), operation},
    };
}

void SiteRecord::unit(const SettingsBlock::Block &block)
{
    if (!m_context)
        return;
    using SettingsLayout::FieldId;
    QJsonObject unit;
    // These four fields, under the layout's own key names, identify the unit. A second call
    // replaces the earlier "unit".
    for (const FieldId id : {FieldId::DeviceType, FieldId::SoftwareVersion, FieldId::NetworkAddress,
                             FieldId::AlertZone}) {
        const SettingsLayout::Field &field = SettingsLayout::field(id);
        unit.insert(QLatin1String(field.key), SettingsBlock::value(field, block.data()));
    }
    m_record.insert(QStringLiteral("unit"), unit);
}

QString SiteRecord::journalPath() const
{
    return m_context ? m_context->site.dir() + QStringLiteral("/journal.jsonl") : QString();
}

QString SiteRecord::siteDir() const { return m_context ? m_context->site.dir() : QString(); }

bool SiteRecord::backUp(const SettingsBlock::Block &block, QString *error)
{
    // Without a site this reports success, so the caller proceeds as it would with a saved backup.
    if (!m_context)
        return true;
    const std::optional<QString> name = m_context->site.backup(block, m_port, error);
    if (!name) {
        // The failure also goes into m_record, so the next record written says why no backup was
        // taken. error must not be null.
        m_record.insert(QStringLiteral("backup_failed"), *error);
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
    for (const QString &line : SettingsFile::differenceLines(before.data(), after.data()))
        changes.append(line);
    m_record.insert(QStringLiteral("changes"), changes);
}

namespace {

QString hexOf(const SettingsBlock::Block &block)
{
    // Lowercase hex, two characters per byte of the block.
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

int SiteRecord::judged(const VerifiedWrite::Result &result)
{
    // NoReadBack records no settings, Differs records the settings read back, and Verified breaks
    // to the shared tail below.
    switch (result.outcome) {
    case VerifiedWrite::Outcome::NoReadBack:
        verify(QStringLiteral("no read-back"));
        return Status::NoAnswer;
    case VerifiedWrite::Outcome::Differs:
        verify(QStringLiteral("differs"));
        settings(result.back);
        return Status::Mismatch;
    case VerifiedWrite::Outcome::Verified:
        break;
    }
    verify(QStringLiteral("verified"));
    settings(result.back);
    return Status::Done;
}

void SiteRecord::uploading(const QStringList &names, const SoundUpload::Sounds &sounds)
{
    QJsonArray files;
    // One entry per slot up to fileCount(sounds.set). A names list shorter than that gives an
    // empty file name for the missing slots.
    for (int slot = 0; slot < SoundUpload::fileCount(sounds.set); ++slot) {
        const QByteArray &data = sounds.data[std::size_t(slot)];
        files.append(QJsonObject{
            {QStringLiteral("file"), names.value(slot)},
            {QStringLiteral("sha256"),
             QString::fromLatin1(
                 QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex())},
            {QStringLiteral("blocks"), qint64(sounds.blocks[std::size_t(slot)])},
        });
    }
    set(QStringLiteral("upload"), files);
}

void SiteRecord::set(const QString &key, const QJsonValue &value)
{
    if (m_context)
        m_record.insert(key, value);
}

std::optional<Journal::Appended> SiteRecord::intent()
{
    if (!m_context)
        return std::nullopt;
    // The copy carries the phase, so m_record itself keeps no "phase" for a later finish().
    QJsonObject record = m_record;
    record.insert(QStringLiteral("phase"), QStringLiteral("intent"));
    const Journal::Appended appended = m_context->site.record(record);
    // On a failed append m_intent stays 0. m_record keeps everything, so finish() later writes it
    // whole as a single record.
    if (!appended.written())
        return appended;
    // What went out with the intent is not said again in the outcome.
    for (const char *key : {"changes", "backup", "block", "upload", "settings"})
        m_record.remove(QLatin1String(key));
    // The outcome's own time is added when it is written; only what identifies the operation and
    // points back to the intent's sequence number is fixed here.
    m_outcomeBase = QJsonObject{
        {QStringLiteral("operator"), m_context->operatorName},
        {QStringLiteral("port"), record.value(QStringLiteral("port"))},
        {QStringLiteral("operation"), record.value(QStringLiteral("operation"))},
        {QStringLiteral("phase"), QStringLiteral("outcome")},
        {QStringLiteral("intent"), appended.seq},
    };
    if (record.contains(QStringLiteral("unit")))
        m_outcomeBase.insert(QStringLiteral("unit"), record.value(QStringLiteral("unit")));
    // m_intent doubles as the flag that an intent exists, 0 meaning none.
    m_intent = appended.seq;
    return appended;
}

std::optional<Journal::Appended> SiteRecord::outcome(int status)
{
    if (!m_context || m_intent == 0 || m_outcomeDone)
        return std::nullopt;
    // Set before the append, so a failed outcome is not written again by a later outcome() or
    // finish().
    m_outcomeDone = true;
    QJsonObject record = m_outcomeBase;
    // Base fields win over m_record's. The constructor's port, operation and operator come from
    // the base, while fields set since the intent, such as verify and settings, are added.
    for (auto it = m_record.constBegin(); it != m_record.constEnd(); ++it) {
        if (!record.contains(it.key()))
            record.insert(it.key(), it.value());
    }
    record.insert(QStringLiteral("time"), isoNow(true));
    record.insert(QStringLiteral("status"), status);
    return m_context->site.record(record);
}

void SiteRecord::interrupted(int status) const
{
    if (!m_context || m_intent == 0 || m_outcomeDone)
        return;
    // Reads only the base and the context, never m_record. It does not set m_outcomeDone, and the
    // append's result is dropped.
    QJsonObject record = m_outcomeBase;
    record.insert(QStringLiteral("time"), isoNow(true));
    record.insert(QStringLiteral("status"), status);
    record.insert(QStringLiteral("verify"), QStringLiteral("interrupted"));
    (void)m_context->site.record(record);
}

std::optional<Journal::Appended> SiteRecord::finish(int status)
{
    if (!m_context)
        return std::nullopt;
    // With an intent, this is outcome(), which says nothing once the outcome was written.
    if (m_intent != 0)
        return outcome(status);
    m_record.insert(QStringLiteral("status"), status);
    // Without an intent, the one record keeps the construction time and everything set since.
    return m_context->site.record(m_record);
}
