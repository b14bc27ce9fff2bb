#include "device/settingswrite.h"

#include "device/clock.h"
#include "device/settingsread.h"
#include "serial/line.h"

#include <algorithm>

bool SettingsWrite::send(const SettingsBlock::Block &block)
{
    std::uint8_t *held = m_link.transferBlock();
    std::copy(block.begin(), block.end(), held);
    return m_link.writeSettings(held);
}

bool SettingsWrite::delivered()
{
    m_clock.sleep(DeliveryMs);
    return m_link.line().lineUp();
}

void SettingsWrite::pause() const { m_clock.sleep(PauseMs); }

void SettingsWrite::pauseRest() const { m_clock.sleep(PauseMs - DeliveryMs); }

UnitLink::BlockReply SettingsWrite::readBack()
{
    pause();
    return SettingsRead(m_link).run();
}
