// tarvik2-cli's entry: one run of CliMain on standard output, standard error and the serial
// ports, in the application the command needs.

#include "cli/climain.h"
#include "cli/filestream.h"
#include "cli/platform.h"
#include "records/report.h"
#include "version.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    const bool resultsClosed = Platform::prepareProcess();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // The report lays its PDF out with Qt's text engine, which needs the GUI application. Every
    // other command runs on the core application alone.
    const bool report = CliMain::command(arguments) == QLatin1String("report");
    std::unique_ptr<QTemporaryDir> runtimeDir; // outlives the application
    std::unique_ptr<QCoreApplication> app;
    if (report) {
        runtimeDir = Report::prepareOffscreen();
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("tarvik2-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARVIK2_VERSION));
    // A test-only knob for the built tool on real ports: the unit's 10 s pause, the upload's
    // reply bound and monitor's schedule run this many times faster; serial time-outs stay real.
    const int clockSpeedup = std::max(1, qEnvironmentVariableIntValue("TARVIK2_CLOCK_SPEEDUP"));
    FileStream results(stdout, resultsClosed);
    FileStream notes(stderr);
    CliMain cli(results, notes, serialPorts(clockSpeedup), true);
    return cli.run(QCoreApplication::arguments());
}
