#include "cli/interrupts.h"

#include "cli/interruptsource.h"
#include "records/status.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace {

// The run the process's interrupts go to; the process has one run that takes them.
std::atomic<Interrupts *> g_run{nullptr};

// On the interrupt source's thread.
void deliver(int number)
{
    if (Interrupts *run = g_run.load())
        run->signalled(number);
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
    std::call_once(once, [] { InterruptSource::install(deliver); });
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
        InterruptSource::endAs(number);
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
