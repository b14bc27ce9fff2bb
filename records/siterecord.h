#pragma once

#include "device/settingsblock.h"
#include "device/settingsverify.h"
#include "records/journal.h"
#include "records/site.h"
#include "serial/serialdevice.h"
#include "upload/soundupload.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

// Where a run keeps its record: the site it was given, and who runs it.
struct SiteContext {
    Site site;
    QString operatorName;
};

// A site opened to keep a run's records, once its journal was checked: a journal that does not
// verify takes no record, so nothing may be done to the units meanwhile (each append checks it
// again, under its lock).
struct SiteOpening {
    enum class Problem {
        None,          // `context` is the site
        NoSite,        // the folder holds no site (`detail` says why)
        Unreadable,    // its journal cannot be read (`detail`: the system's reason)
        DoesNotVerify, // its journal does not verify (`detail`: the first problem)
    };
    std::optional<SiteContext> context;
    Problem problem = Problem::None;
    QString detail;
};
SiteOpening openSite(const QString &dir, const QString &operatorName);

// The user the program runs for, as the system knows them.
QString loginName();

// A time in ISO 8601 with the local offset; with milliseconds when asked.
QString isoTime(const QDateTime &time, bool milliseconds = false);
// Now, so.
QString isoNow(bool milliseconds = false);

// One port's record of one operation in a site: the backup before a change, the intent record
// before anything that may change the unit is sent, and the outcome record once the unit has
// answered; an operation that sends no change is one record once it has ended. Without a site
// every call does nothing and every write reports nothing to say, so an operation runs the
// same with and without one.
//
// The calls that write return what they came to; each front end says it in its own words
// (journalPath() names the file).
class SiteRecord {
public:
    // port: the port as the user named it; device: the system's account of the device behind
    // it, when there is one.
    SiteRecord(const SiteContext *context, const QString &port,
               const std::optional<SerialDevice> &device, const QString &operation);

    bool keeping() const { return m_context != nullptr; }
    QString journalPath() const;
    QString siteDir() const;

    // The unit as its confirmed block shows it: device type, software version, address, zone.
    void unit(const SettingsBlock::Block &block);
    // Before a change is sent: the unit's confirmed block saved under backups/. False, with
    // the reason, when it could not be saved; nothing may be sent then.
    bool backUp(const SettingsBlock::Block &block, QString *error);
    // Every difference between what the unit held and what was sent, before -> after.
    void changes(const SettingsBlock::Block &before, const SettingsBlock::Block &after);
    // The block about to go out, for the intent.
    void outgoing(const SettingsBlock::Block &block);
    // The unit's confirmed settings once the operation has ended, as the report shows them.
    void settings(const SettingsBlock::Block &block);
    // "not verified", "interrupted": a change that ended before its read-back was judged.
    void verify(const QString &result);
    // The read-back that ends a change, as judged: "verified" or "differs" with the settings it
    // showed, or "no read-back". Returns the status it calls for: Done, Mismatch or NoAnswer.
    int judged(const VerifiedWrite::Result &result);
    void set(const QString &key, const QJsonValue &value);
    // The sound files about to go out, each named as given, with its SHA-256 and its blocks.
    void uploading(const QStringList &names, const SoundUpload::Sounds &sounds);

    // Before anything that may change the unit is sent: the intent record, with what was set
    // so far (the unit, the changes, the backup, the block or files about to go out). Nothing
    // may be sent unless it was written(). Nothing to say without a site.
    std::optional<Journal::Appended> intent();
    // The intent's outcome, with the status it came to and what was set since the intent.
    // Nothing to say without a site or an intent, or once the outcome is written.
    std::optional<Journal::Appended> outcome(int status);
    // The outcome of an intent whose port had not finished when the program ended at a
    // signal: built from what the intent held alone, so that another thread may write it.
    // Does nothing without an intent, or once its outcome is written.
    void interrupted(int status) const;
    // Once the operation has ended: the outcome of an intent not yet given one, or, for an
    // operation that sent no change, its one record.
    std::optional<Journal::Appended> finish(int status);

private:
    const SiteContext *m_context;
    QString m_port; // the port as given, for the backup's settings file
    QJsonObject m_record;
    qint64 m_intent = 0; // the intent's number, once written
    bool m_outcomeDone = false;
    QJsonObject m_outcomeBase; // the outcome's part known at the intent
};
