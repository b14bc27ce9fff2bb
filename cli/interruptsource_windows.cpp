#include "cli/interruptsource.h"

#include "records/status.h"

#include <csignal>
#include <cstdlib>
#include <windows.h>

// Windows calls the handler on a thread of its own for each event, so the event is delivered
// there. The tool goes on after Ctrl+C or Ctrl+Break once the handler returns. For the other
// events Windows ends the process as soon as the handler returns (and a closed console's after
// a few seconds whatever it does): the handler holds its thread until the tool has ended by
// itself, so that a block going out is out first.

namespace InterruptSource {

namespace {

void (*g_deliver)(int) = nullptr;

BOOL WINAPI onEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        g_deliver(SIGINT);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        g_deliver(SIGTERM);
        ::Sleep(INFINITE);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

void install(void (*deliver)(int number))
{
    // Windows has no SIGPIPE: a write to a closed pipe fails by itself.
    g_deliver = deliver;
    ::SetConsoleCtrlHandler(onEvent, TRUE);
}

void endAs(int number)
{
    // With the shell's status for the signal, as on Linux, rather than Windows' own for an
    // interrupted console program.
    std::_Exit(Status::SignalBase + number);
}

} // namespace InterruptSource
