/*
 * Keeps a hash-chained journal of JSON records in a site folder. journal.jsonl holds one compact
 * record per line, each with its seq and, as prev, the sha256 of the line before. journal.head
 * holds the record count and the last line's hash, and journal.key, where sealing is used, holds
 * the key that seals the next record. check() and append() take the folder's flock, read all three
 * files through readStored(), and run analyse() over them. append() writes the line, then the
 * stepped key, then the head, so an interruption leaves a state analyse() knows as one step
 * behind.
 */
#include "records/journal.h"

#include "records/files.h"
#include "records/sealkey.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QScopeGuard>
#include <QSet>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Journal {

namespace {

// The prev of record 1 and the lastHash of an empty journal; it is 64 characters long, the length
// of a hex SHA-256, so the head and prev checks treat it like any hash.
const QByteArray Genesis(64, '0');
// A sealed line ends with its seal: ,"mac":"<64 hex digits>"}
const QByteArray SealStart(",\"mac\":\"");
// The seal's fixed tail: the 8 characters of SealStart, 64 hex digits, then the closing quote and
// brace, 74 in all.
constexpr qsizetype SealTail = 8 + 64 + 2;

QString journalFile(const QString &dir) { return dir + QStringLiteral("/journal.jsonl"); }
QString headFile(const QString &dir) { return dir + QStringLiteral("/journal.head"); }
QString keyFile(const QString &dir) { return dir + QStringLiteral("/journal.key"); }

// Lower-case hex of 64 characters, the form in which prev, lastHash and the head's sha256 are
// compared.
QByteArray sha256(const QByteArray &line)
{
    return QCryptographicHash::hash(line, QCryptographicHash::Sha256).toHex();
}

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// The site folder's lock, held until it goes out of scope: shared to read, exclusive to append.
class FolderLock {
public:
    FolderLock() = default;
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Takes flock on a descriptor of the folder itself; it waits until granted and is retried on
    // EINTR. The descriptor stays in m_fd until the destructor, so the lock lasts as long as this
    // object, and a descriptor whose flock failed is closed there too.
    bool lock(const QString &dir, bool exclusive, QString *error)
    {
        m_fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd < 0) {
            *error = systemError();
            return false;
        }
        while (::flock(m_fd, exclusive ? LOCK_EX : LOCK_SH) != 0) {
            if (errno != EINTR) {
                *error = systemError();
                return false;
            }
        }
        return true;
    }

private:
    int m_fd = -1;
};

// The whole file through an open descriptor, from its start.
std::optional<QByteArray> readAll(int fd, QString *error)
{
    QByteArray content;
    char buffer[65536];
    // pread from offset 0, 64 KiB at a time, until a read gives 0, so the descriptor's position
    // and O_APPEND play no part; an EINTR is retried at the same offset.
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *error = systemError();
            return std::nullopt;
        }
        if (n == 0)
            return content;
        content.append(buffer, n);
        at += n;
    }
}

// Replaces a file's whole contents: pwrite from offset 0, ftruncate to the text's length so that
// no longer old text remains, then fsync. It is used on journal.key, which is opened without
// O_APPEND.
bool writeAt(int fd, const QByteArray &text, QString *error)
{
    for (qsizetype done = 0; done < text.size();) {
        const ssize_t n = ::pwrite(fd, text.constData() + done, size_t(text.size() - done), done);
        if (n < 0 && errno == EINTR)
            continue;
        // A zero count would never end the loop, so it stops with its own text.
        if (n <= 0) {
            *error = n == 0 ? QStringLiteral("nothing written") : systemError();
            return false;
        }
        done += n;
    }
    if (::ftruncate(fd, text.size()) != 0 || ::fsync(fd) != 0) {
        *error = systemError();
        return false;
    }
    return true;
}

// The line as it was sealed, and its seal; nothing for a line without one.
std::optional<std::pair<QByteArray, QByteArray>> splitSeal(const QByteArray &line)
{
    // For a line `{"a":1` followed by the 74-character tail, 80 bytes in all, it gives `{"a":1}`,
    // the text that was sealed, and the 64 digits that start 14 bytes in. The line must be longer
    // than 74, so that something stands before the seal.
    if (line.size() <= SealTail || !line.endsWith("\"}") ||
        line.mid(line.size() - SealTail, SealStart.size()) != SealStart)
        return std::nullopt;
    return std::pair{line.left(line.size() - SealTail) + '}',
                     line.mid(line.size() - SealTail + SealStart.size(), 64)};
}

