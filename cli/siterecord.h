#pragma once

#include "cli/output.h"
#include "cli/session.h"
#include "cli/site.h"
#include "device/settingsblock.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <optional>
#include <vector>

// Where a run keeps its record: the site named with --site (or $TARVIK2_SITE), and who runs it
// (--operator, else the login name).
struct SiteContext {
    Site site;
    QString operatorName;
};

// One port's record of one operation in a site: the backup before a change, the intent record
// before anything that may change the unit is sent, and the outcome record once the unit has
// answered; an operation that sends no change is one record once it has ended. Without a site
// every call does nothing, so the commands run the same with and without one.
class SiteRecord {
public:
    SiteRecord(const SiteContext *context, Session &session, const QString &operation);

    // The unit as its confirmed block shows it: device type, software version, address, zone.
    void unit(const SettingsBlock::Block &block);
    // Before a change is sent: the unit's confirmed block saved under backups/. False, said on
    // the output, when it could not be saved; nothing may be sent then.
    bool backUp(const SettingsBlock::Block &block, const Output &out);
    // Every difference between what the unit held and what was sent, before -> after.
    void changes(const SettingsBlock::Block &before, const SettingsBlock::Block &after);
    // The block about to go out, for the intent.
    void outgoing(const SettingsBlock::Block &block);
    // The unit's confirmed settings once the operation has ended, as the report shows them.
    void settings(const SettingsBlock::Block &block);
    // "verified", "differs", "not verified", "no read-back".
    void verify(const QString &result);
    void set(const QString &key, const QJsonValue &value);

    // Before anything that may change the unit is sent: the intent record, with what was set
    // so far (the unit, the changes, the backup, the block or files about to go out). False,
    // said on the output, when the journal did not take it; nothing may be sent then.
    bool intent(const Output &out);
    // The intent's outcome, with the exit status and what was set since the intent. Returns
    // the status, or at least BadInput when the journal did not take it (said on the output).
    int outcome(int status, const Output &out);
    // The outcome of an intent whose port had not finished when the tool ended at a signal:
    // built from what the intent held alone, so that another thread may write it. Does nothing
    // without an intent, or once its outcome is written.
    void interrupted(int status) const;
    // Once the job has ended: the outcome of an intent not yet given one, or, for an operation
    // that sent no change, its one record. Returns the status as outcome() does.
    int finish(int status, const Output &out);

private:
    // What the journal said when it did not take a record, in the tool's words.
    QString journalFailure(const Journal::Appended &appended) const;

    const SiteContext *m_context;
    QString m_port; // the port as given, for the backup's settings file
    QJsonObject m_record;
    qint64 m_intent = 0; // the intent's number, once written
    bool m_outcomeDone = false;
    QJsonObject m_outcomeBase; // the outcome's part known at the intent
};
