#include "cli/platform.h"

#include <cstdio>
#include <io.h>
#include <windows.h>

namespace Platform {

bool prepareProcess()
{
    // A process started without a console or a file for its output has no handle there; its
    // writes then fail, and say so, as a closed output does elsewhere.
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    return output == nullptr || output == INVALID_HANDLE_VALUE;
}

bool isTerminal(std::FILE *stream)
{
    // A console takes the control sequences once it is asked to; one that will not (older
    // than Windows 10) is written to line by line, as a file is.
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
    DWORD mode = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode))
        return false;
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) ||
           ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

QString openFailureHint(Line::OpenFailure failure)
{
    // Windows refuses a port that another program holds as it refuses one the user may not
    // use; there are no groups to join.
    if (failure != Line::OpenFailure::Permission)
        return {};
    return QStringLiteral("; another program may hold it: close the port there");
}

} // namespace Platform
