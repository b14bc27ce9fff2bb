/*
 * Writes each buffer to a C stream and flushes it at once, so a failure is known at that write;
 * results are errno values, 0 for success and EIO where none is set. A stream closed at the start
 * refuses every write with EBADF.
 */
#include "cli/filestream.h"

#include "cli/platform.h"

#include <cerrno>

FileStream::FileStream(std::FILE *stream, bool closedAtStart)
    : m_stream(stream), m_closedAtStart(closedAtStart), m_terminal(Platform::isTerminal(stream))
{
}

int FileStream::write(const QByteArray &bytes)
{
    if (m_closedAtStart)
        return EBADF;
    // errno is cleared first so a stale value from earlier is not reported as this write's
    // failure.
    errno = 0;
    const bool written = std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), m_stream) ==
                         std::size_t(bytes.size());
    if (std::fflush(m_stream) == 0 && written)
        return 0;
    return errno ? errno : EIO;
}

int FileStream::close()
{
    // What never went to a stream closed at the start was refused as it was written.
    if (m_closedAtStart)
        return 0;
    // The first failure is kept: a flush error wins over a later close error, and fclose runs even
    // after a flush fails.
    int error = 0;
    errno = 0;
    if (std::fflush(m_stream) != 0 || std::ferror(m_stream))
        error = errno ? errno : EIO;
    errno = 0;
    if (std::fclose(m_stream) != 0 && !error)
        error = errno ? errno : EIO;
    return error;
}
