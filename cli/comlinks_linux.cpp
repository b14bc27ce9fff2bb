/*
 * Makes and removes the COM folder's links on Linux, each named after a COM name and leading to a
 * serial device, and describes entries in that folder that lead to no character device. link
 * checks the COM name and the device, chooses the steadiest name the system gives the device,
 * warns when that name may not hold, and puts the new link in place under a temporary name that is
 * then renamed over the old one. unlink removes a COM name's entry only when it is a link.
 * oddComEntry and kindOf describe by mode what an entry or its target is.
 */
#include "cli/output.h"
#include "cli/port.h"
#include "cli/portcommands.h"
#include "records/status.h"
#include "serial/comnames.h"
#include "serial/serialchannel.h"
#include "serial/serialdevice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// Linux: the COM folder's links, which name the devices COM names reach.

namespace Commands {

namespace {

// What a file is, by its type: "a regular file", "a folder"...
QString kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return QStringLiteral("a regular file");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device");
    if (S_ISCHR(mode))
        return QStringLiteral("a character device");
    // Reached by a mode that none of the six tests matches; a link's own mode never comes here,
    // since oddComEntry tests for a link before it calls this.
    return QStringLiteral("a file of an unknown kind");
}

} // namespace

// Nothing to report when the entry is gone, when its link ends at a character device, or when the
// target cannot be read for any reason but a loop (a dangling link, for one). Otherwise the text
// says what is there: a plain file gives "a regular file, not a link", and a link to a disk gives
// "a link to a block device".
std::optional<QString> oddComEntry(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat own {};
    // lstat looks at the entry itself, so a link is seen as a link and not as what it leads to.
    if (::lstat(name.constData(), &own) != 0)
        return std::nullopt;
    if (!S_ISLNK(own.st_mode))
        return kindOf(own.st_mode) + QStringLiteral(", not a link");
    struct stat target {};
    // stat follows the whole chain of links; ELOOP means the chain never ends.
    if (::stat(name.constData(), &target) != 0)
        return errno == ELOOP ? std::optional<QString>(QStringLiteral("a link loop"))
                              : std::nullopt;
    if (S_ISCHR(target.st_mode))
        return std::nullopt;
    return QStringLiteral("a link to ") + kindOf(target.st_mode);
}

int link(const Output &out, const QString &com, const QString &devicePath)
{
    const std::optional<int> index = comIndex(com);
    if (!index)
        return out.refuse(QStringLiteral("'%1' is no COM name: give COM1 to COM40").arg(com));
    // Only a serial device is linked: the link is what the tool opens as the unit's port.
    struct stat info {};
    // stat follows links, so a device given by its by-id or by-path name is judged by the node it
    // leads to.
    if (::stat(QFile::encodeName(devicePath).constData(), &info) != 0)
        return out.refuse(QStringLiteral("no device at ") + devicePath);
    if (!S_ISCHR(info.st_mode))
        return out.refuse(devicePath + QStringLiteral(" is ") + kindOf(info.st_mode) +
                          QStringLiteral(", no serial device"));
    const std::optional<SerialDevice> device = SerialDevice::describe(devicePath);
    if (!device)
        return out.refuse(QStringLiteral("no device at ") + devicePath);
    // Only a NotSerial probe refuses. Other failures, such as a busy port, still let the link be
    // made.
    if (SerialChannel::probeReason(device->node).failure == Line::OpenFailure::NotSerial)
        return out.refuse(devicePath + QStringLiteral(": ") +
                          openFailureText(Line::OpenFailure::NotSerial));
    const QList<SerialDevice> present = SerialDevice::present();
    // Two adapters that share a serial only draw a warning; the link is still made.
    if (const std::optional<SerialDevice> twin = device->serialTwin(present))
        out.note(QStringLiteral("warning: %1 and %2 both report USB %3 serial %4: their by-id "
                                "names cannot tell them apart")
                     .arg(device->node, twin->node, device->vidPid(), device->serial));
    // The most stable name first: the chip's own serial goes wherever the adapter is plugged
    // in; the socket holds only while it stays in that socket; the node only until the next
    // plug-in.
    QString target;
    // by-id is used only when no other present adapter reports the same serial; otherwise that
    // name could lead to either of them.
    if (device->serialUnique(present) && !device->byId.isEmpty()) {
        target = device->byId;
    } else if (!device->byPath.isEmpty()) {
        target = device->byPath;
        const QString why = device->serial.isEmpty()
                                ? QStringLiteral("reports no serial")
                                : QStringLiteral("reports serial %1, which other adapters share")
                                      .arg(device->serial);
        out.note(QStringLiteral("warning: the adapter %1, so %2 is now tied to the USB socket it "
                                "is plugged into (%3); plugged into another socket it is not found")
                     .arg(why, ComNames::name(*index),
                          device->usbPort.isEmpty() ? device->byPath : device->usbPort));
    } else {
        target = device->node;
        out.note(QStringLiteral("warning: %1 has no stable name, so %2 points at the node "
                                "itself, which may name another device after the next plug-in")
                     .arg(device->node, ComNames::name(*index)));
    }

    const QString folder = ComNames::linkFolder();
    const QString name = folder + QLatin1Char('/') + ComNames::name(*index);
    const QFileInfo existing(name);
    // A real file or folder with the COM name is never replaced. A dangling link does not count as
    // existing, so it is replaced like any other link.
    if (existing.exists() && !existing.isSymLink())
        return out.refuse(QStringLiteral("%1 is no link; it is left as it is").arg(name));
    if (!QDir().mkpath(folder))
        return out.refuse(QStringLiteral("cannot make the COM folder %1").arg(folder));
    // A new link under a temporary name renamed over the old one: the name never goes missing.
    const QByteArray temporary = QFile::encodeName(
        folder + QStringLiteral("/.%1.%2").arg(ComNames::name(*index)).arg(::getpid()));
    ::unlink(temporary.constData());
    // rename replaces an existing link in one step. symlink does not check the target, which was
    // already checked above.
    if (::symlink(QFile::encodeName(target).constData(), temporary.constData()) != 0 ||
        ::rename(temporary.constData(), QFile::encodeName(name).constData()) != 0) {
        // errno is read before the cleanup unlink, which could change it.
        const QString error = QString::fromLocal8Bit(std::strerror(errno));
        ::unlink(temporary.constData());
        return out.refuse(QStringLiteral("cannot make the link %1: %2").arg(name, error));
    }
    out.result(QStringLiteral("%1 -> %2").arg(ComNames::name(*index), target));
    return Status::Done;
}

int unlink(const Output &out, const QString &com)
{
    const std::optional<int> index = comIndex(com);
    if (!index)
        return out.refuse(QStringLiteral("'%1' is no COM name: give COM1 to COM40").arg(com));
    const QString name = ComNames::linkFolder() + QLatin1Char('/') + ComNames::name(*index);
    const QFileInfo existing(name);
    // isSymLink holds for a dangling link too, so a link whose device is gone can still be
    // removed; QFile::remove removes the link and not its target.
    if (!existing.isSymLink())
        return out.refuse(existing.exists()
                              ? QStringLiteral("%1 is no link; it is left as it is").arg(name)
                              : QStringLiteral("there is no link %1").arg(name));
    if (!QFile::remove(name))
        return out.refuse(QStringLiteral("cannot remove %1").arg(name));
    out.result(QStringLiteral("%1 removed").arg(ComNames::name(*index)));
    return Status::Done;
}

} // namespace Commands
