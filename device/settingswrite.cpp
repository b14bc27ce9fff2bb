/*
 * Sends a settings block through the link, then waits out the unit's pause: either delivered() and
 * then pauseRest(), which together sleep PauseMs, or pauseWatchingLine() alone.
 */
#include "device/settingswrite.h"

#include "device/clock.h"
#include "serial/line.h"

#include <algorithm>

bool SettingsWrite::send(const SettingsBlock::Block &block)
{
    return m_link.writeSettings(block.data());
}

bool SettingsWrite::delivered()
{
    m_clock.sleep(DeliveryMs);
    return m_link.line().lineUp();
}

void SettingsWrite::pauseRest() const { m_clock.sleep(PauseMs - DeliveryMs); }

bool SettingsWrite::pauseWatchingLine()
{
    constexpr int SliceMs = 100;
    const qint64 end = m_clock.now() + PauseMs;
    for (;;) {
        if (!m_link.line().lineUp())
            return false;
        const qint64 left = end - m_clock.now();
        if (left <= 0)
            return true;
        // Each check sleeps at most 100 ms, so a loss is seen soon; with 250 ms left it sleeps
        // 100, then 100, then 50.
        m_clock.sleep(int(std::min<qint64>(left, SliceMs)));
    }
}
