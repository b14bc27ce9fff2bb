#pragma once

#include "device/unitlink.h"

// A procedure on the unit's settings block, as plain steps that return what happened; each
// caller turns the results into its own texts, and holds what it takes of them.
//
// 'R' and the block, confirmed (UnitLink::readConfirmed).
class SettingsRead {
public:
    // The pause an interactive caller makes before it asks for the block.
    static constexpr int PauseMs = 1000;

    explicit SettingsRead(UnitLink &link) : m_link(link) {}
    // The reply; only a complete() one stands for the unit's settings.
    UnitLink::BlockReply run();

private:
    UnitLink &m_link;
};
