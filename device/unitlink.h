#pragma once

#include "device/protocol.h"
#include "device/settingsblock.h"

#include <array>
#include <cstdint>
#include <optional>

class Line;

// The unit's exchanges over a line. The link shares no storage with its callers: every reply
// comes back as a value, and every send takes its bytes as an argument. Only a byte that really
// arrived ever counts as an answer; what a caller shows in place of a one-byte reply that did
// not come is the caller's own.
//
// Every command that expects a reply waits first until the line has been quiet for the
// adapter's settle window, and drops whatever came meanwhile, so a late, partial or unasked
// reply can never pass for the next one. A data reply counts only when all of it came and the
// line then stayed quiet for the same window: bytes right behind it mean it was shifted.
// After an exchange that failed (a reply short, missing, wrong or followed by more) the bytes
// of that reply may still come, so the next command waits for a longer quiet line: as long as
// the failed reply was given, up to RecoveryCapMs.
//
// With no framing, a reply that comes whole and alone may still be out of step: a unit that
// holds back the end of each reply and sends it ahead of the next gives whole, quiet, rotated
// replies, and two of them agree. So the line proves its place with the unit's own handshake
// (findPlace): 'U' goes out, and exactly one 'W' must come back, then a quiet line. The unit
// answers in order, so whatever it still owed of an earlier reply comes ahead of that 'W'.
// The line proves its place after any exchange that failed, and before the read that would
// confirm a settings block; a byte that came between a reply's end and the next command voids
// that reply.
//
// A settings block counts only when a read made where the line has proved its place agrees
// byte for byte with the read before it.
class UnitLink {
public:
    // Reads made at most to confirm a settings block.
    static constexpr int ConfirmReads = 3;
    // The longest quiet line asked for after a failed exchange.
    static constexpr int RecoveryCapMs = 250;
    // Handshakes made at most to find the line's place, each after the line has been quiet
    // for RecoveryCapMs.
    static constexpr int PlaceTries = 3;

    // What a look for the line's place found.
    enum class Place {
        Kept,  // the first handshake came back alone: nothing came since the last reply
        Found, // in step again, after bytes that came unasked: the reply before is void
        Lost,  // no handshake came back alone: nothing the unit sends can be placed
    };

    struct BlockReply {
        int received = 0;             // bytes of the (last) reply that came
        bool misaligned = false;      // all came, but more followed at once
        bool unconfirmed = false;     // whole replies came, but no two consecutive ones agreed
        SettingsBlock::Block bytes{}; // the (last) reply: its first `received` bytes came
        bool complete() const
        {
            return received == SettingsBlock::Size && !misaligned && !unconfirmed;
        }
        // The unit's settings, when the reply stands for them.
        std::optional<SettingsBlock::Block> block() const
        {
            return complete() ? std::optional(bytes) : std::nullopt;
        }
    };
    using MeasurementReply = std::array<std::uint8_t, MeasurementSize>;
    // One exchange of a polling run. Its reply counts only once the line has stayed quiet
    // from its last byte until the next command, and the reply after it came whole and alone:
    // so each exchange hands on the one before it.
    struct Poll {
        std::optional<MeasurementReply> previous; // the reply before, now proved alone
        int missed = 0; // replies of this exchange and the one before that will never count
    };

    explicit UnitLink(Line &line) : m_line(line) {}
    Line &line() const { return m_line; }

    // A one-byte reply: the byte, when one came within the receive bound.
    using ByteReply = std::optional<std::uint8_t>;
    // The answer to a command that expects one byte.
    struct Answer {
        ByteReply byte;        // what came, if anything
        bool accepted = false; // the byte the command asks for came
    };

    // One byte on the line. False when the port did not take it.
    bool sendByte(std::uint8_t byte);
    // One byte from the line, when one comes.
    ByteReply receiveByte();
    // Waits for the quiet line that a command expecting a reply needs (see above). True when
    // the line had stayed quiet since the last reply; bytes that came meanwhile void it.
    bool settle();
    // The handshake as a probe of the line's place (see above).
    Place findPlace();
    // sendByte() once the line has settled.
    bool sendCommand(std::uint8_t command);

    // 'U', one byte back; accepted when a 'W' really came.
    Answer handshake();
    // 'Z', one byte back; accepted when the unit said 'V'.
    Answer disconnect();
    // 'Z' alone, no answer read (after a failed handshake).
    void sendDisconnect();

    // The settings block as the unit confirms it: up to ConfirmReads exchanges, until a whole
    // reply read where the line has just proved its place agrees with the one before it. A
    // short or missing reply ends it at once; a reply followed by more, or by bytes ahead of
    // the handshake, counts as no reply and the reads go on. A line whose place cannot be found
    // ends it too: as a missing reply when the unit said nothing, else unconfirmed. The reply
    // holds the confirmed block, or else the last reply as far as it came.
    BlockReply readConfirmed();
    // 'S' and the 512 bytes at `block`. False when the port did not take every byte.
    bool writeSettings(const std::uint8_t *block);

    // 0x10, then the 12-byte reply, proved alone by the line's place found at once behind it;
    // nothing unless all of it came, alone.
    std::optional<MeasurementReply> measure();
    // 0x10, then the 12-byte reply, taken one exchange late (see Poll). An exchange of any
    // other kind ends the run: the reply then waiting is dropped.
    Poll poll();

private:
    Answer ask(std::uint8_t command, std::uint8_t expected);
    // One handshake, sent at once: true when its 'W' came alone, with nothing ahead of it.
    bool placeProbe();
    // 'R' and the block: one exchange, the line behind it looked at when `watchBehind`. Whole
    // and alone, the reply may still be out of step: only readConfirmed() gives the settings.
    BlockReply readBlock(bool watchBehind);
    // 0x10 and the 12-byte reply, whole and followed by nothing within the settle window.
    std::optional<MeasurementReply> measureReply();
    // The exchange whose reply was `bytes` long failed.
    void failed(int bytes);
    int quietMs() const;

    Line &m_line;
    int m_recoveryMs = 0;
    bool m_outOfStep = false; // an exchange failed since the line last proved its place
    bool m_heard = false;     // the last findPlace() heard something from the unit
    std::optional<MeasurementReply> m_pending; // a polled reply waiting for its proof
};
