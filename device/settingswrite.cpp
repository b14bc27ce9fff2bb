#include "device/settingswrite.h"

#include "device/clock.h"
#include "serial/line.h"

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