// present is false when no head file exists; valid only when records is at least 0 and last is 64
// characters long.
struct Head {
    bool present = false;
    bool valid = false;
    qint64 records = 0;
    QByteArray last;
};

struct Key {
    bool present = false;
    bool valid = false;
    SealKey::Stored stored;
};

// lstat, so a link at the name counts as there and is then refused by readSmall's Links::Refuse,
// not taken for a missing head.
bool exists(const QString &name)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(name).constData(), &info) == 0;
}

// A missing head is no error: it comes back with present false. A head that is not a JSON object,
// or that lacks its fields, comes back present but not valid; records then falls to -1 through
// toInteger's default.
std::optional<Head> readHead(const QString &dir, QString *error)
{
    Head head;
    if (!exists(headFile(dir)))
        return head;
    QString why;
    const std::optional<QByteArray> text =
        Files::readSmall(headFile(dir), &why, Files::Links::Refuse);
    if (!text) {
        *error = QStringLiteral("%1: %2").arg(headFile(dir), why);
        return std::nullopt;
    }
    const QJsonObject json = QJsonDocument::fromJson(*text).object();
    head.present = true;
    head.records = json.value(QStringLiteral("records")).toInteger(-1);
    head.last = json.value(QStringLiteral("sha256")).toString().toLatin1();
    head.valid = head.records >= 0 && head.last.size() == 64;
    return head;
}

// The key file, opened with `flags` into *fd (which the caller closes) where it is there.
std::optional<Key> readKey(const QString &dir, int flags, int *fd, QString *error)
{
    Key key;
    QString why;
    bool missing = false;
    *fd = Files::openRegular(keyFile(dir), flags, &why, &missing);
    if (*fd < 0) {
        if (missing)
            return key;
        *error = QStringLiteral("%1: %2").arg(keyFile(dir), why);
        return std::nullopt;
    }
    const std::optional<QByteArray> text = readAll(*fd, &why);
    if (!text) {
        *error = QStringLiteral("%1: %2").arg(keyFile(dir), why);
        return std::nullopt;
    }
    key.present = true;
    // A key file that does not parse comes back present but not valid, which analyse() reports as
    // a problem.
    if (const std::optional<SealKey::Stored> stored = SealKey::parseFile(*text)) {
        key.valid = true;
        key.stored = *stored;
    }
    return key;
}

