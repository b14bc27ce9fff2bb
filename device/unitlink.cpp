#include "device/unitlink.h"

#include "device/protocol.h"
#include "serial/line.h"

#include <algorithm>
#include <utility>

bool UnitLink::sendByte(std::uint8_t byte) { return m_line.sendByte(byte); }

UnitLink::ByteReply UnitLink::receiveByte()
{
    std::uint8_t byte = 0;
    if (m_line.receiveBytes(&byte, 1) != 1)
        return std::nullopt;
    return byte;
}

int UnitLink::quietMs() const { return m_line.adapter().settleMs; }

void UnitLink::failed(int bytes)
{
    m_recoveryMs = std::min(Line::receiveBoundMs(bytes), RecoveryCapMs);
    m_outOfStep = true;
}

bool UnitLink::settle()
{
    // Any exchange but the poll that took it ends a polling run.
    m_pending.reset();
    const bool dropped = m_line.settle(std::max(quietMs(), m_recoveryMs));
    m_recoveryMs = 0;
    return !dropped;
}

bool UnitLink::sendCommand(std::uint8_t command)
{
    settle();
    return sendByte(command);
}

bool UnitLink::placeProbe()
{
    sendByte(Command::Handshake);
    std::uint8_t reply = 0;
    const int got = m_line.receiveBytes(&reply, 1);
    m_heard = m_heard || got > 0;
    return got == 1 && reply == Reply::Ready && !m_line.moreFollows(quietMs());
}

UnitLink::Place UnitLink::findPlace()
{
    bool quiet = true;
    m_heard = false;
    for (int attempt = 0; attempt < PlaceTries && m_line.lineUp(); ++attempt) {
        // Right after a clean reply the handshake goes out at once: whatever came since that
        // reply, or is still owed of it, comes ahead of the 'W'. After trouble the line is
        // waited out first, and what comes meanwhile is dropped.
        if (attempt > 0)
            m_recoveryMs = RecoveryCapMs;
        if (m_recoveryMs > 0 && !settle()) {
            quiet = false;
            m_heard = true;
        }
        if (placeProbe()) {
            m_outOfStep = false;
            return quiet ? Place::Kept : Place::Found;
        }
        quiet = false;
    }
    m_outOfStep = true;
    return Place::Lost;
}

UnitLink::Answer UnitLink::ask(std::uint8_t command, std::uint8_t expected)
{
    sendCommand(command);
    Answer answer;
    answer.byte = receiveByte();
    answer.accepted = answer.byte == expected;
    if (!answer.accepted)
        failed(1);
    return answer;
}

UnitLink::Answer UnitLink::handshake() { return ask(Command::Handshake, Reply::Ready); }

UnitLink::Answer UnitLink::disconnect() { return ask(Command::Disconnect, Reply::Bye); }

void UnitLink::sendDisconnect() { sendByte(Command::Disconnect); }

UnitLink::BlockReply UnitLink::readBlock(bool watchBehind)
{
    sendCommand(Command::ReadSettings);
    BlockReply reply;
    reply.received = m_line.receiveBytes(reply.bytes.data(), SettingsBlock::Size);
    reply.misaligned =
        watchBehind && reply.received == SettingsBlock::Size && m_line.moreFollows(quietMs());
    if (!reply.complete())
        failed(SettingsBlock::Size);
    return reply;
}

UnitLink::BlockReply UnitLink::readConfirmed()
{
    std::optional<SettingsBlock::Block> previous;
    BlockReply reply;
    for (int read = 0; read < ConfirmReads; ++read) {
        if (previous || m_outOfStep) {
            const Place place = findPlace();
            if (place == Place::Lost) {
                BlockReply lost;
                lost.unconfirmed = m_heard;
                return lost;
            }
            if (place == Place::Found)
                previous.reset();
        }
        // A reply with nothing to agree with yet is not watched: the handshake behind it
        // looks at the line in its stead.
        reply = readBlock(previous.has_value());
        if (reply.received < SettingsBlock::Size)
            return reply;
        if (reply.misaligned) {
            previous.reset();
            continue;
        }
        if (previous == reply.bytes)
            return reply;
        previous = reply.bytes;
    }
    reply.unconfirmed = !reply.misaligned;
    return reply;
}

bool UnitLink::writeSettings(const std::uint8_t *block)
{
    m_pending.reset();
    return sendByte(Command::WriteSettings) && m_line.sendBytes(block, SettingsBlock::Size);
}

std::optional<UnitLink::MeasurementReply> UnitLink::measureReply()
{
    MeasurementReply reply{};
    sendByte(Command::Measure);
    if (m_line.receiveBytes(reply.data(), MeasurementSize) != MeasurementSize ||
        m_line.moreFollows(quietMs())) {
        failed(MeasurementSize);
        return std::nullopt;
    }
    return reply;
}

std::optional<UnitLink::MeasurementReply> UnitLink::measure()
{
    m_pending.reset();
    if (m_outOfStep && findPlace() == Place::Lost)
        return std::nullopt;
    settle();
    const std::optional<MeasurementReply> reply = measureReply();
    if (!reply || findPlace() != Place::Kept)
        return std::nullopt;
    return reply;
}

UnitLink::Poll UnitLink::poll()
{
    Poll result;
    std::optional<MeasurementReply> previous = std::exchange(m_pending, std::nullopt);
    const auto drop = [&result, &previous] {
        if (previous)
            ++result.missed;
        previous.reset();
    };
    if (m_outOfStep) {
        const Place place = findPlace();
        if (place != Place::Kept)
            drop();
        if (place == Place::Lost) {
            ++result.missed;
            return result;
        }
    }
    // Bytes in the gap behind the reply before, or a reply of this exchange that does not
    // stand (the end of the one before may be what shifted it), void the reply before.
    if (!settle())
        drop();
    const std::optional<MeasurementReply> reply = measureReply();
    if (!reply) {
        drop();
        ++result.missed;
        return result;
    }
    m_pending = reply;
    result.previous = previous;
    return result;
}
