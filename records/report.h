#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// A site's report, for an inspector to file: a summary table with one row per unit (followed
// by its port and address), a page per unit with its confirmed settings and their deviations from
// the site's template, and the site's history. The journal's chain is checked first, and a
// broken one is said on the first page.
namespace Report {

// Writes the report of the site in dir to file, as PDF (A4), HTML or CSV by the file's
// extension. PDF needs a running QGuiApplication (the offscreen platform will do).
// With a verification key (not empty) every record's seal is checked, and the first page says
// so.
bool write(const QString &dir, const QString &file, const QByteArray &verificationKey,
           QString *error);

// Whether the file's extension names a format the report is written in.
bool knownFormat(const QString &file);

// For a program with no display of its own: readies the process for the QGuiApplication the
// PDF is laid out in, on the offscreen platform (no display is needed or touched). Call it
// before that application is made; what it returns must outlive the application (null for
// nothing). One file per platform:
// - Linux: the application wants the user's runtime folder ($XDG_RUNTIME_DIR); where that is
//   unset or not the user's own (cron, su, sudo, a container), Qt would make /tmp/runtime-USER,
//   which outlives the run and may be another user's, so it gets a private one, removed when
//   the returned object goes.
// - Windows: the offscreen platform finds fonts only in a folder it is given, and is given the
//   fonts folder beside the program, which holds the faces the report is drawn in.
std::unique_ptr<QTemporaryDir> prepareOffscreen();

} // namespace Report