// Splitting "a\nb\n" gives a, b and an empty last part, which is dropped. A journal without a
// final newline keeps its last part as a line, and empty content gives no lines.
QList<QByteArray> linesOf(const QByteArray &content)
{
    QList<QByteArray> lines = content.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString intentText(const QJsonObject &record, qint64 line)
{
    const QString port =
        record.value(QStringLiteral("port")).toObject().value(QStringLiteral("name")).toString();
    const QJsonValue address =
        record.value(QStringLiteral("unit")).toObject().value(QStringLiteral("network_address"));
    QString what = QStringLiteral("line ") + QString::number(line) + QStringLiteral(": ") +
                   record.value(QStringLiteral("operation")).toString() + QStringLiteral(" on ") +
                   port;
    if (!address.isUndefined())
        what += QStringLiteral(", unit at address ") + QString::number(address.toInt());
    return what + QStringLiteral(": interrupted: outcome unknown");
}

// Everything the journal, its head and its key tell, as check() and append() see them.
struct Analysis {
    QList<Problem> problems;
    QList<Problem> interrupted;
    QList<Problem> notes;
    QList<QJsonObject> records;
    // lastSeq is the seq of the last record accepted into the chain. lastHash is the hash of the
    // last line passed, whether a whole record or not, and Genesis when there are none. lastLine
    // holds accepted records only.
    qint64 lastSeq = 0;
    QByteArray lastHash = Genesis;
    QByteArray lastLine;
    // Set once sealing is required, once any line carries a seal, or once a key file exists; a
    // sealed journal whose key file is gone is then reported.
    bool sealed = false;
};

// Walks the lines once, in order. Each line is judged against the chain so far: its seq against
// lastSeq, its prev against lastHash, and, given a verification key, its seal against the key for
// its seq. Afterwards it reports intents with no outcome, then compares the head and the key with
// where the chain ended. Problems name the line to blame, with count + 1 for the files beside the
// journal.
Analysis analyse(const QByteArray &content, const Head &head, const Key &key,
                 const QByteArray &verificationKey, Sealing sealing)
{
    Analysis a;
    a.sealed = sealing == Sealing::Required;
    const QList<QByteArray> lines = linesOf(content);
    const qint64 count = lines.size();
    QHash<qint64, qint64> openIntents; // seq -> line
    QList<qint64> intentOrder;
    QHash<qint64, QJsonObject> intentRecords;
    // sealKey is the key for record sealKeySeq. It is kept across lines, so each record steps it
    // on from where the one before left it rather than from record 1.
    QByteArray sealKey = SealKey::forRecord(verificationKey, 1);
    qint64 sealKeySeq = 1;
    QByteArray lastBeforeHash = Genesis; // the hash before the last line, for an unfinished head
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const qint64 line = i + 1;
        lastBeforeHash = a.lastHash;
        QJsonParseError parse{};
        const QJsonObject record = QJsonDocument::fromJson(lines[i], &parse).object();
        const std::optional<std::pair<QByteArray, QByteArray>> sealed = splitSeal(lines[i]);
        a.sealed = a.sealed || sealed.has_value();
        // A line that is not a JSON object still takes a place in the chain: lastSeq moves on by
        // one and its hash becomes lastHash, so the next record's seq and prev are judged as if it
        // were whole.
        if (parse.error != QJsonParseError::NoError || record.isEmpty()) {
            a.problems << Problem{line, QStringLiteral("line %1 is no whole record").arg(line)};
            a.lastHash = sha256(lines[i]);
            ++a.lastSeq;
            continue;
        }
        a.records << record;
        const qint64 seq = record.value(QStringLiteral("seq")).toInteger();
        const QByteArray prev = record.value(QStringLiteral("prev")).toString().toLatin1();
        if (seq <= a.lastSeq) {
            // Its number was taken already: it was put in after the fact. The chain goes on
            // from the record before it.
            a.problems << Problem{line, QStringLiteral("line %1 was inserted").arg(line)};
            continue;
        }
        // For example, with lastSeq 3, seq 5 reports record 4 removed and seq 7 reports records
        // 4-6. prev is not checked then, since the record it would name is gone.
        if (seq > a.lastSeq + 1) {
            a.problems << Problem{line,
                                  seq == a.lastSeq + 2
                                      ? QStringLiteral("record %1 was removed before line %2")
                                            .arg(a.lastSeq + 1)
                                            .arg(line)
                                      : QStringLiteral("records %1-%2 were removed before line %3")
                                            .arg(a.lastSeq + 1)
                                            .arg(seq - 1)
                                            .arg(line)};
        } else if (prev != a.lastHash) {
            // The break is laid on the line before, whose hash no longer matches the prev this
            // record holds.
            a.problems << Problem{line - 1, QStringLiteral("line %1 was changed").arg(line - 1)};
        }
        if (!verificationKey.isEmpty()) {
            // Keys only step forward, so a seq below the one reached starts again from record 1.
            if (seq < sealKeySeq) {
                sealKey = SealKey::forRecord(verificationKey, 1);
                sealKeySeq = 1;
            }
            // For example, seq 4 reached from sealKeySeq 1 steps the key three times, to record
            // 4's key.
            for (; sealKeySeq < seq; ++sealKeySeq)
                sealKey = SealKey::step(sealKey);
            if (!sealed)
                a.problems << Problem{line, QStringLiteral("line %1 has no seal").arg(line)};
            else if (SealKey::seal(sealKey, sealed->first) != sealed->second)
                a.problems << Problem{
                    line, QStringLiteral("line %1's seal does not check out: the record was "
                                         "changed after it was sealed")
                              .arg(line)};
        }
        const QString phase = record.value(QStringLiteral("phase")).toString();
        // An intent stays open until an outcome line names its seq in its intent field;
        // intentOrder keeps the open ones in journal order for the report.
        if (phase == QLatin1String("intent")) {
            openIntents.insert(seq, line);
            intentOrder << seq;
            intentRecords.insert(seq, record);
        } else if (phase == QLatin1String("outcome")) {
            openIntents.remove(record.value(QStringLiteral("intent")).toInteger());
        }
        a.lastSeq = seq;
        a.lastHash = sha256(lines[i]);
        a.lastLine = lines[i];
    }
    // The last line has still been analysed above; this only notes that its newline never reached
    // the file.
    if (!content.isEmpty() && !content.endsWith('\n'))
        a.problems << Problem{count, QStringLiteral("line %1 is cut short: its line end is "
                                                    "missing")
                                         .arg(count)};
    for (const qint64 seq : intentOrder) {
        if (openIntents.contains(seq))
            a.interrupted << Problem{openIntents.value(seq),
                                     intentText(intentRecords.value(seq), openIntents.value(seq))};
    }

    // The head: where the journal ended when it was last appended to. One record behind is an
    // append that ended before its head was written.
    if (!head.present) {
        // With no head and no lines there is nothing to miss, so an empty or new journal passes.
        if (count > 0)
            a.problems << Problem{count + 1,
                                  QStringLiteral("journal.head is missing, yet the journal holds "
                                                 "%1 records: whether records were cut off the "
                                                 "end cannot be told")
                                      .arg(count)};
    } else if (!head.valid) {
        a.problems << Problem{count + 1, QStringLiteral("journal.head is no journal head")};
    } else if (head.records > a.lastSeq) {
        a.problems << Problem{
            count + 1, head.records == a.lastSeq + 1
                           ? QStringLiteral("record %1, the last, was removed").arg(head.records)
                           : QStringLiteral("records %1-%2, the last, were removed")
                                 .arg(a.lastSeq + 1)
                                 .arg(head.records)};
    } else if (head.records == a.lastSeq) {
        // With no lines there is no last hash to compare.
        if (head.last != a.lastHash && count > 0)
            a.problems << Problem{count, QStringLiteral("line %1 was changed").arg(count)};
    } else if (head.records == a.lastSeq - 1) {
        // Head one behind: an append wrote its line but not the head, so the head must match the
        // line before the last, which is why lastBeforeHash was kept.
        if (head.last != lastBeforeHash && count > 1)
            a.problems << Problem{count - 1, QStringLiteral("line %1 was changed").arg(count - 1)};
    } else {
        // The head is two or more records behind the journal.
        a.problems << Problem{count + 1, QStringLiteral("journal.head stands at record %1, the "
                                                        "journal at record %2")
                                             .arg(head.records)
                                             .arg(a.lastSeq)};
    }

    // The sealing key must stand where the records end: at the next record, or at the last
    // one when an append ended before the key moved on.
    a.sealed = a.sealed || key.present;
    if (key.present && !key.valid) {
        a.problems << Problem{count + 1, QStringLiteral("journal.key is no sealing key")};
    } else if (key.present) {
        const qint64 at = key.stored.seq;
        // For example, a journal ending at record 5 accepts a key for record 6, already moved on,
        // or for record 5, where an append ended before the key stepped.
        if (at != a.lastSeq + 1 && at != a.lastSeq)
            a.problems << Problem{count + 1,
                                  QStringLiteral("journal.key seals record %1 next, but the "
                                                 "journal ends at record %2: the key was "
                                                 "restored from an older copy, or records were "
                                                 "removed")
                                      .arg(at)
                                      .arg(a.lastSeq)};
        else if (!verificationKey.isEmpty() &&
                 SealKey::forRecord(verificationKey, at) != key.stored.key)
            a.problems << Problem{count + 1,
                                  QStringLiteral("journal.key is not the key the verification "
                                                 "key leads to for record %1")
                                      .arg(at)};
        if (at == a.lastSeq && a.problems.isEmpty())
            // An append ended between its record and its key's step; the next append moves the
            // key on. Till then whoever holds the site could rewrite the last record.
            a.notes << Problem{count, QStringLiteral("journal.key has not moved on past record "
                                                     "%1, which it sealed: the last append ended "
                                                     "early, or the key was restored from a copy "
                                                     "made just before it")
                                          .arg(at)};
    } else if (a.sealed) {
        a.problems << Problem{count + 1,
                              QStringLiteral("journal.key, the sealing key, is missing")};
    }
    return a;
}

