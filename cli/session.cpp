/*
 * Carries one port's conversation with its unit. openPort chooses between the COM index and the
 * device path. connect adds the handshake and marks the session connected, and readBlock takes the
 * settings block only when the reply is complete. A failing step writes its reason on the
 * session's output and returns a nonzero status, so callers chain steps as `if (const int status =
 * ...) return status;`. The destructor sends the disconnect only for a session whose handshake was
 * accepted, and only while its line is open and has not failed.
 */
#include "cli/session.h"

#include "cli/platform.h"
#include "cli/portcommands.h"
#include "device/settingsread.h"
#include "records/status.h"

Session::Session(const Port &port, Output out, UnitSession &unit)
    : m_port(port), m_out(std::move(out)), m_unit(unit), m_channel(unit.line()), m_link(unit.link())
{
}

Session::~Session()
{
    // Ends the unit's session as the window's exit does. Its answer would change nothing,
    // so the tool does not wait for it. A line let go after a loss (see MeasurementLog) is
    // closed; one taken up again has had its handshake.
    if (m_connected && m_channel.isOpen() && !m_channel.hasFailed())
        m_link.sendDisconnect();
}

int Session::openPort()
{
    // A non-negative index means the port was named by its COM number; any other port is opened by
    // its path.
    const bool opened =
        m_port.index >= 0 ? m_channel.open(m_port.index) : m_channel.openDevice(m_port.path);
    if (opened)
        return Status::Done;
    // The tool's wording for the failure is joined with the platform's hint. The message names
    // both the port as given and the device actually tried, so a port named by COM number still
    // shows which device failed.
    const QString reason = Commands::openFailureText(m_channel.lastOpenFailure()) +
                           Platform::openFailureHint(m_channel.lastOpenFailure());
    m_out.note(QStringLiteral("cannot open %1 (%2): %3")
                   .arg(m_port.name, m_channel.lastOpenDevice(), reason));
    return Status::NoPort;
}

int Session::connect()
{
    if (const int status = openPort())
        return status;
    // Only an accepted handshake sets m_connected, and m_connected is what lets the destructor
    // send the disconnect.
    if (m_link.handshake().accepted) {
        m_connected = true;
        return Status::Done;
    }
    // A failed line is told apart from a silent unit, and no disconnect is sent on it.
    if (m_channel.hasFailed()) {
        m_out.note(QStringLiteral("the line was lost during the handshake"));
        return Status::NoAnswer;
    }
    // m_connected stays false here, so the destructor would not close this attempt; the disconnect
    // is sent now instead.
    m_link.sendDisconnect();
    m_out.note(QStringLiteral("no unit answered the handshake"));
    return Status::NoAnswer;
}

int Session::incomplete(const UnitLink::BlockReply &reply, const QString &what)
{
    // The causes are checked in this order and only the first that holds is said: failed line,
    // unconfirmed, misaligned, empty, then short. For example, 40 bytes received gives "came
    // short: 40 of N bytes", N being the block's size. Every case returns NoAnswer.
    if (m_channel.hasFailed())
        m_out.note(QStringLiteral("the line was lost during the %1").arg(what));
    else if (reply.unconfirmed)
        m_out.note(QStringLiteral("the %1 did not come the same twice in %2 reads; not taken")
                       .arg(what)
                       .arg(UnitLink::ConfirmReads));
    else if (reply.misaligned)
        m_out.note(
            QStringLiteral("the %1 was followed by more bytes at once; not taken").arg(what));
    else if (reply.received == 0)
        m_out.note(QStringLiteral("no answer to the %1").arg(what));
    else
        m_out.note(QStringLiteral("the %1 came short: %2 of %3 bytes; not taken")
                       .arg(what)
                       .arg(reply.received)
                       .arg(SettingsBlock::Size));
    return Status::NoAnswer;
}

int Session::connectAndRead(SettingsBlock::Block &block)
{
    if (const int status = connect())
        return status;
    return readBlock(block);
}

int Session::readBlock(SettingsBlock::Block &block)
{
    // reply.block() is dereferenced only after complete() has held, so a partial reply never
    // reaches the caller's block.
    const UnitLink::BlockReply reply = SettingsRead(m_link).run();
    if (!reply.complete())
        return incomplete(reply, QStringLiteral("settings read"));
    block = *reply.block();
    return Status::Done;
}
