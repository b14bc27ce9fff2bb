/*
 * Compares a sent settings block with its read-back, counting the differing bytes and listing
 * field differences only when the whole block came back.
 */
#include "device/settingsverify.h"

namespace VerifiedWrite {

Result judge(const SettingsBlock::Block &sent, const UnitLink::BlockReply &readBack)
{
    Result result;
    result.sent = sent;
    result.readBack = readBack;
    // The bytes of a misaligned or unconfirmed reply cannot be matched to positions, so every byte
    // counts as differing.
    if (readBack.misaligned || readBack.unconfirmed) {
        result.bytesDiffering = SettingsBlock::Size;
        return result;
    }
    // Bytes that never arrived count as differing; for a 512-byte block with 500 received, the
    // count starts at 12 before mismatches are added.
    result.bytesDiffering = SettingsBlock::Size - readBack.received;
    for (int i = 0; i < readBack.received; ++i)
        result.bytesDiffering += sent[std::size_t(i)] != readBack.bytes[std::size_t(i)];
    if (!readBack.complete())
        return result;
    result.back = readBack.bytes;
    result.differences = SettingsBlock::compare(result.sent.data(), result.back.data());
    result.outcome = result.differences.empty() ? Outcome::Verified : Outcome::Differs;
    return result;
}

} // namespace VerifiedWrite