// What the site holds of its journal, read under the caller's lock: the journal's text (read
// through fd; -1 where there is none yet), its head, and its key, through a descriptor opened
// with keyFlags that the caller closes (*keyFd, -1 when none was opened).
struct Stored {
    QByteArray content;
    Head head;
    Key key;
};
// Reads the journal, then the head, then the key; the first failure stops it with an error naming
// the file. *keyFd is set as soon as the key opens, even if the read after it fails, so the caller
// closes it in every case.
std::optional<Stored> readStored(const QString &dir, int fd, int keyFlags, int *keyFd,
                                 QString *error)
{
    Stored stored;
    if (fd >= 0) {
        QString why;
        const std::optional<QByteArray> content = readAll(fd, &why);
        if (!content) {
            *error = QStringLiteral("%1: %2").arg(journalFile(dir), why);
            return std::nullopt;
        }
        stored.content = *content;
    }
    std::optional<Head> head = readHead(dir, error);
    if (!head)
        return std::nullopt;
    std::optional<Key> key = readKey(dir, keyFlags, keyFd, error);
    if (!key)
        return std::nullopt;
    stored.head = *head;
    stored.key = *key;
    return stored;
}

} // namespace

Check check(const QString &dir, const QByteArray &verificationKey, Sealing sealing)
{
    Check result;
    FolderLock lock;
    // A shared lock, so that checks may run side by side but never while an append holds the
    // exclusive one; it is held until the function returns.
    if (!lock.lock(dir, false, &result.error))
        return result;
    QString why;
    bool missing = false;
    const int fd = Files::openRegular(journalFile(dir), O_RDONLY, &why, &missing);
    // A missing journal is no error: fd stays -1, readStored skips the read, and analysis runs
    // over empty content.
    if (fd < 0 && !missing) {
        result.error = QStringLiteral("%1: %2").arg(journalFile(dir), why);
        return result;
    }
    int keyFd = -1;
    const std::optional<Stored> stored = readStored(dir, fd, O_RDONLY, &keyFd, &result.error);
    // Both descriptors are closed here, whether readStored succeeded or not.
    for (const int open : {fd, keyFd}) {
        if (open >= 0)
            ::close(open);
    }
    if (!stored)
        return result;

    Analysis a = analyse(stored->content, stored->head, stored->key, verificationKey, sealing);
    result.readable = true;
    result.problems = a.problems;
    result.interrupted = a.interrupted;
    result.notes = a.notes;
    result.records = a.records;
    // Counts every line, broken ones included, not just the whole records.
    result.count = linesOf(stored->content).size();
    result.lastHash = a.lastHash;
    result.sealed = a.sealed;
    result.sealsChecked = !verificationKey.isEmpty();
    return result;
}

