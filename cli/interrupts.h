#pragma once

#include "cli/output.h"

#include <QString>
#include <functional>

// Ctrl+C (SIGINT), SIGTERM and SIGHUP (a closed terminal, taken as SIGTERM) while settings
// blocks go to units. A block cut short would leave the unit waiting for the rest, taking
// whatever comes next for it, so:
// - until a port has committed to sending a block, a signal ends the tool as it always has;
// - a signal that comes while a block goes out waits until it is out; each port then ends at
//   its next safe step (after the unit's pause, which nothing disturbs), says what its unit
//   holds, and the tool exits with the shell's status for the signal (130, 143);
// - a second signal ends the tool at once, as soon as no block is going out, every committed
//   port saying what its unit holds and writing what it must still write (its journal record);
// - what a port writes into its record of the change (the intent before the block, the
//   outcome after) is committed work as the block is: a signal waits until it is written.
namespace Interrupts {

// Takes SIGINT, SIGTERM and SIGHUP over for the rest of the run. SIGPIPE is ignored too: a
// closed standard output then fails its writes instead of ending the tool in the middle of a
// block.
void install();

// Whether a signal has come, and the status it calls for.
bool requested();
int status();

// One port's block, from the moment it may go out until the port is done with its unit.
class Block {
public:
    // held: what the unit holds once the block is out, should the tool end before the port is
    // done. waiting: said at the first signal once the block is out, when the port ends only
    // after a pause; empty for none.
    Block(const Output &out, QString held, QString waiting = {});
    ~Block() { done(); }
    Block(const Block &) = delete;
    Block &operator=(const Block &) = delete;

    // False when a signal has come already: nothing may be sent. Otherwise the block may go
    // out, and a signal waits until sent() or done().
    bool begin();
    // The block is out.
    void sent();
    // What must still be written should the tool end before done(): called with the exit
    // status, on the signal's thread, while the port is not writing.
    void atEnd(std::function<void(int)> write) { m_atEnd = std::move(write); }
    // The port writes its record of the outcome now; a signal waits until done().
    void closing();
    // The port is done with its unit, and says `last` (when given) of it; a signal no longer
    // needs it.
    void done(const QString &last = {});

    // The watch's part, under its lock.
    static void signalled(int number);

private:
    [[noreturn]] static void endNow(int number);

    Output m_out;
    QString m_held;
    QString m_waiting;
    std::function<void(int)> m_atEnd;
    bool m_registered = false;
    bool m_sending = false;
};

} // namespace Interrupts
