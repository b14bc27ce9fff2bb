#include "upload/soundfile.h"

#include <QDir>
#include <cstdint>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <windows.h>

SoundFile::Opened SoundFile::openFile(const QString &name)
{
    const std::wstring path = QDir::toNativeSeparators(name).toStdWString();
    // A folder is never opened: without backup semantics the system would refuse it as it
    // refuses a file the user may not read.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return Opened::NotRegular;
    // Shared for reading alone while the upload runs: a file another program has open for
    // writing counts as one that cannot be opened, and none may write it meanwhile. A pipe
    // or a device is opened without waiting on it, and told by its type.
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return Opened::Missing;
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        ::CloseHandle(handle);
        return Opened::NotRegular;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(handle);
        return Opened::Missing;
    }
    if (!m_file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered,
                     QFileDevice::AutoCloseHandle)) {
        ::_close(fd);
        return Opened::Missing;
    }
    return Opened::Yes;
}
