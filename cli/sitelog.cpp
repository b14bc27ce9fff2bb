/*
 * Puts SiteRecord's work into the tool's words on the port's output and turns what the site did
 * not take into the exit status. journalFailure picks one of three wordings from the journal's
 * answer. said applies that wording to an optional journal result, so outcome and finish share one
 * path. When a call has no journal result, the status passes through unchanged.
 */
#include "cli/sitelog.h"

#include "records/status.h"

#include <algorithm>

// The device is described only when there is a site context, because only a record needs the
// description.
SiteLog::SiteLog(const SiteContext *context, const Session &session, const QString &operation)
    : SiteRecord(context, session.port().name,
                 context ? SerialDevice::describe(session.devicePath()) : std::nullopt, operation)
{
}

QString SiteLog::journalFailure(const Journal::Appended &appended) const
{
    // A suspect journal is reported before anything else, whether or not the record went in, and
    // points at the site's verify command.
    if (appended.suspect)
        return QStringLiteral("the journal ") + journalPath() +
               QStringLiteral(" does not verify: ") + appended.error +
               QStringLiteral("; 'tarvik2-cli site verify ") + siteDir() +
               QStringLiteral("' names every problem");
    // A record that was written still has its sequence number, so the message names the record
    // along with the error.
    if (appended.written())
        return QStringLiteral("record ") + QString::number(appended.seq) +
               QStringLiteral(" was written to ") + journalPath() + QStringLiteral(", but ") +
               appended.error;
    // The journal's own error names the file that failed.
    return QStringLiteral("cannot write the journal: ") + appended.error +
           QStringLiteral("; the record was not written");
}

bool SiteLog::backUp(const SettingsBlock::Block &block, const Output &out)
{
    QString error;
    if (SiteRecord::backUp(block, &error))
        return true;
    out.note(error + QStringLiteral("; nothing was sent"));
    return false;
}

bool SiteLog::intent(const Output &out)
{
    const std::optional<Journal::Appended> appended = SiteRecord::intent();
    // No journal result means nothing had to be recorded, so the change may go ahead.
    if (!appended)
        return true;
    if (!appended->written()) {
        out.note(journalFailure(*appended) + QStringLiteral("; nothing was sent"));
        return false;
    }
    // An error on an intent that was written is said, but it does not stop the change.
    if (!appended->error.isEmpty())
        out.note(journalFailure(*appended));
    return true;
}

int SiteLog::said(const std::optional<Journal::Appended> &appended, int status, const Output &out)
{
    // The status is raised to at least BadInput only when the record was not written. For example,
    // Done with an unwritten record becomes the larger of Done and BadInput. A written record that
    // has an error only adds the note.
    if (!appended || (appended->written() && appended->error.isEmpty()))
        return status;
    out.note(journalFailure(*appended));
    return appended->written() ? status : std::max(status, int(Status::BadInput));
}

int SiteLog::outcome(int status, const Output &out)
{
    return said(SiteRecord::outcome(status), status, out);
}

int SiteLog::finish(int status, const Output &out)
{
    return said(SiteRecord::finish(status), status, out);
}
