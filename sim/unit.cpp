/*
 * Simulates the unit's end of a serial protocol. receive passes each incoming byte to a phase
 * machine, which either runs a one-byte command or collects a settings block, the upload counts or
 * the upload blocks. Every reply goes through reply, which applies the fault settings (cut length,
 * held-back tail, junk, split send) before handing bytes to the port. A completed settings write
 * replaces the block and persists it. A finished upload saves one wav per recording when a
 * recordings directory is set, then returns to the command phase. Faults, the held tail and the
 * junk index carry over from reply to reply, so one-shot faults are used up in reply order.
 */
#include "unit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <utility>

namespace sim {

namespace {

constexpr std::uint8_t Handshake = 0x55;     // 'U'
constexpr std::uint8_t Disconnect = 0x5A;    // 'Z'
constexpr std::uint8_t ReadSettings = 0x52;  // 'R'
constexpr std::uint8_t WriteSettings = 0x53; // 'S'
constexpr std::uint8_t Measure = 0x10;
constexpr std::uint8_t UploadMessages = 0x60;
constexpr std::uint8_t UploadSiren = 0x70;

constexpr std::uint8_t Ready = 0x57; // 'W'
constexpr std::uint8_t Bye = 0x56;   // 'V'
constexpr std::uint8_t Next = 0x55;  // 'U'
constexpr std::uint8_t Data = 0x54;  // 'T'
constexpr std::uint8_t BlockDone = 0xFF;

// Junk sent ahead of replies: none of it is a byte that a client waits for.
constexpr std::array<std::uint8_t, 6> Garbage = {0x00, 0x13, 0xA5, 0x3C, 0x81, 0x7E};

// Where the read-back after a write is spoiled, and how.
constexpr std::size_t CorruptFrom = 100;
constexpr std::uint8_t CorruptMask = 0x5A;

void report(const std::string &problem)
{
    // Each problem goes to stderr as one line with the program's tag in front.
    std::fprintf(stderr, "tarvik2-sim: %s\n", problem.c_str());
}

} // namespace

// The block is copied as the starting settings, and startTime is the zero point for the generated
// measurement waves.
Unit::Unit(UnitPort &port, const Block &block, Nanos startTime)
    : m_port(port), m_block(block), m_start(startTime)
{
}

void Unit::receive(std::uint8_t byte, Nanos at)
{
    // While silent, every byte drops any half-received settings write or upload, so an exchange
    // caught by the fault is lost rather than resumed.
    if (m_faults.silent) {
        abandon();
        return;
    }
    switch (m_phase) {
    case Phase::Command:
        command(byte, at);
        break;
    case Phase::Settings:
        m_incoming.push_back(byte);
        if (m_incoming.size() == BlockSize)
            settingsStored();
        break;
    case Phase::Counts:
        m_incoming.push_back(byte);
        // A messages upload waits for two 16-bit counts (4 bytes), a siren upload for one (2
        // bytes).
        if (m_incoming.size() == 2 * (m_upload == Upload::Messages ? 2 : 1))
            countsReceived(at);
        break;
    case Phase::Blocks:
        m_data.push_back(byte);
        // m_data keeps every block back to back, so each BlockSize bytes completes one block and
        // its number is the size divided by BlockSize.
        if (m_data.size() % BlockSize == 0)
            blockReceived(at);
        break;
    // Bytes are ignored here; only abandon brings the unit back to Command.
    case Phase::Stopped:
        break;
    }
}

void Unit::abandon()
{
    m_phase = Phase::Command;
    m_incoming.clear();
    m_counts.clear();
    m_data.clear();
}

void Unit::command(std::uint8_t byte, Nanos at)
{
    switch (byte) {
    case Handshake:
        reply(std::array{Ready}, at);
        break;
    case Disconnect:
        reply(std::array{Bye}, at);
        break;
    case ReadSettings:
        replyBlock(at);
        break;
    case WriteSettings:
        // No reply is sent; the next BlockSize bytes become the new block.
        m_phase = Phase::Settings;
        m_incoming.clear();
        break;
    case Measure:
        replyMeasurement(at);
        break;
    case UploadMessages:
    case UploadSiren:
        // Both uploads are acknowledged with Next at once, then wait for their counts.
        m_upload = byte == UploadMessages ? Upload::Messages : Upload::Siren;
        m_phase = Phase::Counts;
        m_incoming.clear();
        reply(std::array{Next}, at);
        break;
    default:
        break; // not a command: the unit takes no notice
    }
}

void Unit::reply(std::span<const std::uint8_t> bytes, Nanos at, bool cuttable)
{
    // Only cuttable replies (block and measurement) are shortened, tailed, shifted or split. Every
    // reply, command acknowledgements included, still carries junk and any tail held back before
    // it. The tail is measured after shortTo, so shortTo 10 with tail 8 sends 8 bytes and holds 2.
    std::vector<std::uint8_t> body(bytes.begin(), bytes.end());
    std::vector<std::uint8_t> held; // this reply's tail, for the next reply
    std::optional<Split> split;
    if (cuttable) {
        if (m_faults.shortTo && body.size() > *m_faults.shortTo)
            body.resize(*m_faults.shortTo);
        std::optional<std::size_t> keep;
        if (m_faults.tailOnce && body.size() > *m_faults.tailOnce)
            keep = std::exchange(m_faults.tailOnce, std::nullopt);
        else if (m_faults.tail && body.size() > *m_faults.tail)
            keep = m_faults.tail;
        if (keep) {
            held.assign(body.begin() + std::ptrdiff_t(*keep), body.end());
            body.resize(*keep);
        }
        // The shift moves its junk into garbageOnce and pulls the cut back by the same count, so
        // the junk plus the first part fill the reply's own length. For a 12-byte reply with head
        // 3, the result is 3 junk bytes and 9 reply bytes, then the last 3 after the gap.
        if (m_faults.shiftOnce && body.size() > m_faults.shiftOnce->head) {
            const Split shift = *std::exchange(m_faults.shiftOnce, std::nullopt);
            m_faults.garbageOnce += shift.head;
            split = Split{body.size() - shift.head, shift.gap};
        } else if (m_faults.splitOnce && body.size() > m_faults.splitOnce->head)
            split = std::exchange(m_faults.splitOnce, std::nullopt);
        else if (m_faults.split && body.size() > m_faults.split->head)
            split = m_faults.split;
    }

    // What an earlier reply held back goes first, then the junk, then this reply.
    std::vector<std::uint8_t> out = std::exchange(m_held, std::move(held));
    // Standing and one-shot junk add up, and the one-shot count is reset here. m_garbageIndex
    // keeps cycling through Garbage across replies instead of restarting.
    const std::size_t junk = m_faults.garbage + std::exchange(m_faults.garbageOnce, 0);
    for (std::size_t i = 0; i < junk; ++i)
        out.push_back(Garbage[m_garbageIndex++ % Garbage.size()]);
    const std::size_t head = split ? split->head : body.size();
    out.insert(out.end(), body.begin(), body.begin() + std::ptrdiff_t(head));
    // A reply cut to nothing, with nothing held and no junk, sends no first part.
    if (!out.empty())
        m_port.send(out, at + m_faults.late);
    // The second part is delayed by late, like the first, and also waits for the gap of silence.
    if (split)
        m_port.send(std::span(body).subspan(head), at + m_faults.late, split->gap);
}

void Unit::replyBlock(Nanos at)
{
    Block out = m_block;
    // Only the read right after a write is spoiled, and only in the copy sent: up to corrupt bytes
    // from CorruptFrom, clipped at BlockSize. With corrupt 10, bytes 100 to 109 are flipped.
    if (m_corruptNextRead) {
        std::size_t end = std::min(BlockSize, CorruptFrom + m_faults.corrupt);
        for (std::size_t i = CorruptFrom; i < end; ++i)
            out[i] ^= CorruptMask;
        m_corruptNextRead = false;
    }
    reply(out, at, true);
}

void Unit::replyMeasurement(Nanos at)
{
    std::array<std::uint8_t, 12> out{};
    Measurement values = measurement(at);
    // Each value goes high byte first, so six values fill 12 bytes; 0x0ABC becomes 0x0A, 0xBC.
    for (std::size_t i = 0; i < values.size(); ++i) {
        out[2 * i] = std::uint8_t(values[i] >> 8);
        out[2 * i + 1] = std::uint8_t(values[i]);
    }
    reply(out, at, true);
}

Measurement Unit::measurement(Nanos at) const
{
    if (m_fixed)
        return *m_fixed;
    // Slow waves around plausible levels, and a slow triangle for the ADC: enough movement for
    // a trend chart, never outside the 12-bit range.
    const double t = double(at - m_start) / double(Second);
    const double twoPi = 2 * std::acos(-1.0);
    auto wave = [&](double mid, double swing, double period, double phase) {
        double value = mid + swing * std::sin(twoPi * t / period + phase);
        return std::uint16_t(std::clamp(std::lround(value), 0L, 4095L));
    };
    // The ramp climbs 20 counts per second and folds back down past 4095. At t = 210 s the ramp is
    // 4200, so the ADC reads 8190 - 4200 = 3990.
    double ramp = std::fmod(t * 20.0, 2 * 4095.0);
    auto adc = std::uint16_t(std::lround(ramp <= 4095.0 ? ramp : 2 * 4095.0 - ramp));
    return {wave(2048, 700, 37, 0.0), wave(2048, 700, 43, 1.3), wave(1500, 400, 29, 2.1), adc,
            wave(800, 60, 23, 0.5),   wave(2400, 25, 17, 0.0)};
}

void Unit::setBlock(const Block &block)
{
    // Unlike a written block, this neither counts as a write nor arms the corrupt read-back, but
    // it is still persisted.
    m_block = block;
    persist();
}

void Unit::settingsStored()
{
    std::copy(m_incoming.begin(), m_incoming.end(), m_block.begin());
    // misstore changes what is stored, so every later read shows it. corrupt changes only the next
    // read-back.
    const std::size_t end = std::min(BlockSize, CorruptFrom + m_faults.misstore);
    for (std::size_t i = CorruptFrom; i < end; ++i)
        m_block[i] ^= CorruptMask;
    m_incoming.clear();
    m_phase = Phase::Command;
    ++m_writes;
    // A second write before any read arms the spoiled read-back again.
    m_corruptNextRead = m_faults.corrupt > 0;
    persist();
}

void Unit::countsReceived(Nanos at)
{
    m_counts.clear();
    // Counts are big-endian pairs; 0x00 0x03 means 3 blocks.
    for (std::size_t i = 0; i + 1 < m_incoming.size(); i += 2)
        m_counts.push_back(m_incoming[i] << 8 | m_incoming[i + 1]);
    m_incoming.clear();
    m_data.clear();
    reply(std::array{Data}, at);
    // Data is sent even when every count is zero. The upload then finishes at once, with empty
    // recordings.
    if (std::accumulate(m_counts.begin(), m_counts.end(), 0) == 0)
        uploadFinished();
    else
        m_phase = Phase::Blocks;
}

void Unit::blockReceived(Nanos at)
{
    const auto number = int(m_data.size() / BlockSize);
    // Block numbers start at 1. On the numbered block no acknowledgement goes out; the exchange,
    // the held tail and the line are all dropped.
    if (m_faults.hangupAfter && number == *m_faults.hangupAfter) {
        abandon();
        dropHeld();
        m_port.hangUp();
        return;
    }
    // With stopAfter 2, blocks 1 and 2 are acknowledged, and block 3 is stored but switches to
    // Stopped with no reply.
    if (m_faults.stopAfter && number > *m_faults.stopAfter) {
        m_phase = Phase::Stopped; // stays so until the line has been quiet long enough
        return;
    }
    if (m_faults.ffOnly)
        reply(std::array{BlockDone}, at);
    else if (m_faults.uOnly)
        reply(std::array{Next}, at);
    else if (m_faults.ackTwice)
        reply(std::array{Next, BlockDone, Next, BlockDone}, at);
    else
        reply(std::array{Next, BlockDone}, at);
    // Blocks are acknowledged first, then the upload finishes once the block number reaches the
    // sum of the counts.
    if (number == std::accumulate(m_counts.begin(), m_counts.end(), 0))
        uploadFinished();
}

void Unit::uploadFinished()
{
    if (!m_recordingsDir.empty()) {
        const std::vector<std::string> names = m_upload == Upload::Messages
                                                   ? std::vector<std::string>{"PPK1", "PPK2"}
                                                   : std::vector<std::string>{"SIREN"};
        std::size_t offset = 0;
        // Recordings lie end to end in m_data in count order. With counts 2 and 3, PPK1 is the
        // first 2 blocks and PPK2 the next 3.
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::size_t length = std::size_t(m_counts[i]) * BlockSize;
            std::span<const std::uint8_t> data(m_data.data() + offset, length);
            std::string error = saveWav(m_recordingsDir + "/" + names[i] + ".wav", data);
            if (!error.empty())
                report(error);
            offset += length;
        }
    }
    // A failed save is only reported; the upload still counts, and the exchange is cleared.
    ++m_uploads;
    abandon();
}

void Unit::persist()
{
    // With no state file set, settings live only in memory.
    if (m_stateFile.empty())
        return;
    std::string error = saveBlock(m_stateFile, m_block);
    if (!error.empty())
        report(error);
}

} // namespace sim
