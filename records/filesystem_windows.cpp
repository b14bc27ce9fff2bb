#include "records/filesystem.h"

#include "records/files.h"

#include <QDir>
#include <utility>
#include <windows.h>

#include <sddl.h>

namespace FileSystem {

namespace {

HANDLE handleOf(qintptr handle) { return reinterpret_cast<HANDLE>(handle); }

std::wstring native(const QString &name) { return QDir::toNativeSeparators(name).toStdWString(); }

QString systemText(DWORD code)
{
    wchar_t *text = nullptr;
    const DWORD size = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&text),
        0, nullptr);
    QString result = size ? QString::fromWCharArray(text, int(size)).trimmed()
                          : QStringLiteral("system error %1").arg(code);
    ::LocalFree(text);
    return result;
}

bool fail(QString *error, DWORD code)
{
    if (error)
        *error = systemText(code);
    return false;
}

bool fail(QString *error) { return fail(error, ::GetLastError()); }

bool missingCode(DWORD code)
{
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// A symbolic link or a junction: a name that stands for another. Other reparse points (a
// cloud file's placeholder, a deduplicated file) are files in their own right.
bool nameSurrogate(HANDLE handle)
{
    FILE_ATTRIBUTE_TAG_INFO tag{};
    return ::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
           (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           IsReparseTagNameSurrogate(tag.ReparseTag);
}

Kind kindOfHandle(HANDLE handle)
{
    if (::GetFileType(handle) != FILE_TYPE_DISK)
        return Kind::Other;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info))
        return Kind::Other;
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::Folder : Kind::Regular;
}

// Opens `name` as it stands, a link not followed where `links` refuses them: a link is then
// opened itself, and told by nameSurrogate(); any other reparse point is opened through.
HANDLE openName(const QString &name, DWORD access, DWORD disposition, DWORD flags, Links links,
                SECURITY_ATTRIBUTES *security = nullptr)
{
    const std::wstring path = native(name);
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE handle =
        ::CreateFileW(path.c_str(), access, share, security, disposition,
                      flags | (links == Links::Refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
    if (handle == INVALID_HANDLE_VALUE || links == Links::Follow)
        return handle;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        !IsReparseTagNameSurrogate(tag.ReparseTag)) {
        ::CloseHandle(handle);
        handle = ::CreateFileW(path.c_str(), access, share, security, disposition, flags, nullptr);
    }
    return handle;
}

// The user the process runs as, as a SID string ("S-1-5-21-..."); empty where it cannot be
// told. Named by its SID rather than as the file's owner (OW), which a process with an
// administrator's token would hand to the group of administrators.
QString userSid()
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    char buffer[256];
    DWORD size = 0;
    QString sid;
    if (::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) {
        wchar_t *text = nullptr;
        if (::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer)->User.Sid, &text)) {
            sid = QString::fromWCharArray(text);
            ::LocalFree(text);
        }
    }
    ::CloseHandle(token);
    return sid;
}

