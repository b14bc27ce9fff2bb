/*
 * Implements the FileSystem calls on POSIX descriptors. Each File keeps an int descriptor in
 * m_handle. open() builds its flags from the Mode and Links, clears O_NONBLOCK once the descriptor
 * exists, and takes m_regular from fstat of that descriptor. Reads and whole-file rewrites use
 * pread and pwrite at explicit offsets; write() relies on the descriptor's own position or
 * O_APPEND. Every failure goes through fail(), which turns an errno code into the system's text.
 * FolderLock takes flock on a descriptor of the folder itself and leaves the anchor unused.
 */
#include "records/filesystem.h"

#include "records/files.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace FileSystem {

namespace {

// Puts the system's text for `code` in *error where a pointer was given, and always gives false,
// so callers can write `return ok || fail(error)`.
bool fail(QString *error, int code)
{
    if (error)
        *error = qt_error_string(code);
    return false;
}

// Reads errno at the moment of the call, so it must follow the failing call directly, before
// anything else can change errno.
bool fail(QString *error) { return fail(error, errno); }

// Names reach the system in the 8-bit file-name encoding that QFile uses.
QByteArray encoded(const QString &name) { return QFile::encodeName(name); }

// All of `size` bytes, whatever the system takes at a time. False with errno set.
bool writeAll(int fd, const char *data, qint64 size)
{
    // A short write moves `data` on by what was taken and goes round again; a write interrupted by
    // a signal (EINTR) is retried as it stands.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, std::size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that takes nothing would make the loop spin forever, so it ends as a failure
            // with errno set to EIO, giving the caller's fail() a reason to report.
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

// Closes without reporting anything; a caller that must know whether the close worked calls
// close() first.
File::~File()
{
    if (m_handle >= 0)
        ::close(int(m_handle));
}

// Asks the open descriptor rather than the name, so it reports the file this File holds even after
// the name was replaced; on a closed File fstat fails and -1 results.
qint64 File::size() const
{
    struct stat info {};
    return ::fstat(int(m_handle), &info) == 0 ? qint64(info.st_size) : -1;
}

// One pread, which may give fewer bytes than asked before the end, so callers loop on the count.
// pread leaves the descriptor's position alone, so reads do not move where write() goes next.
qint64 File::readAt(qint64 offset, char *data, qint64 size, QString *error)
{
    for (;;) {
        const ssize_t n = ::pread(int(m_handle), data, std::size_t(size), off_t(offset));
        if (n >= 0)
            return n;
        if (errno != EINTR) {
            fail(error);
            return -1;
        }
    }
}

// m_append is not consulted here: for Mode::Append the kernel places each write, and in the other
// modes the bytes go at the descriptor's current position.
bool File::write(const QByteArray &data, QString *error)
{
    // O_APPEND puts every write at the end.
    if (!writeAll(int(m_handle), data.constData(), data.size()))
        return fail(error);
    return true;
}

// Writes from offset 0, cuts the file to data.size() so that no tail of longer old contents
// survives, then fsyncs. For example, 10 bytes over a 25-byte file leave a 10-byte file.
bool File::overwrite(const QByteArray &data, QString *error)
{
    for (qsizetype done = 0; done < data.size();) {
        const ssize_t n = ::pwrite(int(m_handle), data.constData() + done,
                                   std::size_t(data.size() - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A zero count would never end the loop, and errno then says nothing, so the method
            // gives its own text.
            if (n == 0) {
                *error = QStringLiteral("nothing written");
                return false;
            }
            return fail(error);
        }
        done += n;
    }
    return truncate(data.size(), error) && flush(error);
}

bool File::truncate(qint64 size, QString *error)
{
    // `|| fail(error)` is reached only when ftruncate failed, so the reason is set only then.
    return ::ftruncate(int(m_handle), off_t(size)) == 0 || fail(error);
}

// fsync covers the file's data and metadata; its name in the folder is what syncFolder() flushes.
bool File::flush(QString *error) { return ::fsync(int(m_handle)) == 0 || fail(error); }

// stat follows links, so a link named `name` lends its target's mode. Only the permission bits
// (07777: set-user, set-group, sticky and rwx for all three) are copied, not the owner.
bool File::copyPermissions(const QString &name, QString *error)
{
    struct stat info {};
    if (::stat(encoded(name).constData(), &info) != 0)
        return fail(error);
    return ::fchmod(int(m_handle), info.st_mode & 07777) == 0 || fail(error);
}

// m_handle is reset before ::close's result is known, so a failed close still leaves the File
// closed, and a second call gives true.
bool File::close(QString *error)
{
    if (m_handle < 0)
        return true;
    return ::close(int(std::exchange(m_handle, -1))) == 0 || fail(error);
}

// Append alone asks 0644 for a file it makes, the other modes 0666, and ownerOnly 0600 in any
// mode; the process umask applies on top of each.
File open(const QString &name, Mode mode, Links links, QString *error, bool *missing,
          bool ownerOnly)
{
    if (missing)
        *missing = false;
    int flags = 0;
    mode_t permissions = 0666;
    switch (mode) {
    case Mode::Read:
        flags = O_RDONLY;
        break;
    case Mode::Update:
        flags = O_RDWR;
        break;
    case Mode::Append:
        flags = O_RDWR | O_CREAT | O_APPEND;
        permissions = 0644;
        break;
    case Mode::CreateNew:
        flags = O_WRONLY | O_CREAT | O_EXCL;
        break;
    case Mode::Log:
        flags = O_WRONLY | O_CREAT | O_TRUNC;
        break;
    }
    if (ownerOnly)
        permissions = 0600;
    // With O_NOFOLLOW, a link in the last step makes open fail with ELOOP, which is reported below
    // as Files::linkRefused() rather than in the system's words.
    if (links == Links::Refuse)
        flags |= O_NOFOLLOW;
    // O_NONBLOCK for the open alone: a FIFO with no writer is not waited on, and one with no
    // reader fails at once (ENXIO).
    File file;
    const int fd =
        ::open(encoded(name).constData(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, permissions);
    if (fd < 0) {
        // Only ENOENT counts as missing; a refused or looping name is an ordinary failure.
        if (missing)
            *missing = errno == ENOENT;
        if (errno == ELOOP && links == Links::Refuse)
            *error = Files::linkRefused();
        else
            fail(error);
        return file;
    }
    // From here on, any early return closes fd through the local File's destructor.
    file.m_handle = fd;
    struct stat info {};
    const int status = ::fcntl(fd, F_GETFL);
    // The fstat of the open descriptor, not of the name, decides m_regular. Clearing O_NONBLOCK
    // again makes later reads and writes on a FIFO or device wait as usual.
    if (::fstat(fd, &info) != 0 || status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        fail(error);
        return File();
    }
    file.m_regular = S_ISREG(info.st_mode);
    file.m_append = mode == Mode::Append;
    return file;
}

// Refuse uses lstat, so a link itself is seen and reported as Link; Follow uses stat, which never
// yields Link. Only ENOENT counts as Missing; any other failure gives Unknown with the reason.
Kind kindOf(const QString &name, Links links, QString *error)
{
    struct stat info {};
    const QByteArray path = encoded(name);
    if ((links == Links::Refuse ? ::lstat(path.constData(), &info)
                                : ::stat(path.constData(), &info)) != 0) {
        if (errno == ENOENT)
            return Kind::Missing;
        fail(error);
        return Kind::Unknown;
    }
    if (S_ISLNK(info.st_mode))
        return Kind::Link;
    if (S_ISREG(info.st_mode))
        return Kind::Regular;
    return S_ISDIR(info.st_mode) ? Kind::Folder : Kind::Other;
}

bool move(const QString &from, const QString &to, bool replace, QString *error)
{
    const QByteArray source = encoded(from);
    const QByteArray target = encoded(to);
    // rename puts the file in place in one step, over anything at `to`.
    if (replace)
        return ::rename(source.constData(), target.constData()) == 0 || fail(error);
    // link() puts the file in place only where nothing is.
    if (::link(source.constData(), target.constData()) != 0)
        return fail(error);
    ::unlink(source.constData());
    return true;
}

bool remove(const QString &name) { return ::unlink(encoded(name).constData()) == 0; }

// fsync on the folder's own descriptor is what writes its entries (names made, moved or removed)
// to the disk.
bool syncFolder(const QString &folder, QString *error)
{
    const int dir = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return fail(error);
    // EINVAL: the filesystem cannot flush a folder, and there is nothing more to do on it.
    const bool ok = ::fsync(dir) == 0 || errno == EINVAL;
    // errno is saved before ::close, which may change it, so the reason given is the one from
    // fsync.
    const int code = errno;
    ::close(dir);
    return ok || fail(error, code);
}

FolderLock::~FolderLock()
{
    if (m_handle >= 0)
        ::close(int(m_handle));
}

// The lock belongs to the folder descriptor kept in m_handle and lasts until the destructor closes
// it. flock waits until the lock is granted and is retried when a signal interrupts it; on a
// failed flock the descriptor is still closed by the destructor.
bool FolderLock::lock(const QString &dir, const QString &anchor, bool exclusive, QString *error)
{
    // Linux locks the folder itself, so the anchor plays no part here.
    Q_UNUSED(anchor);
    const int fd = ::open(encoded(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fail(error);
    m_handle = fd;
    while (::flock(fd, exclusive ? LOCK_EX : LOCK_SH) != 0) {
        if (errno != EINTR)
            return fail(error);
    }
    return true;
}

} // namespace FileSystem
