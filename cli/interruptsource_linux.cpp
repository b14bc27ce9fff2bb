#include "cli/interruptsource.h"

#include "records/status.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace InterruptSource {

namespace {

// The handler only hands the signal on through a pipe; a thread of its own delivers it, where
// it may take locks and write lines.
int g_pipe[2] = {-1, -1};
void (*g_deliver)(int) = nullptr;

extern "C" void onSignal(int number)
{
    const int saved = errno;
    // A closed terminal ends the tool as SIGTERM does.
    const unsigned char byte = static_cast<unsigned char>(number == SIGHUP ? SIGTERM : number);
    (void)!::write(g_pipe[1], &byte, 1);
    errno = saved;
}

void watch()
{
    for (;;) {
        unsigned char number = 0;
        const ssize_t n = ::read(g_pipe[0], &number, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        g_deliver(number);
    }
}

} // namespace

void install(void (*deliver)(int number))
{
    std::signal(SIGPIPE, SIG_IGN);
    g_deliver = deliver;
    if (::pipe2(g_pipe, O_CLOEXEC) != 0)
        return; // the signals keep their own end
    std::thread(watch).detach();
    struct sigaction action {};
    action.sa_handler = onSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
}

void endAs(int number)
{
    std::signal(number, SIG_DFL);
    ::raise(number);
    std::_Exit(Status::SignalBase + number); // should the signal not end it after all
}

} // namespace InterruptSource