// All of `size` bytes at the handle's position, whatever the system takes at a time.
bool writeAll(HANDLE handle, const char *data, qint64 size, QString *error)
{
    while (size > 0) {
        DWORD written = 0;
        const DWORD chunk = DWORD(qMin<qint64>(size, 1 << 30));
        if (!::WriteFile(handle, data, chunk, &written, nullptr))
            return fail(error);
        if (written == 0) {
            *error = QStringLiteral("nothing written");
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

bool seek(HANDLE handle, qint64 offset, DWORD from, QString *error)
{
    LARGE_INTEGER to{};
    to.QuadPart = offset;
    return ::SetFilePointerEx(handle, to, nullptr, from) || fail(error);
}

} // namespace

File::~File()
{
    if (m_handle != -1)
        ::CloseHandle(handleOf(m_handle));
}

qint64 File::size() const
{
    LARGE_INTEGER size{};
    return ::GetFileSizeEx(handleOf(m_handle), &size) ? qint64(size.QuadPart) : -1;
}

qint64 File::readAt(qint64 offset, char *data, qint64 size, QString *error)
{
    OVERLAPPED at{};
    at.Offset = DWORD(quint64(offset) & 0xffffffffu);
    at.OffsetHigh = DWORD(quint64(offset) >> 32);
    DWORD got = 0;
    if (::ReadFile(handleOf(m_handle), data, DWORD(qMin<qint64>(size, 1 << 30)), &got, &at))
        return got;
    const DWORD code = ::GetLastError();
    if (code == ERROR_HANDLE_EOF)
        return 0;
    fail(error, code);
    return -1;
}

bool File::write(const QByteArray &data, QString *error)
{
    // The records are appended to under their folder's exclusive lock, so that the end found
    // here is still the end when the bytes go.
    if (m_append && !seek(handleOf(m_handle), 0, FILE_END, error))
        return false;
    return writeAll(handleOf(m_handle), data.constData(), data.size(), error);
}

bool File::overwrite(const QByteArray &data, QString *error)
{
    return seek(handleOf(m_handle), 0, FILE_BEGIN, error) &&
           writeAll(handleOf(m_handle), data.constData(), data.size(), error) &&
           truncate(data.size(), error) && flush(error);
}

bool File::truncate(qint64 size, QString *error)
{
    return seek(handleOf(m_handle), size, FILE_BEGIN, error) &&
           (::SetEndOfFile(handleOf(m_handle)) || fail(error));
}

bool File::flush(QString *error) { return ::FlushFileBuffers(handleOf(m_handle)) || fail(error); }

bool File::copyPermissions(const QString &name, QString *error)
{
    // A new file takes the permissions its folder passes on, as the file it replaces in that
    // folder had them.
    Q_UNUSED(name);
    Q_UNUSED(error);
    return true;
}

bool File::close(QString *error)
{
    if (m_handle == -1)
        return true;
    return ::CloseHandle(handleOf(std::exchange(m_handle, -1))) || fail(error);
}

File open(const QString &name, Mode mode, Links links, QString *error, bool *missing,
          bool ownerOnly)
{
    if (missing)
        *missing = false;
    DWORD access = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    switch (mode) {
    case Mode::Read:
        break;
    case Mode::Update:
        access = GENERIC_READ | GENERIC_WRITE;
        break;
    case Mode::Append:
        access = GENERIC_READ | GENERIC_WRITE;
        disposition = OPEN_ALWAYS;
        break;
    case Mode::CreateNew:
        access = GENERIC_WRITE;
        disposition = CREATE_NEW;
        break;
    case Mode::Log:
        access = GENERIC_WRITE;
        disposition = OPEN_ALWAYS;
        break;
    }
    // For its owner alone: full access for the user, and for the system, and nobody else's.
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    if (ownerOnly) {
        const QString user = userSid();
        const QString descriptor = QStringLiteral("D:P(A;;FA;;;%1)(A;;FA;;;SY)").arg(user);
        if (user.isEmpty() || !::ConvertStringSecurityDescriptorToSecurityDescriptorW(
                                  reinterpret_cast<const wchar_t *>(descriptor.utf16()),
                                  SDDL_REVISION_1, &security.lpSecurityDescriptor, nullptr)) {
            fail(error);
            return File();
        }
    }
    HANDLE handle = openName(name, access, disposition, FILE_ATTRIBUTE_NORMAL, links,
                             ownerOnly ? &security : nullptr);
    const DWORD code = ::GetLastError();
    if (security.lpSecurityDescriptor)
        ::LocalFree(security.lpSecurityDescriptor);
    File file;
    if (handle == INVALID_HANDLE_VALUE) {
        if (missing)
            *missing = missingCode(code);
        const DWORD attributes = ::GetFileAttributesW(native(name).c_str());
        if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && links == Links::Refuse)
            *error = Files::linkRefused();
        else if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
                 (attributes & FILE_ATTRIBUTE_DIRECTORY))
            *error = QStringLiteral("not a regular file");
        else
            fail(error, code);
        return file;
    }
    file.m_handle = reinterpret_cast<qintptr>(handle);
    if (links == Links::Refuse && nameSurrogate(handle)) {
        *error = Files::linkRefused();
        return File();
    }
    file.m_regular = kindOfHandle(handle) == Kind::Regular;
    file.m_append = mode == Mode::Append;
    if (mode == Mode::Log && file.m_regular && !file.truncate(0, error))
        return File();
    return file;
}

Kind kindOf(const QString &name, Links links, QString *error)
{
    // No access asked for: what the name is, not its contents. FILE_FLAG_BACKUP_SEMANTICS
    // opens a folder too.
    HANDLE handle = openName(name, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, links);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        if (missingCode(code))
            return Kind::Missing;
        fail(error, code);
        return Kind::Unknown;
    }
    const Kind kind =
        links == Links::Refuse && nameSurrogate(handle) ? Kind::Link : kindOfHandle(handle);
    ::CloseHandle(handle);
    return kind;
}

bool move(const QString &from, const QString &to, bool replace, QString *error)
{
    // Without MOVEFILE_REPLACE_EXISTING the move fails where anything stands at `to`.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    return ::MoveFileExW(native(from).c_str(), native(to).c_str(), flags) || fail(error);
}

bool remove(const QString &name) { return ::DeleteFileW(native(name).c_str()); }

bool syncFolder(const QString &folder, QString *error)
{
    // Windows flushes no folder: every move above is written through, and a file's own flush
    // takes the name it was made under with it.
    Q_UNUSED(folder);
    Q_UNUSED(error);
    return true;
}

FolderLock::~FolderLock()
{
    if (m_handle != -1)
        ::CloseHandle(handleOf(m_handle));
}

bool FolderLock::lock(const QString &dir, const QString &anchor, bool exclusive, QString *error)
{
    Q_UNUSED(dir);
    // Read access is enough to lock; making the anchor takes the folder's write access alone.
    HANDLE handle =
        openName(anchor, GENERIC_READ, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, Links::Refuse);
    if (handle == INVALID_HANDLE_VALUE && !exclusive) {
        handle =
            openName(anchor, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, Links::Refuse);
        if (handle == INVALID_HANDLE_VALUE && missingCode(::GetLastError()))
            return true;
    }
    if (handle == INVALID_HANDLE_VALUE)
        return fail(error);
    m_handle = reinterpret_cast<qintptr>(handle);
    // One byte at 2^62: no read or write of the anchor ever comes near it, and Windows' locks
    // keep every handle but the holder's out of what they lock.
    OVERLAPPED at{};
    at.OffsetHigh = 0x40000000;
    return ::LockFileEx(handle, exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0, 0, 1, 0, &at) ||
           fail(error);
}

} // namespace FileSystem
