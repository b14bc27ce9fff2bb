#pragma once

#include "device/settingsblock.h"

#include <cstdint>
#include <optional>

// The settings block the window holds, zero at start: the one the unit last confirmed, or the
// one last sent to it (the fields over the held block, or the factory values over its first
// bytes). A write lays the window's fields over it and over nothing else.
//
// Beside it, the byte the window shows for a one-byte reply that did not come (the handshake's
// failure line): the held block's first byte as it was last set, or the last single reply
// byte that came since (the handshake's, the disconnect's, an upload's acknowledgements). That
// byte never becomes part of the block.
class HeldBlock {
public:
    const SettingsBlock::Block &block() const { return m_block; }
    void set(const SettingsBlock::Block &block)
    {
        m_block = block;
        m_lastByte = block[0];
    }
    // A one-byte receive: the byte, when one came.
    void heard(std::optional<std::uint8_t> byte) { m_lastByte = byte.value_or(m_lastByte); }
    std::uint8_t lastByte() const { return m_lastByte; }

private:
    SettingsBlock::Block m_block{};
    std::uint8_t m_lastByte = 0;
};
