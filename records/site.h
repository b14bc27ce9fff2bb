#pragma once

#include "device/settingsblock.h"
#include "records/journal.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

// A site folder: the record an installer keeps of one site's units. It holds
// - site.json: the site's name, when the folder was made, and the settings template the site's
//   units are held to (template.json beside it, a settings file, when one was given);
// - backups/: each unit's confirmed settings, saved before anything changed them, as settings
//   files that `write` takes back;
// - journal.jsonl, journal.head and journal.key: one sealed record per step (see Journal).
// The tool writes into a site only what the user asked for by naming it, and never through a
// link: the site's own files are regular files or refused.
class Site {
public:
    // Makes the folder (which may exist, but holds no site yet), never replacing a file in it.
    // The template, when given, must be a settings file; it is copied in. Returns the journal's
    // verification key, which the site does not keep.
    static std::optional<QByteArray> init(const QString &dir, const QString &name,
                                          const QString &templateFile, QString *error);
    // The site in dir; none, with the reason, where there is no site.json.
    static std::optional<Site> open(const QString &dir, QString *error);

    const QString &dir() const { return m_dir; }
    const QString &name() const { return m_name; }
    // The template's settings file, or empty when the site has none.
    QString templateFile() const;

    // Saves `block` under backups/ as a settings file whose name carries the unit's network
    // address and zone and the time in UTC, to the millisecond; a name already taken gets a
    // number, so no backup is ever replaced. Returns its name within the site.
    std::optional<QString> backup(const SettingsBlock::Block &block, const QString &port,
                                  QString *error) const;
    // Appends one record to the journal.
    Journal::Appended record(const QJsonObject &record) const;
    // Checks the journal as check() does, a sealed site's key required.
    Journal::Check check(const QByteArray &verificationKey = {}) const;

private:
    QString m_dir;
    QString m_name;
    bool m_hasTemplate = false;
    bool m_sealed = false; // made with a sealing key
};
