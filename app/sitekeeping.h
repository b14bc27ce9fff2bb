#pragma once

#include "device/settingsblock.h"
#include "device/settingsverify.h"
#include "device/unitlink.h"
#include "records/siterecord.h"
#include "upload/soundupload.h"

#include <QString>
#include <QStringList>
#include <optional>

// The window's record of what it changes on the unit, in the site folder it was started with
// (--site DIR, else $TARVIK2_SITE). Before "ЗАПИСЬ", the factory reset or an upload sends
// anything, the unit's confirmed block is saved as a backup and the intent is appended to the
// journal; once the unit has answered (the read-back, the check, the upload's end), the
// outcome. The records are the ones tarvik2-cli keeps, so that its report and site verify take
// the window's runs as they take its own.
//
// Without a site every call does nothing and every before...() says go on: the window then
// stores nothing, anywhere, and sends exactly what it sent before sites were kept.
//
// Called from the operations on the unit session's thread, one operation at a time; keep() is
// called before the first of them.
class SiteKeeping {
public:
    enum class Start {
        None,    // no site was named: nothing is kept
        Opened,  // *site is the site named
        Refused, // a site was named but cannot be kept (*error says why, in the window's words)
    };
    // The site named at start-up: --site DIR or --site=DIR among the arguments, else
    // $TARVIK2_SITE when it is not empty; the operator is $TARVIK2_OPERATOR, else the login
    // name. A folder named that holds no site, or whose journal does not verify, is refused
    // rather than passed over: the engineer asked for a record.
    static Start fromArguments(const QStringList &arguments, std::optional<SiteContext> *site,
                               QString *error);

    // The log's one line for a site that did not take the backup or the intent.
    static QString unavailableLine();

    void keep(const SiteContext &context) { m_context = context; }
    bool keeping() const { return m_context.has_value(); }

    // The unit answered the handshake on this port (list index 0..39): the records name it.
    void connected(int index) { m_port = index; }
    // Before "ЗАПИСЬ" sends `outgoing` over `unit`, the block the unit confirmed on this
    // connection: false when the site did not take the backup or the intent, and nothing may be
    // sent.
    bool beforeWrite(const SettingsBlock::Block &unit, const SettingsBlock::Block &outgoing);
    // The block of the write or the factory reset under way did not cross the line.
    void notSent();
    // The read-back after the unit's pause, as judged.
    void writeReadBack(const VerifiedWrite::Result &result);

    // Before the factory values go out over `unit`, the confirmed block: as beforeWrite().
    bool beforeReset(const SettingsBlock::Block &unit);
    // The check's read-back, as judged.
    void resetChecked(const VerifiedWrite::Result &check);

    enum class Ready {
        Go,          // kept, or no site: the upload may go out
        NotRead,     // the unit's block could not be confirmed for the backup (`readBack`)
        Unavailable, // the site did not take the backup or the intent
    };
    // Before an upload sends `sounds`: `unit` is the block the unit confirmed on this
    // connection; where the window holds none, it is read (a confirmed read) first, and only
    // when a site is kept.
    Ready beforeUpload(const SoundUpload::Sounds &sounds, std::optional<SettingsBlock::Block> unit,
                       UnitLink &link, UnitLink::BlockReply *readBack);
    // The upload's end: true when every block was acknowledged.
    void uploadEnded(bool done);

private:
    // A new operation's record, with the unit as its confirmed block shows it.
    SiteRecord &begin(const QString &operation, const SettingsBlock::Block &unit);
    // The backup of the operation's unit block, then the intent: false when either was not
    // written.
    bool backUpAndIntend();
    void end(int status);

    std::optional<SiteContext> m_context;
    int m_port = -1;
    std::optional<SiteRecord> m_record; // the operation under way
    SettingsBlock::Block m_unit{};      // its unit block, before the change
};
