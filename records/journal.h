#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// A site's commissioning journal, DIR/journal.jsonl: one JSON record a line, never rewritten.
// Each record carries its number (`seq`, from 1), the record format's `version`, the SHA-256 of
// the line before it (`prev`; 64 zeros for the first), and, in a sealed site, `mac`: its seal
// under the site's sealing key (see SealKey), the last member of the line. A record changed,
// inserted or removed breaks the chain where it was; DIR/journal.head keeps the count and the
// last line's SHA-256, so that records cut off the end are found too, and DIR/journal.key the
// key that seals the next record.
//
// A change to a unit is two records: an intent (`phase` "intent"), appended before anything is
// sent, and its outcome (`phase` "outcome", `intent` its number) once the unit has answered.
// An intent with no outcome is a run that ended before it knew what the unit holds.
//
// Several tool runs may append at once (parallel ports, parallel shells): the site folder is
// locked, exclusively to append and shared to read, so that a reader never sees a journal and
// a head from different moments. Nothing is appended to a journal that does not verify. The
// site's own files are never links, and only regular files are read.
namespace Journal {

constexpr int Version = 2;

struct Problem {
    qint64 line = 0; // 1-based line of the journal the problem is seen at
    QString what;
};

// What a check of the journal found.
struct Check {
    bool readable = false; // false: it could not be read at all (the reason in error)
    QString error;
    QList<Problem> problems;    // where it is not as it was written, in order
    QList<Problem> interrupted; // intents with no outcome
    QList<Problem> notes;       // what holds, but is worth saying
    QList<QJsonObject> records; // the records that parse, in order
    qint64 count = 0;           // its lines
    QByteArray lastHash;        // the SHA-256 of its last line (64 zeros for none)
    bool sealed = false;        // the site has a sealing key
    bool sealsChecked = false;  // every seal was checked against a verification key
    bool holds() const { return readable && problems.isEmpty(); }
};

// Whether the journal must have a sealing key: a site made sealed must, so that a key removed
// is found even before its first record.
enum class Sealing { AsFound, Required };

// Checks the journal in dir under a shared lock: its chain, its head and where its sealing
// key stands; with a verification key (not empty) every record's seal too, from the first.
Check check(const QString &dir, const QByteArray &verificationKey = {},
            Sealing sealing = Sealing::AsFound);

// What an append came to.
struct Appended {
    qint64 seq = 0;       // the record's number; 0 when it was not written
    QString error;        // empty when all went well; else why the record, or what came after it
                          // (the key's step, the head), was not written
    bool suspect = false; // not written because the journal does not verify (error says why)
    bool written() const { return seq > 0; }
};
// Appends `record` with seq, prev, version (and its seal) set, under the exclusive lock, once
// the journal has been checked against its head and its key. A journal that does not hold is
// refused: nothing is written, and the error names what site verify would name first.
Appended append(const QString &dir, QJsonObject record, Sealing sealing = Sealing::AsFound);

// Makes the site's first sealing key (journal.key, where none is yet) and returns the
// verification key; nothing, with the reason, when it could not be made.
std::optional<QByteArray> startSealing(const QString &dir, QString *error);

} // namespace Journal
