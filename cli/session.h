#pragma once

#include "cli/output.h"
#include "cli/port.h"
#include "device/clock.h"
#include "device/settingsblock.h"
#include "device/unitlink.h"
#include "device/unitsession.h"

#include <QList>
#include <QString>
#include <optional>

// One port's conversation with one unit, on the unit session's thread (see Runner). Every
// step says on the output what went wrong and returns the exit status it calls for
// (Status::Done when it went well). The session keeps its own copy of the output, so that a
// caller may hand it one made for the occasion.
class Session {
public:
    Session(const Port &port, Output out, UnitSession &unit);
    ~Session();

    UnitLink &link() { return m_unit.link(); }
    const Clock &clock() const { return m_unit.clock(); }
    const Port &port() const { return m_port; }

    // Opens the port and asks for the handshake.
    int connect();
    // The path the port is opened by (Port::devicePath()).
    QString devicePath() const { return m_port.devicePath(); }
    // The unit's settings block; only a complete reply is taken.
    int readBlock(SettingsBlock::Block &block);
    // connect(), then readBlock().
    int connectAndRead(SettingsBlock::Block &block);
    // The status for a reply that was not complete, after saying why.
    int incomplete(const UnitLink::BlockReply &reply, const QString &what);

private:
    int openPort();

    Port m_port;
    Output m_out;
    UnitSession &m_unit;
    Line &m_channel;
    UnitLink &m_link;
    bool m_connected = false;
};
