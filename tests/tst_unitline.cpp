// The unit in the test's own process against the simulator on a pty behind the serial channel:
// the same exchanges through the unit link and an upload must come to the same outcomes, with
// the same bytes on the wire each way, behind no adapter and behind a slow FTDI one.

#include "device/steadyclock.h"
#include "device/unitlink.h"
#include "serial/serialchannel.h"
#include "support/simprocess.h"
#include "support/simulatedunit.h"
#include "upload/soundupload.h"

#include <QCoreApplication>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int ComIndex = 4; // "COM5"

// Builds a 512-byte block that depends only on the seed, so both runs write and expect the same
// data. For seed 1 the first byte is (0 + 71) ^ 0xA5 = 0xE2, and each later byte adds 13 to the
// left operand before the XOR, with the char cast keeping the low eight bits.
QByteArray pattern(int seed)
{
    QByteArray block(512, '\0');
    for (int i = 0; i < block.size(); ++i)
        block[i] = char((i * 13 + seed * 71) ^ 0xA5);
    return block;
}

// Renders the bytes as lowercase hex with no separators, so a measurement reply becomes one word
// in the step log.
QString hex(const std::uint8_t *bytes, int count)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), count).toHex());
}

// What one scenario's exchanges came to, step by step, and every byte on the wire.
struct Run {
    // One line of text per step; the two runs must give the same list, so every value that matters
    // is folded into these strings.
    QStringList steps;
    QByteArray received;
    QByteArray sent;
};

// Sim is SimProcess or SimulatedUnit: the same control words, the same answers.
template <typename Sim>
Run exchanges(const QString &scenario, Sim &sim, Line &line, const Clock &clock)
{
    Run run;
    QStringList &steps = run.steps;
    UnitLink link(line);
    int losses = 0;
    // Counts loss notifications; only the hangup scenario reports the count, and only after
    // letting events run.
    line.setLossHandler([&losses] { ++losses; });
    // Records whether the handshake was accepted and the byte the unit answered with, or "none"
    // when no byte came.
    auto handshake = [&] {
        const UnitLink::Answer answer = link.handshake();
        steps << QStringLiteral("handshake %1 %2")
                     .arg(answer.accepted)
                     .arg(answer.byte ? QString::number(*answer.byte) : QStringLiteral("none"));
    };
    // Records the reply's flags and whether its 512 bytes match what the unit holds, so a read
    // that went astray shows as "other".
    auto read = [&] {
        const UnitLink::BlockReply reply = link.readConfirmed();
        const bool stored =
            QByteArray(reinterpret_cast<const char *>(reply.bytes.data()), 512) == sim.block();
        steps << QStringLiteral("read %1 misaligned %2 unconfirmed %3 %4")
                     .arg(reply.received)
                     .arg(reply.misaligned)
                     .arg(reply.unconfirmed)
                     .arg(stored ? "as stored" : "other");
    };
    auto measure = [&] {
        const std::optional<UnitLink::MeasurementReply> reply = link.measure();
        steps << (reply ? QStringLiteral("measure ") + hex(reply->data(), int(reply->size()))
                        : QStringLiteral("no measurement"));
    };

    // The open result and the adapter's settle time start every trace, so the two runs must agree
    // on the adapter they found.
    steps << QStringLiteral("open %1 settle %2")
                 .arg(line.open(ComIndex))
                 .arg(line.adapter().settleMs);
    // Set before any scenario, so each measure call has a known reply to report.
    sim.ok(QStringLiteral("measure 1 2 3 4 5 300"));
    if (scenario == QLatin1String("exchanges")) {
        handshake();
        read();
        const QByteArray block = pattern(1);
        // The read that follows and the "written" step check that the unit stored exactly this
        // block.
        link.writeSettings(reinterpret_cast<const std::uint8_t *>(block.constData()));
        read();
        steps << QStringLiteral("written %1").arg(sim.block() == block);
        measure();
        SoundUpload::Sounds sounds;
        sounds.set = SoundUpload::Set::Siren;
        sounds.data[0] = pattern(2) + pattern(3);
        sounds.blocks[0] = 2;
        int bar = 0;
        SoundUpload upload(
            link, clock,
            {[&](const SoundUpload::Event &event) {
                 steps
                     << QStringLiteral("upload event %1 %2").arg(int(event.kind)).arg(event.blocks);
             },
             [&bar](int value) { bar = value; }});
        steps << QStringLiteral("uploaded %1").arg(upload.send(sounds));
        // The simulator keeps the uploaded sound as a WAV file; mid(44) skips its 44-byte header
        // so only the sample bytes are compared with the two blocks sent.
        QFile recording(sim.recordingsDir() + QStringLiteral("/SIREN.wav"));
        steps << QStringLiteral("recording %1")
                     .arg(recording.open(QIODevice::ReadOnly) &&
                          recording.readAll().mid(44) == sounds.data[0]);
        steps << QStringLiteral("bye %1").arg(link.disconnect().accepted);
    } else if (scenario == QLatin1String("short")) {
        // A measurement under the fault, one after it is cleared, then a handshake, show whether
        // the link recovers.
        sim.ok(QStringLiteral("fault short 5"));
        measure();
        sim.ok(QStringLiteral("fault none"));
        measure();
        handshake();
    } else if (scenario == QLatin1String("shift-once")) {
        sim.ok(QStringLiteral("fault shift-once 3 0"));
        read();
        handshake();
    } else if (scenario == QLatin1String("late")) {
        // Past the receive's bound; the next exchange waits out the rest of it.
        sim.ok(QStringLiteral("fault late 200"));
        measure();
        sim.ok(QStringLiteral("fault none"));
        measure();
        handshake();
    } else if (scenario == QLatin1String("hangup")) {
        // Index 6 names COM7, which is expected to fail; the failure kind and the reason's folder
        // must match between the runs.
        steps << QStringLiteral("open COM7 %1 failure %2 %3")
                     .arg(line.open(6))
                     .arg(int(line.lastOpenFailure()))
                     .arg(line.lastOpenReason().folder);
        steps << QStringLiteral("open %1").arg(line.open(ComIndex));
        handshake();
        sim.ok(QStringLiteral("hangup"));
        steps << QStringLiteral("after the hang-up %1").arg(link.readConfirmed().received);
        steps << QStringLiteral("failed %1 sends %2").arg(line.hasFailed()).arg(line.sendByte('U'));
        // Gives any notification queued on the event loop a chance to run before the open state
        // and loss count are read.
        QCoreApplication::processEvents();
        steps << QStringLiteral("open %1 losses %2").arg(line.isOpen()).arg(losses);
        sim.ok(QStringLiteral("reopen"));
        steps << QStringLiteral("can open %1").arg(line.canOpen(ComIndex));
        steps << QStringLiteral("open %1").arg(line.open(ComIndex));
        handshake();
    } else if (scenario == QLatin1String("stall")) {
        // A write cut short is dropped once the line has been silent for a second.
        handshake();
        link.writeSettings(reinterpret_cast<const std::uint8_t *>(pattern(4).constData()));
        const QByteArray part = pattern(5).left(100);
        // Only the command byte and 100 of the block's 512 bytes go out, leaving the unit
        // mid-write.
        link.sendByte(Command::WriteSettings);
        line.sendBytes(reinterpret_cast<const std::uint8_t *>(part.constData()), part.size());
        // Waits past the one-second silence on the caller's clock; the read and the "written" step
        // then show that pattern(4) is still stored.
        clock.sleep(1200);
        read();
        steps << QStringLiteral("written %1").arg(sim.block() == pattern(4));
    }
    // Taken after the last exchange, so the whole traffic both ways is compared.
    run.received = sim.received();
    run.sent = sim.sent();
    steps << sim.ok(QStringLiteral("stats"));
    return run;
}

} // namespace

