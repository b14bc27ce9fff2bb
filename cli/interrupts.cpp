#include "cli/interrupts.h"

#include "cli/interruptsource.h"
#include "cli/status.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace Interrupts {

namespace {

std::atomic<int> g_signal{0}; // the last signal that came; 0 before any

std::mutex g_mutex;            // guards what follows
int g_count = 0;               // signals so far
std::vector<Block *> g_blocks; // the ports committed to a block
int g_sending = 0;             // of them, those whose block is going out

// On the interrupt source's thread.
void deliver(int number)
{
    const std::lock_guard lock(g_mutex);
    Block::signalled(number);
}

} // namespace

void install()
{
    static std::once_flag once;
    std::call_once(once, [] { InterruptSource::install(deliver); });
}

bool requested() { return g_signal != 0; }

int status() { return Status::SignalBase + g_signal; }

Block::Block(const Output &out, QString held, QString waiting)
    : m_out(out), m_held(std::move(held)), m_waiting(std::move(waiting))
{
}

bool Block::begin()
{
    const std::lock_guard lock(g_mutex);
    if (g_count > 0)
        return false;
    g_blocks.push_back(this);
    ++g_sending;
    m_registered = true;
    m_sending = true;
    return true;
}

void Block::sent()
{
    const std::lock_guard lock(g_mutex);
    if (!m_sending)
        return;
    m_sending = false;
    --g_sending;
    if (g_count >= 2 && g_sending == 0)
        endNow(g_signal);
    if (g_count == 1 && !m_waiting.isEmpty())
        m_out.note(m_waiting);
}

void Block::closing()
{
    const std::lock_guard lock(g_mutex);
    if (!m_registered || m_sending)
        return;
    m_sending = true;
    ++g_sending;
}

void Block::done(const QString &last)
{
    const std::lock_guard lock(g_mutex);
    // Said under the lock, so that a second signal can neither cut it off nor say the held
    // line after it.
    if (!last.isEmpty())
        m_out.note(last);
    if (!m_registered)
        return;
    m_registered = false;
    if (m_sending) {
        m_sending = false;
        --g_sending;
    }
    g_blocks.erase(std::find(g_blocks.begin(), g_blocks.end(), this));
    if (g_count >= 2 && g_sending == 0)
        endNow(g_signal);
}

void Block::signalled(int number)
{
    g_signal = number;
    ++g_count;
    if (g_blocks.empty()) {
        // Nothing is committed: the signal's own end, as without this watch.
        InterruptSource::endAs(number);
    }
    if (g_count >= 2 && g_sending == 0)
        endNow(number);
    if (g_count == 1) {
        for (const Block *block : g_blocks) {
            if (!block->m_sending && !block->m_waiting.isEmpty())
                block->m_out.note(block->m_waiting);
        }
    }
}

// Every committed port says what its unit holds, and the tool ends.
void Block::endNow(int number)
{
    for (const Block *block : g_blocks) {
        block->m_out.note(block->m_held);
        if (block->m_atEnd)
            block->m_atEnd(Status::SignalBase + number);
    }
    std::_Exit(Status::SignalBase + number);
}

} // namespace Interrupts
