#include "cli/interrupts.h"

#include "records/status.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

// The handler only hands the signal on through a pipe; a thread of its own decides what it
// means, where it may take locks and write lines.
int g_pipe[2] = {-1, -1};
// The run the process's signals go to; the process has one run that takes them.
std::atomic<Interrupts *> g_run{nullptr};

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
        if (Interrupts *run = g_run.load())
            run->signalled(number);
    }
}

} // namespace

Interrupts::~Interrupts()
{
    Interrupts *self = this;
    g_run.compare_exchange_strong(self, nullptr);
}

void Interrupts::takeSignals()
{
    if (!m_ownsProcessSignals)
        return;
    g_run = this;
    static std::once_flag once;
    std::call_once(once, [] {
        std::signal(SIGPIPE, SIG_IGN);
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
    });
}

bool Interrupts::requested() const
{
    const std::lock_guard lock(m_mutex);
    return m_signal != 0;
}

int Interrupts::status() const
{
    const std::lock_guard lock(m_mutex);
    return Status::SignalBase + m_signal;
}

void Interrupts::signalled(int number)
{
    const std::lock_guard lock(m_mutex);
    m_signal = number;
    ++m_count;
    if (m_blocks.empty()) {
        // A command that ends by itself takes it at its next step; a run inside another
        // program is never ended by one.
        if (m_watches > 0 || !m_ownsProcessSignals)
            return;
        // Nothing is committed: the signal's own end, as without this watch.
        std::signal(number, SIG_DFL);
        ::raise(number);
    }
    endIfDue();
    if (m_count == 1) {
        for (const Block *block : m_blocks) {
            if (!block->m_sending && !block->m_waiting.isEmpty())
                block->m_out.note(block->m_waiting);
        }
    }
}

void Interrupts::endIfDue()
{
    if (m_ownsProcessSignals && m_count >= 2 && m_sending == 0)
        endNow(m_signal);
}

// Every committed port says what its unit holds, and the tool ends.
void Interrupts::endNow(int number)
{
    for (const Block *block : m_blocks) {
        block->m_out.note(block->m_held);
        if (block->m_atEnd)
            block->m_atEnd(Status::SignalBase + number);
    }
    std::_Exit(Status::SignalBase + number);
}

Interrupts::Watch::Watch(Interrupts &interrupts) : m_interrupts(interrupts)
{
    const std::lock_guard lock(m_interrupts.m_mutex);
    ++m_interrupts.m_watches;
}

Interrupts::Watch::~Watch()
{
    const std::lock_guard lock(m_interrupts.m_mutex);
    --m_interrupts.m_watches;
}

Interrupts::Block::Block(Interrupts &interrupts, const Output &out, QString held, QString waiting)
    : m_interrupts(interrupts), m_out(out), m_held(std::move(held)), m_waiting(std::move(waiting))
{
}

bool Interrupts::Block::begin()
{
    const std::lock_guard lock(m_interrupts.m_mutex);
    if (m_interrupts.m_count > 0)
        return false;
    m_interrupts.m_blocks.push_back(this);
    ++m_interrupts.m_sending;
    m_registered = true;
    m_sending = true;
    return true;
}

void Interrupts::Block::sent()
{
    const std::lock_guard lock(m_interrupts.m_mutex);
    if (!m_sending)
        return;
    m_sending = false;
    --m_interrupts.m_sending;
    m_interrupts.endIfDue();
    if (m_interrupts.m_count == 1 && !m_waiting.isEmpty())
        m_out.note(m_waiting);
}

void Interrupts::Block::closing()
{
    const std::lock_guard lock(m_interrupts.m_mutex);
    if (!m_registered || m_sending)
        return;
    m_sending = true;
    ++m_interrupts.m_sending;
}

void Interrupts::Block::done(const QString &last)
{
    const std::lock_guard lock(m_interrupts.m_mutex);
    // Said under the lock, so that a second signal can neither cut it off nor say the held
    // line after it.
    if (!last.isEmpty())
        m_out.note(last);
    if (!m_registered)
        return;
    m_registered = false;
    if (m_sending) {
        m_sending = false;
        --m_interrupts.m_sending;
    }
    auto &blocks = m_interrupts.m_blocks;
    blocks.erase(std::find(blocks.begin(), blocks.end(), this));
    m_interrupts.endIfDue();
}
