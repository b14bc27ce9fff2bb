#pragma once

#include "cli/interrupts.h"
#include "cli/output.h"
#include "cli/session.h"

#include <QList>
#include <functional>
#include <memory>

// The unit session a port is talked to through: the serial port for the tool, a unit in the
// same process for its tests. Made on the thread that runs the command, one per port and job.
using SessionMaker = std::function<std::unique_ptr<UnitSession>(const Port &)>;

// Serial ports, on real time; clockSpeedup > 1 makes the unit's long pauses run faster (tests
// of the built tool on real ports).
SessionMaker serialPorts(int clockSpeedup = 1);

// One run's way to its units: its output, the sessions its ports are talked to through, and
// the signals that come to it.
class Runner {
public:
    using PortJob = std::function<int(Session &, const Output &)>;

    // The interrupts outlive the runner.
    Runner(Output out, SessionMaker sessions, Interrupts &interrupts);

    const Output &out() const { return m_out; }
    Interrupts &interrupts() const { return m_interrupts; }

    // Runs a command's job for every port, each on the thread of its port's unit session: with
    // one port without a prefix; with several side by side, every line prefixed "NAME: ". The
    // result is the worst status of them all; one port's failure never stops the others. A
    // port whose thread the system would not start was never tried, and counts as one that
    // could not be opened.
    int onPorts(const QList<Port> &ports, const PortJob &job) const;
    // One port's job with the output given.
    int onPort(const Port &port, const Output &out, const PortJob &job) const;

private:
    Output m_out;
    SessionMaker m_sessions;
    Interrupts &m_interrupts;
};

using PortJob = Runner::PortJob;
