/*
 * Replaces the leading bytes of the caller's block with the factory values, sends it, and judges
 * the read-back against it.
 */
#include "device/factoryreset.h"

#include <algorithm>

bool FactoryReset::send(const SettingsBlock::Block &block)
{
    // Kept so that check() judges against exactly the bytes sent.
    m_sent = block;
    const auto &factory = SettingsBlock::factoryValues();
    std::copy(factory.begin(), factory.end(), m_sent.begin());
    return m_link.writeSettings(m_sent.data());
}

VerifiedWrite::Result FactoryReset::check()
{
    return VerifiedWrite::judge(m_sent, m_link.readConfirmed());
}