Appended append(const QString &dir, QJsonObject record, Sealing sealing)
{
    Appended result;
    FolderLock lock;
    // Exclusive, so that no other append or check runs between reading the chain and writing the
    // next line.
    if (!lock.lock(dir, true, &result.error))
        return result;
    QString why;
    // Made where it is missing; O_APPEND puts each write at the file's end.
    const int fd = Files::openRegular(journalFile(dir), O_RDWR | O_CREAT | O_APPEND, &why);
    if (fd < 0) {
        result.error = QStringLiteral("%1: %2").arg(journalFile(dir), why);
        return result;
    }
    const auto closer = qScopeGuard([fd] { ::close(fd); });
    int keyFd = -1;
    const std::optional<Stored> stored = readStored(dir, fd, O_RDWR, &keyFd, &result.error);
    // keyFd is captured after readStored has set it, so the guard closes whatever was opened.
    const auto keyCloser = qScopeGuard([keyFd] {
        if (keyFd >= 0)
            ::close(keyFd);
    });
    if (!stored)
        return result;
    const Key &key = stored->key;
    const QByteArray &content = stored->content;

    // No verification key is given, so seals are not checked here, only the chain, the head and
    // the key's position. Any problem refuses the append and marks the result suspect.
    const Analysis a = analyse(content, stored->head, key, {}, sealing);
    if (!a.problems.isEmpty()) {
        result.error = a.problems.first().what;
        result.suspect = true;
        return result;
    }
    SealKey::Stored current = key.stored;
    if (key.present && current.seq == a.lastSeq) {
        // The last append ended before its key moved on: that key sealed the last record, and
        // moves on now, once the seal shows it.
        const auto sealed = splitSeal(a.lastLine);
        // The key is stepped only once it is shown to have sealed the last line; a key that did
        // not is not moved on.
        if (!sealed || SealKey::seal(current.key, sealed->first) != sealed->second) {
            result.error = QStringLiteral("journal.key does not seal the journal's last record");
            result.suspect = true;
            return result;
        }
        // After this step, current is the key for a.lastSeq + 1, the record about to be written.
        current = {current.seq + 1, SealKey::step(current.key)};
        if (!writeAt(keyFd, SealKey::fileText(current), &why)) {
            result.error = QStringLiteral("journal.key: ") + why;
            return result;
        }
    }

    const qint64 seq = a.lastSeq + 1;
    // A mac supplied by the caller would be taken for a seal, so it is dropped. version, seq and
    // prev are set here, over any values the caller gave.
    record.remove(QStringLiteral("mac"));
    record.insert(QStringLiteral("version"), Version);
    record.insert(QStringLiteral("seq"), seq);
    record.insert(QStringLiteral("prev"), QString::fromLatin1(a.lastHash));
    QByteArray line = QJsonDocument(record).toJson(QJsonDocument::Compact);
    // The seal covers the compact JSON without a mac; dropping its closing brace and adding the
    // tail gives the form that splitSeal takes apart again.
    if (key.present)
        line = line.chopped(1) + SealStart + SealKey::seal(current.key, line) + "\"}";
    // The journal's end before this line, so that a write that fails part-way can be cut back to
    // it.
    const off_t before = ::lseek(fd, 0, SEEK_END);
    const QByteArray whole = line + '\n';
    if (!Files::writeAll(fd, whole.constData(), whole.size()) || ::fsync(fd) != 0) {
        result.error = QStringLiteral("%1: %2").arg(journalFile(dir), systemError());
        // A part-written record is cut off again, so the journal ends with its last whole one.
        if (before >= 0)
            (void)::ftruncate(fd, before);
        return result;
    }
    // seq is reported from here on, even if the key or head steps below fail, since the line is
    // already in the journal.
    result.seq = seq;
    // The key that sealed it is overwritten where it stood; then the head. An end between the
    // steps leaves what check() takes as an append that did not finish.
    if (key.present &&
        !writeAt(keyFd, SealKey::fileText({seq + 1, SealKey::step(current.key)}), &why)) {
        result.error = QStringLiteral("the sealing key journal.key was not moved on: ") + why;
        return result;
    }
    // The head's hash is of the line without its newline, as analyse() hashes lines, and of the
    // sealed form where a key is present.
    const QJsonObject newHead{{QStringLiteral("records"), seq},
                              {QStringLiteral("sha256"), QString::fromLatin1(sha256(line))}};
    if (!Files::saveWhole(headFile(dir), QJsonDocument(newHead).toJson(QJsonDocument::Compact),
                          &why, Files::Links::Refuse))
        result.error = QStringLiteral("journal.head was not brought up to it: ") + why;
    return result;
}

// O_EXCL makes it fail where any file by that name exists already, so an existing key is never
// overwritten.
std::optional<QByteArray> startSealing(const QString &dir, QString *error)
{
    const QByteArray first = SealKey::first();
    QString why;
    // Made whole, for its owner alone, where no file is yet.
    const int fd =
        Files::openRegular(keyFile(dir), O_WRONLY | O_CREAT | O_EXCL, &why, nullptr, 0600);
    if (fd < 0) {
        *error = QStringLiteral("%1: %2").arg(keyFile(dir), why);
        return std::nullopt;
    }
    // The site keeps the key for record 1, never the verification key it grows from.
    const bool written = writeAt(fd, SealKey::fileText({1, SealKey::forRecord(first, 1)}), &why);
    ::close(fd);
    // Where the key was not written whole, or its name did not reach the disk, the file is
    // removed, so that no partial key is left to be read as the sealing key.
    if (!written || !Files::syncFolder(dir, &why)) {
        ::unlink(QFile::encodeName(keyFile(dir)).constData());
        *error = QStringLiteral("%1: %2").arg(keyFile(dir), why);
        return std::nullopt;
    }
    // The verification key goes back to the caller alone; the site's file holds only record 1's
    // key.
    return first;
}

} // namespace Journal
