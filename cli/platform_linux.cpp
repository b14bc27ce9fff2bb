#include "cli/platform.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace Platform {

bool prepareProcess()
{
    // A file size limit then fails the write that crosses it, which says so like a full disk,
    // instead of ending the tool halfway.
    std::signal(SIGXFSZ, SIG_IGN);
    bool outputMissing = false;
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number is the one missing.
        const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
        if (fd == STDOUT_FILENO)
            outputMissing = true;
    }
    return outputMissing;
}

bool isTerminal(std::FILE *stream) { return isatty(fileno(stream)) == 1; }

QString openFailureHint(Line::OpenFailure failure)
{
    if (failure != Line::OpenFailure::Permission)
        return {};
    return QStringLiteral("; add yourself to the dialout group (sudo usermod -aG dialout $USER) "
                          "and log in again");
}

} // namespace Platform
