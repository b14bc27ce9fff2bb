#include "records/files.h"

#include <QFileInfo>
#include <QRandomGenerator>

namespace Files {

using FileSystem::Kind;
using FileSystem::Mode;

namespace {

QString notRegular() { return QStringLiteral("not a regular file"); }

// The file a save replaces: the one a link names, else the name itself.
QString saveTarget(const QString &name)
{
    const QFileInfo info(name);
    return info.isSymLink() && info.exists() ? info.canonicalFilePath() : name;
}

} // namespace

QString linkRefused() { return QStringLiteral("a link, which is not followed"); }

FileSystem::File openRegular(const QString &name, Mode mode, QString *error, bool *missing,
                             bool ownerOnly)
{
    FileSystem::File file = FileSystem::open(name, mode, Links::Refuse, error, missing, ownerOnly);
    if (file.isOpen() && !file.regular()) {
        *error = notRegular();
        return FileSystem::File();
    }
    return file;
}

std::optional<QByteArray> readSmall(const QString &name, QString *error, Links links)
{
    // The type is taken from the open file, so the file cannot be swapped after the check.
    FileSystem::File file = FileSystem::open(name, Mode::Read, links, error);
    if (!file.isOpen())
        return std::nullopt;
    if (!file.regular()) {
        *error = notRegular();
        return std::nullopt;
    }
    const qint64 size = file.size();
    // One byte more than allowed is asked for, so that a file growing meanwhile is caught too.
    QByteArray data(size >= 0 && size <= SmallFileMax ? SmallFileMax + 1 : 0, Qt::Uninitialized);
    qint64 got = 0;
    while (got < data.size()) {
        const qint64 n = file.readAt(got, data.data() + got, data.size() - got, error);
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        got += n;
    }
    if (size > SmallFileMax || got > SmallFileMax) {
        *error = QStringLiteral("larger than 1 MiB, which no settings file is");
        return std::nullopt;
    }
    data.truncate(got);
    return data;
}

namespace {

// Whether what a save would replace may be replaced; `exists` tells whether there is anything.
bool replaceable(const QString &name, bool *exists, QString *error)
{
    const Kind kind = FileSystem::kindOf(name, Links::Follow, error);
    *exists = kind != Kind::Missing;
    if (kind == Kind::Missing || kind == Kind::Regular)
        return true;
    if (kind != Kind::Unknown)
        *error = notRegular();
    return false;
}

} // namespace

bool mayReplace(const QString &name, QString *error)
{
    bool exists = false;
    return replaceable(name, &exists, error);
}

namespace {

bool save(const QString &name, const QByteArray &contents, bool replace, Links links,
          QString *error)
{
    // A move replaces or makes the name itself, never what a link names; a link that stands
    // there is refused all the same, so that it is seen.
    if (links == Links::Refuse && FileSystem::kindOf(name, Links::Refuse) == Kind::Link) {
        *error = linkRefused();
        return false;
    }
    const QString target = links == Links::Follow ? saveTarget(name) : name;
    bool replacing = false;
    if (!replaceable(target, &replacing, error))
        return false;
    if (replacing && !replace) {
        *error = QStringLiteral("File exists");
        return false;
    }
    const QFileInfo info(target);

    // The new file is hidden beside the old one, on the same filesystem, so that the move
    // replaces it in one step.
    QString temporary;
    FileSystem::File file;
    for (int attempt = 0; !file.isOpen() && attempt < 100; ++attempt) {
        temporary = info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                    QLatin1Char('.') + QString::number(QRandomGenerator::global()->generate(), 36);
        file = FileSystem::open(temporary, Mode::CreateNew, Links::Refuse, error);
        if (!file.isOpen() && FileSystem::kindOf(temporary, Links::Refuse) == Kind::Missing)
            return false;
    }
    if (!file.isOpen())
        return false;

    bool ok = (!replacing || file.copyPermissions(target, error)) && file.write(contents, error) &&
              file.flush(error);
    QString why;
    if (!file.close(&why) && ok) {
        ok = false;
        *error = why;
    }
    if (ok && !FileSystem::move(temporary, info.absoluteFilePath(), replace, error))
        ok = false;
    if (!ok) {
        FileSystem::remove(temporary);
        return false;
    }
    // The move itself reaches the disk only with its folder.
    return syncFolder(info.absolutePath(), error);
}

} // namespace

bool syncFolder(const QString &folder, QString *error)
{
    return FileSystem::syncFolder(folder, error);
}

bool saveWhole(const QString &name, const QByteArray &contents, QString *error, Links links)
{
    return save(name, contents, true, links, error);
}

bool saveNew(const QString &name, const QByteArray &contents, QString *error, Links links)
{
    return save(name, contents, false, links, error);
}

bool Log::open(const QString &name, QString *error)
{
    // A FIFO with no reader fails at once.
    m_file = FileSystem::open(name, Mode::Log, Links::Follow, error);
    m_whole = 0;
    return m_file.isOpen();
}

bool Log::append(const QByteArray &row, QString *error)
{
    if (m_file.write(row, error)) {
        m_whole += row.size();
        return true;
    }
    if (m_file.regular()) {
        QString ignored;
        m_file.truncate(m_whole, &ignored);
    }
    return false;
}

bool Log::close(QString *error)
{
    if (!m_file.isOpen())
        return true;
    QString why;
    const bool synced = !m_file.regular() || m_file.flush(&why);
    if (!m_file.close(error))
        return false;
    if (!synced)
        *error = why;
    return synced;
}

} // namespace Files
