/*
 * Opens the site named at start-up and keeps one SiteRecord for each write, factory reset or sound
 * upload, from before anything is sent until the unit answers. Each before...() call returns go at
 * once when no context is kept. Otherwise begin() creates the operation's record and stores the
 * unit's confirmed block in m_unit, the caller adds its own details, and backUpAndIntend() writes
 * the backup and then the intent. If either of those fails, the record is dropped. The calls after
 * the operation go through end(), which appends the outcome with an exit status and clears
 * m_record.
 */
#include "app/sitekeeping.h"

#include "records/status.h"
#include "serial/comnames.h"
#include "serial/serialdevice.h"

#include <QDebug>
#include <QJsonObject>
#include <QtGlobal>

namespace {

// The statuses the records carry are tarvik2-cli's exit statuses: the report and site verify
// read the window's records as the tool's.
using Status::Done;
using Status::NoAnswer;

// What the journal did not take after the unit was changed. The change has gone out and the
// window's own lines say how it went; the record missing is said where the program says what
// lies outside the window's log.
void sayUnwritten(const std::optional<Journal::Appended> &appended)
{
    // An absent result, or one with no error text, says nothing. A non-empty error is only warned
    // about, because the change has already gone out.
    if (appended && !appended->error.isEmpty())
        qWarning().noquote() << QStringLiteral("TARVIK2: the site's journal: ") + appended->error;
}

} // namespace

SiteKeeping::Start SiteKeeping::fromArguments(const QStringList &arguments,
                                              std::optional<SiteContext> *site, QString *error)
{
    // Cleared first, so that on None or Refused the caller is left holding no site.
    site->reset();
    std::optional<QString> named;
    // Index 0 is the program itself. Each later --site overwrites `named`, so the last one given
    // wins. A trailing "--site" with no value, like "--site=", yields an empty name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == QLatin1String("--site"))
            named = i + 1 < arguments.size() ? arguments[++i] : QString();
        else if (argument.startsWith(QLatin1String("--site=")))
            named = argument.mid(7);
    }
    // An empty --site is a variable that was not set: the record asked for would silently not
    // be kept.
    if (named && named->isEmpty()) {
        *error = QStringLiteral("--site: не указана папка объекта");
        return Start::Refused;
    }
    // A named folder takes precedence over the environment. An empty or unset TARVIK2_SITE counts
    // as no site.
    const QString dir = named ? *named : qEnvironmentVariable("TARVIK2_SITE");
    if (dir.isEmpty())
        return Start::None;
    const QString operatorName = qEnvironmentVariable("TARVIK2_OPERATOR");
    SiteOpening opening = openSite(dir, operatorName.isEmpty() ? loginName() : operatorName);
    using Problem = SiteOpening::Problem;
    // Only Problem::None opens the site. Every other case builds *error and falls through to
    // Refused.
    switch (opening.problem) {
    case Problem::None:
        *site = std::move(opening.context);
        return Start::Opened;
    case Problem::NoSite:
        *error = QStringLiteral("Папка объекта недоступна: ") + opening.detail;
        break;
    case Problem::Unreadable:
        *error = QStringLiteral("Журнал папки объекта %1 не читается: %2").arg(dir, opening.detail);
        break;
    case Problem::DoesNotVerify:
        *error = QStringLiteral("Журнал папки объекта %1 не проходит проверку: %2 "
                                "(подробно: tarvik2-cli site verify %1)")
                     .arg(dir, opening.detail);
        break;
    }
    return Start::Refused;
}

QString SiteKeeping::unavailableLine()
{
    return QStringLiteral("Ошибка: папка объекта недоступна, ничего не отправлено");
}

SiteRecord &SiteKeeping::begin(const QString &operation, const SettingsBlock::Block &unit)
{
    const QString port = ComNames::name(m_port);
    // emplace replaces any record still held. &*m_context needs a kept context, which each caller
    // checks with keeping() before calling begin().
    m_record.emplace(&*m_context, port, SerialDevice::describe(ComNames::devicePath(m_port)),
                     operation);
    // The block from before the change is kept so that resetChecked() can set it against what the
    // unit reads back.
    m_unit = unit;
    m_record->unit(unit);
    return *m_record;
}

bool SiteKeeping::backUpAndIntend()
{
    QString error;
    // The backup's error text is dropped. Without m_record, notSent(), writeReadBack(),
    // resetChecked() and end() do nothing for this operation.
    if (!m_record->backUp(m_unit, &error)) {
        m_record.reset();
        return false;
    }
    const std::optional<Journal::Appended> intent = m_record->intent();
    // An absent result and an intent that was not written are refused alike.
    if (!intent || !intent->written()) {
        m_record.reset();
        return false;
    }
    sayUnwritten(intent); // written, but what follows it (the head, the key's step) was not
    return true;
}

void SiteKeeping::end(int status)
{
    // This lets uploadEnded() follow an upload that had no site, or one the site refused, without
    // effect.
    if (!m_record)
        return;
    sayUnwritten(m_record->outcome(status));
    m_record.reset();
}

bool SiteKeeping::beforeWrite(const SettingsBlock::Block &unit,
                              const SettingsBlock::Block &outgoing)
{
    // Without a site no record is made, and the write goes out as before.
    if (!keeping())
        return true;
    SiteRecord &record = begin(QStringLiteral("write"), unit);
    // The changes run from the confirmed block to the outgoing one.
    record.changes(unit, outgoing);
    record.outgoing(outgoing);
    return backUpAndIntend();
}

void SiteKeeping::notSent()
{
    if (!m_record)
        return;
    // Nothing crossed the line, so the record is marked unverified and closed with NoAnswer.
    m_record->verify(QStringLiteral("not verified"));
    end(NoAnswer);
}

void SiteKeeping::writeReadBack(const VerifiedWrite::Result &result)
{
    // judged() turns the read-back's result into the exit status that end() appends.
    if (m_record)
        end(m_record->judged(result));
}

bool SiteKeeping::beforeReset(const SettingsBlock::Block &unit)
{
    if (!keeping())
        return true;
    begin(QStringLiteral("reset"), unit)
        .set(QStringLiteral("block"), QStringLiteral("factory settings"));
    return backUpAndIntend();
}

void SiteKeeping::resetChecked(const VerifiedWrite::Result &check)
{
    if (!m_record)
        return;
    // Changes are recorded only when the check read a block back, measured against m_unit.
    if (const std::optional<SettingsBlock::Block> after = check.readBack.block())
        m_record->changes(m_unit, *after);
    end(m_record->judged(check));
}

SiteKeeping::Ready SiteKeeping::beforeUpload(const SoundUpload::Sounds &sounds,
                                             std::optional<SettingsBlock::Block> unit,
                                             UnitLink &link, UnitLink::BlockReply *readBack)
{
    if (!keeping())
        return Ready::Go;
    // Only in this case is *readBack filled. A failed read ends here as NotRead, before any record
    // is begun.
    if (!unit) {
        *readBack = link.readConfirmed();
        unit = readBack->block();
        if (!unit)
            return Ready::NotRead;
    }
    SiteRecord &record = begin(QStringLiteral("upload"), *unit);
    record.settings(*unit);
    QStringList names;
    // One name for each slot of the set, in slot order.
    for (int slot = 0; slot < SoundUpload::fileCount(sounds.set); ++slot)
        names << SoundUpload::fileName(sounds.set, slot);
    record.uploading(names, sounds);
    return backUpAndIntend() ? Ready::Go : Ready::Unavailable;
}

// true closes the record as Done, false as NoAnswer.
void SiteKeeping::uploadEnded(bool done) { end(done ? Done : NoAnswer); }
