/*
 * Inspects, chooses targets for, and makes or removes the symbolic links that COM names resolve
 * through in the COM folder. audit runs each of the ComNames::Count entries through oddEntry and
 * then looks for links that lead nowhere. choose checks a device path with stat,
 * SerialDevice::describe and a probe before picking a by-id, by-path or node name for it. link and
 * unlink act on one entry and never touch an entry that is not a link. Every folder and entry path
 * comes from ComNames, so all of these follow the same folder choice.
 */
#include "serial/comlinks.h"

#include "serial/comnames.h"
#include "serial/serialchannel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// Linux: COMn is a symbolic link in the COM folder.

namespace ComLinks {

namespace {

// A mode that matches none of these tests gives Unknown.
FileKind kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return FileKind::Regular;
    if (S_ISDIR(mode))
        return FileKind::Folder;
    if (S_ISFIFO(mode))
        return FileKind::Fifo;
    if (S_ISSOCK(mode))
        return FileKind::Socket;
    if (S_ISBLK(mode))
        return FileKind::BlockDevice;
    if (S_ISCHR(mode))
        return FileKind::CharacterDevice;
    return FileKind::Unknown;
}

} // namespace

bool applies() { return true; }

std::optional<OddEntry> oddEntry(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat own {};
    // lstat looks at the entry itself rather than where it leads; any failure, most often no entry
    // at all, gives nothing.
    if (::lstat(name.constData(), &own) != 0)
        return std::nullopt;
    if (!S_ISLNK(own.st_mode))
        return OddEntry{OddEntry::Shape::NotALink, kindOf(own.st_mode)};
    struct stat target {};
    // stat follows the link. ELOOP means a cycle of links, reported as LinkLoop; other failures,
    // such as a missing target, give nothing and are left for audit to find.
    if (::stat(name.constData(), &target) != 0)
        return errno == ELOOP
                   ? std::optional(OddEntry{OddEntry::Shape::LinkLoop, FileKind::Unknown})
                   : std::nullopt;
    // A link to a character device is what a COM link should be, so it is no odd entry.
    if (S_ISCHR(target.st_mode))
        return std::nullopt;
    return OddEntry{OddEntry::Shape::LinkTo, kindOf(target.st_mode)};
}

Audit audit()
{
    Audit audit;
    audit.path = ComNames::linkFolder();
    const QFileInfo folder(audit.path);
    // exists() follows links, so a link that leads nowhere fails it but passes isSymLink(); it
    // then reaches the next test and counts as NotAFolder rather than Missing.
    if (!folder.exists() && !folder.isSymLink()) {
        audit.folder = Audit::Folder::Missing;
        return audit;
    }
    // isDir() follows links, so a link to a folder counts as Present.
    if (!folder.isDir()) {
        audit.folder = Audit::Folder::NotAFolder;
        return audit;
    }
    audit.folder = Audit::Folder::Present;
    for (int index = 0; index < ComNames::Count; ++index) {
        const QString entry = ComNames::linkPath(index);
        // oddEntry returns nothing both for a good link and for one that leads nowhere; the test
        // below tells them apart, so each entry is flagged at most once.
        if (const std::optional<OddEntry> odd = oddEntry(entry)) {
            audit.flaws << Flaw{index, entry, odd, QString()};
            continue;
        }
        const QFileInfo link(entry);
        // An entry that is not there at all gives no flaw; only a link whose target is missing is
        // recorded, with its own target.
        if (link.isSymLink() && !link.exists())
            audit.flaws << Flaw{index, entry, std::nullopt, link.symLinkTarget()};
    }
    return audit;
}

Choice choose(const QString &devicePath)
{
    Choice choice;
    struct stat info {};
    // stat follows links, so devicePath may itself be a link, such as a by-id name.
    if (::stat(QFile::encodeName(devicePath).constData(), &info) != 0) {
        choice.refusal = Choice::Refusal::NoDevice;
        return choice;
    }
    if (!S_ISCHR(info.st_mode)) {
        choice.refusal = Choice::Refusal::NotCharacterDevice;
        choice.kind = kindOf(info.st_mode);
        return choice;
    }
    const std::optional<SerialDevice> device = SerialDevice::describe(devicePath);
    if (!device) {
        choice.refusal = Choice::Refusal::NoDevice;
        return choice;
    }
    // Only NotSerial refuses here; a probe that fails for another reason, such as Permission or
    // Busy, still lets a target be chosen.
    if (SerialChannel::probeReason(device->node).failure == Line::OpenFailure::NotSerial) {
        choice.refusal = Choice::Refusal::NotSerial;
        return choice;
    }
    const QList<SerialDevice> present = SerialDevice::present();
    Target target;
    target.device = *device;
    target.twin = device->serialTwin(present);
    // by-id is taken only when serialUnique holds over the present devices and a by-id path is
    // known; otherwise by-path, and last the node. The twin is recorded whichever basis is chosen.
    if (device->serialUnique(present) && !device->byId.isEmpty()) {
        target.basis = Target::Basis::ById;
        target.path = device->byId;
    } else if (!device->byPath.isEmpty()) {
        target.basis = Target::Basis::ByPath;
        target.path = device->byPath;
    } else {
        target.basis = Target::Basis::Node;
        target.path = device->node;
    }
    choice.target = target;
    return choice;
}

Change link(int index, const QString &target)
{
    Change change;
    change.folder = ComNames::linkFolder();
    change.name = ComNames::linkPath(index);
    const QFileInfo existing(change.name);
    // exists() follows links, so only a non-link entry is refused; any link, even one that leads
    // nowhere, may be replaced.
    if (existing.exists() && !existing.isSymLink()) {
        change.refusal = Change::Refusal::NotALink;
        return change;
    }
    // QDir::mkpath also returns true when the folder is already there.
    if (!QDir().mkpath(change.folder)) {
        change.refusal = Change::Refusal::NoFolder;
        return change;
    }
    // For index 0 and pid 1234 the name is "<folder>/.COM1.1234". It lives in the same folder so
    // the rename stays within one file system, and it is unlinked first to clear a leftover from
    // an earlier process with the same pid.
    const QByteArray temporary = QFile::encodeName(
        change.folder + QStringLiteral("/.%1.%2").arg(ComNames::name(index)).arg(::getpid()));
    ::unlink(temporary.constData());
    if (::symlink(QFile::encodeName(target).constData(), temporary.constData()) != 0 ||
        ::rename(temporary.constData(), QFile::encodeName(change.name).constData()) != 0) {
        // errno is read before the cleanup unlink can overwrite it, so it comes from whichever of
        // symlink or rename failed.
        change.error = QString::fromLocal8Bit(std::strerror(errno));
        ::unlink(temporary.constData());
        change.refusal = Change::Refusal::Failed;
    }
    return change;
}

Change unlink(int index)
{
    Change change;
    change.folder = ComNames::linkFolder();
    change.name = ComNames::linkPath(index);
    const QFileInfo existing(change.name);
    // isSymLink() is true for a link that leads nowhere too, so such a link can be removed;
    // QFile::remove removes the link and not its target.
    if (!existing.isSymLink())
        change.refusal = existing.exists() ? Change::Refusal::NotALink : Change::Refusal::NoLink;
    else if (!QFile::remove(change.name))
        change.refusal = Change::Refusal::Failed;
    return change;
}

} // namespace ComLinks
