#include "serial/portstate.h"

#include "serial/serialchannel.h"

PortState PortState::of(const QString &com, const SerialDevice &device)
{
    PortState state;
    state.com = com;
    state.device = device;
    state.holders = PortHolders::of(device.node);
    state.failure = SerialChannel::probeReason(device.node).failure;
    state.adapter = Adapter::lookup(device.node);
    return state;
}

PortState::Use PortState::use() const
{
    using Failure = Line::OpenFailure;
    switch (failure) {
    case Failure::None:
        return holders.isEmpty() ? Use::Free : Use::Busy;
    case Failure::Busy:
        return Use::Busy;
    case Failure::Permission:
        // The system does not tell a refused access from a port held: a holder tells.
        return holders.isEmpty() ? Use::NoAccess : Use::Busy;
    case Failure::NotSerial:
        return Use::NoSerialPort;
    case Failure::NoIndex:
    case Failure::NoDevice:
    case Failure::Other:
        break;
    }
    return Use::DoesNotOpen;
}
