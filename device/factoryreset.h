#pragma once

#include "device/settingsblock.h"
#include "device/settingsverify.h"
#include "device/unitlink.h"

// A procedure on the unit's settings block, as plain steps that return what happened; each
// caller turns the results into its own texts, and holds what it takes of them.
//
// The factory values over the first bytes of the caller's block, sent whole, then read back
// (confirmed) at once and judged against what was sent (VerifiedWrite::judge).
class FactoryReset {
public:
    explicit FactoryReset(UnitLink &link) : m_link(link) {}
    // `block` with the factory values over its first bytes, sent whole. False when the port
    // did not take the block.
    bool send(const SettingsBlock::Block &block);
    // The block send() sent.
    const SettingsBlock::Block &sent() const { return m_sent; }
    // The read-back, judged against the block sent.
    VerifiedWrite::Result check();

private:
    UnitLink &m_link;
    SettingsBlock::Block m_sent{};
};
