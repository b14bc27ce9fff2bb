#pragma once

#include "cli/output.h"
#include "cli/runner.h"
#include "cli/session.h"
#include "cli/sitelog.h"
#include "records/settingsfile.h"
#include "upload/soundupload.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

// The tool's commands, once their arguments have been checked, each on the run given. Each
// returns its exit status.
namespace Commands {

// site: where the run keeps its record (backups and the journal); none without one.
int info(const Runner &run, const QList<Port> &ports, const SiteContext *site);
// outPattern: empty for standard output.
int read(const Runner &run, const QList<Port> &ports, const QString &outPattern,
         const SiteContext *site);

struct WriteOptions {
    SettingsFile::Contents file;
    SettingsFile::Wanted wanted; // the file's fields with every --set laid over
    bool whole = false;
    bool force = false;
    bool dryRun = false;
    bool verify = true;
};
int write(const Runner &run, const QList<Port> &ports, const WriteOptions &options,
          const SiteContext *site);

int reset(const Runner &run, const QList<Port> &ports, const SiteContext *site);

struct UploadOptions {
    QStringList files;          // as named, for the texts
    SoundUpload::Sounds sounds; // read and checked once; every port is sent these bytes
};
int upload(const Runner &run, const QList<Port> &ports, const UploadOptions &options,
           const SiteContext *site);

struct MonitorOptions {
    int intervalMs = 100;
    qint64 count = 0;      // rows to log; 0: until Ctrl+C
    QString csvPattern;    // empty for standard output
    bool reconnect = true; // a lost line waits for its adapter; false ends the log
};
int monitor(const Runner &run, const QList<Port> &ports, const MonitorOptions &options);

// A new site folder, its verification key said once.
int siteInit(const Output &out, const QString &dir, const QString &name,
             const QString &templateFile);
// The site's journal checked; with the verification key (not empty) its seals too.
int siteVerify(const Output &out, const QString &dir, const QByteArray &key);

// Each side: a settings file, or "port:NAME" for the unit on that port.
int diff(const Runner &run, const QString &a, const QString &b);

} // namespace Commands
