// tarvik2-cli's entry: one run of CliMain on standard output, standard error and the serial
// ports, in the application the command needs.

#include "cli/climain.h"
#include "cli/filestream.h"
#include "version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

// Qt's GUI application wants the user's runtime folder, $XDG_RUNTIME_DIR. Where that is unset
// or not the user's own (cron, su, sudo, a container), Qt warns and makes /tmp/runtime-USER,
// which outlives the run and may be another user's. The report then gets a private folder of its
// own (mode 0700), which the returned object removes when it goes; null when the user's will do.
std::unique_ptr<QTemporaryDir> privateRuntimeDir()
{
    const QString given = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!given.isEmpty()) {
        const QFileInfo info(given);
        if (info.isDir() && !info.isSymLink() && info.ownerId() == ::getuid())
            return nullptr;
    }
    auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                               QStringLiteral("/tarvik2-cli-runtime-XXXXXX"));
    if (!dir->isValid())
        return nullptr;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir->path()));
    return dir;
}

} // namespace

int main(int argc, char **argv)
{
    const bool resultsClosed = FileStream::holdStandardStreams();
    // A file size limit then fails the write that crosses it, which says so like a full disk,
    // instead of ending the tool halfway.
    std::signal(SIGXFSZ, SIG_IGN);
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // The report lays its PDF out with Qt's text engine, which needs the GUI application (on
    // the offscreen platform: no display is needed or touched). Every other command runs on
    // the core application alone.
    const bool report = CliMain::command(arguments) == QLatin1String("report");
    std::unique_ptr<QTemporaryDir> runtimeDir; // outlives the application
    std::unique_ptr<QCoreApplication> app;
    if (report) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        runtimeDir = privateRuntimeDir();
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("tarvik2-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARVIK2_VERSION));
    // A test-only knob for the built tool on real ports: the unit's 10 s pause and the
    // upload's reply bound run this many times faster; serial time-outs stay real.
    const int clockSpeedup = std::max(1, qEnvironmentVariableIntValue("TARVIK2_CLOCK_SPEEDUP"));
    FileStream results(stdout, resultsClosed);
    FileStream notes(stderr);
    CliMain cli(results, notes, serialPorts(clockSpeedup), true);
    return cli.run(QCoreApplication::arguments());
}
