#pragma once

#include "device/settingsblock.h"
#include "device/unitlink.h"

class Clock;

// A procedure on the unit's settings block, as plain steps that return what happened; each
// caller turns the results into its own texts, and holds what it takes of them.
//
// 'S' and a whole block, then the unit's pause before it can be read back.
class SettingsWrite {
public:
    // The unit stores the block before it answers again.
    static constexpr int PauseMs = 10000;

    SettingsWrite(UnitLink &link, const Clock &clock) : m_link(link), m_clock(clock) {}
    // 'S' and the block on the line at 115200 baud, and a USB frame before it starts.
    static constexpr int DeliveryMs = (1 + SettingsBlock::Size) * 10 * 1000 / 115200 + 2;

    // 'S' and `block`. False when the port did not take it.
    bool send(const SettingsBlock::Block &block);
    // After send(): waits until the block has crossed the line (DeliveryMs, part of the
    // unit's pause). False when the line was lost meanwhile: a port that took every byte
    // may still have lost part of the block on its way.
    bool delivered();
    // The rest of the unit's pause after delivered().
    void pauseRest() const;
    // After send(), instead of delivered() and pauseRest(): the unit's whole pause, in which
    // nothing is sent to it, watching the line. False as soon as the line is lost, so that the
    // loss is known when it happened rather than at the read-back.
    bool pauseWatchingLine();

private:
    UnitLink &m_link;
    const Clock &m_clock;
};
