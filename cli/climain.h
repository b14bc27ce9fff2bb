#pragma once

#include "cli/interrupts.h"
#include "cli/outputstream.h"
#include "cli/runner.h"

#include <QString>
#include <QStringList>

// tarvik2-cli: the command-line companion of the window, for backups, commissioning many units
// and measurement logs. One run of the tool, from its arguments to its exit status, writing its
// results and notes to the streams given and talking to its units through the sessions given:
// the tool's main() gives it standard output, standard error and the serial ports.
class CliMain {
public:
    // The streams outlive the run. ownsProcessSignals: the run is the process's own, and the
    // commands that signals concern take SIGINT, SIGTERM and SIGHUP over (see Interrupts).
    CliMain(OutputStream &results, OutputStream &notes, SessionMaker sessions,
            bool ownsProcessSignals = false);

    // Runs the command the arguments name (the first is the tool's name) to its end, then
    // closes the results stream; the exit status.
    int run(const QStringList &arguments);

    // The run's signals: signalled() hands one to it as the tool's own handler does.
    Interrupts &interrupts() { return m_interrupts; }

    // The command word the arguments name ("read", "report"), as run() takes it; empty when
    // --help, --version or nothing comes first.
    static QString command(const QStringList &arguments);

private:
    int runCommand(const QStringList &arguments);

    Interrupts m_interrupts;
    Runner m_runner;
};
