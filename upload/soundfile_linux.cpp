#include "upload/soundfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

SoundFile::Opened SoundFile::openFile(const QString &name)
{
    // O_NONBLOCK: opening a pipe must not wait for a writer. The type is taken from the
    // descriptor itself, so the file cannot be swapped between the check and the read.
    const int fd = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return Opened::Missing;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Opened::NotRegular;
    }
    // Held exclusively while the upload runs: a file another program has locked counts as
    // one that cannot be opened.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        !m_file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered,
                     QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Opened::Missing;
    }
    return Opened::Yes;
}