class UnitLineTest : public QObject {
    Q_OBJECT

private slots:
    void sameAsOnThePty_data();
    void sameAsOnThePty();
};

void UnitLineTest::sameAsOnThePty_data()
{
    QTest::addColumn<QString>("adapter");
    QTest::addColumn<QString>("scenario");
    // Every scenario runs behind both adapters; the stall runs only behind none.
    for (const char *adapter : {"none", "ftdi16"}) {
        for (const char *scenario : {"exchanges", "short", "shift-once", "late", "hangup"})
            QTest::addRow("%s, %s", adapter, scenario) << adapter << scenario;
    }
    // The unit's own time-out, whatever stands on the line.
    QTest::addRow("none, stall") << "none"
                                 << "stall";
}

void UnitLineTest::sameAsOnThePty()
{
    QFETCH(QString, adapter);
    QFETCH(QString, scenario);

    Run pty;
    {
        // The adapter is learnt from the system's tree the simulator describes.
        QTemporaryDir sys;
        // The same tree goes to the simulator as --sys-root; the guard unsets the variable when
        // the block ends, even on an early return from QVERIFY.
        qputenv("TARVIK2_SYS_ROOT", QFile::encodeName(sys.path()));
        const auto restore = qScopeGuard([] { qunsetenv("TARVIK2_SYS_ROOT"); });
        ComFolder folder;
        SimProcess sim(
            folder.path(), QStringLiteral("COM5"),
            {QStringLiteral("--adapter"), adapter, QStringLiteral("--sys-root"), sys.path()});
        QVERIFY(sim.start());
        SerialChannel channel;
        const SteadyClock clock;
        // The block ends here, so the simulator, the channel and the variable are gone before the
        // in-process run.
        pty = exchanges(scenario, sim, channel, clock);
    }
    SimulatedUnit unit(adapter);
    const Run inProcess = exchanges(scenario, unit, unit.line(), unit.clock());

    QCOMPARE(inProcess.steps, pty.steps);
    // Spaces between bytes make a mismatch report show where the two streams part.
    QCOMPARE(inProcess.received.toHex(' '), pty.received.toHex(' '));
    QCOMPARE(inProcess.sent.toHex(' '), pty.sent.toHex(' '));
}

QTEST_GUILESS_MAIN(UnitLineTest)
#include "tst_unitline.moc"
