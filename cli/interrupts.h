#pragma once

#include "cli/output.h"

#include <QString>
#include <functional>
#include <mutex>
#include <vector>

// Ctrl+C (SIGINT), SIGTERM and SIGHUP (a closed terminal, taken as SIGTERM) during one run of
// the tool, the one mechanism for every command that signals concern. A block cut short would
// leave the unit waiting for the rest, taking whatever comes next for it, so:
// - until a port has committed to sending a block, a signal ends the tool as it always has;
// - a signal that comes while a block goes out waits until it is out; each port then ends at
//   its next safe step (after the unit's pause, which nothing disturbs), says what its unit
//   holds, and the tool exits with the shell's status for the signal (130, 143);
// - a second signal ends the tool at once, as soon as no block is going out, every committed
//   port saying what its unit holds and writing what it must still write (its journal record);
// - what a port writes into its record of the change (the intent before the block, the
//   outcome after) is committed work as the block is: a signal waits until it is written.
// A command that ends at a signal by itself (monitor's log) holds a Watch while it runs: a
// signal that finds no block committed is then only noted, and the command ends at its next
// step with the status it came to. A run inside another program is never ended by a signal:
// each is noted, and its commands end at their next safe step.
// On Windows the console's events stand for the signals (InterruptSource): Ctrl+C and
// Ctrl+Break for SIGINT, a closed console, a logoff or a shutdown for SIGTERM, under this rule.
class Interrupts {
public:
    // ownsProcessSignals: the run is the tool's own, and takeSignals() takes the process's
    // signals for it; a run inside another program takes its signals from signalled() alone.
    explicit Interrupts(bool ownsProcessSignals) : m_ownsProcessSignals(ownsProcessSignals) {}
    ~Interrupts();
    Interrupts(const Interrupts &) = delete;
    Interrupts &operator=(const Interrupts &) = delete;

    // Called by a command that signals concern, before it sends anything: takes SIGINT,
    // SIGTERM and SIGHUP over for the rest of the process, for this run. SIGPIPE is ignored
    // too: a closed standard output then fails its writes instead of ending the tool in the
    // middle of a block. Does nothing for a run that does not own the process's signals.
    void takeSignals();

    // A signal has come for this run: what the signal handler hands on (number as the shell
    // counts it; SIGHUP is given as SIGTERM).
    void signalled(int number);

    // Whether a signal has come, and the status it calls for.
    bool requested() const;
    int status() const;

    // While it stands, a signal with no block committed is noted rather than ending the tool.
    class Watch {
    public:
        explicit Watch(Interrupts &interrupts);
        ~Watch();
        Watch(const Watch &) = delete;
        Watch &operator=(const Watch &) = delete;

    private:
        Interrupts &m_interrupts;
    };

    // One port's block, from the moment it may go out until the port is done with its unit.
    class Block {
    public:
        // held: what the unit holds once the block is out, should the tool end before the port
        // is done. waiting: said at the first signal once the block is out, when the port ends
        // only after a pause; empty for none.
        Block(Interrupts &interrupts, const Output &out, QString held, QString waiting = {});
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
        // The port is done with its unit, and says `last` (when given) of it; a signal no
        // longer needs it.
        void done(const QString &last = {});

    private:
        friend class Interrupts;

        Interrupts &m_interrupts;
        Output m_out;
        QString m_held;
        QString m_waiting;
        std::function<void(int)> m_atEnd;
        bool m_registered = false;
        bool m_sending = false;
    };

private:
    // Under m_mutex.
    void endIfDue();
    [[noreturn]] void endNow(int number);

    const bool m_ownsProcessSignals;
    mutable std::mutex m_mutex;    // guards what follows
    int m_signal = 0;              // the last signal that came; 0 before any
    int m_count = 0;               // signals so far
    int m_watches = 0;             // commands that end at a signal by themselves
    std::vector<Block *> m_blocks; // the ports committed to a block
    int m_sending = 0;             // of them, those whose block is going out
};
