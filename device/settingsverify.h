#pragma once

#include "device/settingsblock.h"
#include "device/unitlink.h"

#include <vector>

// The check of a write of the settings block: the read-back, compared byte for byte with what
// was sent. Only a confirmed read-back proves anything; one that came short, shifted or
// unconfirmed is reported as such. The one judgement for every writer of the block: the
// settings write and the factory reset.
namespace VerifiedWrite {

enum class Outcome {
    Verified,   // the read-back equals the block sent
    NoReadBack, // the read-back was not complete
    Differs,    // the read-back differs from the block sent
};

struct Result {
    Outcome outcome = Outcome::NoReadBack;
    UnitLink::BlockReply readBack;
    SettingsBlock::Block sent{};
    SettingsBlock::Block back{};                        // the read-back, when it was complete
    std::vector<SettingsBlock::Difference> differences; // when it was complete
    // Bytes of the 512 that the read-back does not show as sent: those that came back
    // different and those that did not come back; all of them when the read-back was shifted
    // or not confirmed.
    int bytesDiffering = 0;
};

Result judge(const SettingsBlock::Block &sent, const UnitLink::BlockReply &readBack);

} // namespace VerifiedWrite
