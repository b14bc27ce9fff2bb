#pragma once

#include "cli/output.h"
#include "cli/session.h"
#include "records/siterecord.h"

// A port's record in the site (see SiteRecord), with what the site did not take said on the
// port's output in the tool's words, and turned into the exit status it calls for.
class SiteLog : public SiteRecord {
public:
    SiteLog(const SiteContext *context, const Session &session, const QString &operation);

    // False, said, when the backup could not be saved: nothing may be sent then.
    bool backUp(const SettingsBlock::Block &block, const Output &out);
    // False, said, when the journal did not take the intent: nothing may be sent then.
    bool intent(const Output &out);
    // The status, or at least BadInput when the journal did not take the record (said).
    int outcome(int status, const Output &out);
    int finish(int status, const Output &out);

private:
    int said(const std::optional<Journal::Appended> &appended, int status, const Output &out);
    QString journalFailure(const Journal::Appended &appended) const;
};
