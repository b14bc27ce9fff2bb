/*
 * Implements the port commands that talk to units (info, read, write, reset, upload and monitor),
 * plus diff and the site's init and verify. Each port command builds a job that Runner runs on
 * every port. recorded wraps that job so a SiteLog is made before it runs and finished with its
 * status afterwards. write and reset go through Change, which holds an Interrupts block, writes
 * the intent before the block goes out and records the outcome at the end. changeOnPorts then lets
 * a caught signal raise the final status.
 */
#include "cli/subcommands.h"

#include "cli/interrupts.h"
#include "cli/portcommands.h"
#include "cli/runner.h"
#include "device/factoryreset.h"
#include "device/settingsread.h"
#include "device/settingsverify.h"
#include "device/settingswrite.h"
#include "records/files.h"
#include "records/journal.h"
#include "records/sealkey.h"
#include "records/status.h"
#include "serial/knownadapter.h"
#include "service/measurementlog.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <algorithm>
#include <utility>

namespace Commands {

namespace {

using SettingsBlock::Block;
using SettingsLayout::FieldId;

// A code that SettingsBlock does not map comes out as "unknown". The trailing return covers a
// value outside the enum's cases.
QString deviceTypeName(int code)
{
    const std::optional<SettingsBlock::DeviceType> type = SettingsBlock::deviceType(code);
    if (!type)
        return QStringLiteral("unknown");
    switch (*type) {
    case SettingsBlock::DeviceType::Announcer:
        return QStringLiteral("TARVIK2");
    case SettingsBlock::DeviceType::Console:
        return QStringLiteral("console");
    case SettingsBlock::DeviceType::InputModule:
        return QStringLiteral("input module");
    }
    return QStringLiteral("unknown");
}

// What the plan refuses, in the tool's words, or nothing when it may be sent.
std::optional<QString> refusalText(const WritePlan::Plan &plan)
{
    // A foreign device type is reported before any field refusal, and of several refusals only the
    // first is said. For example, value 300 with limits 0-255 reads "KEY: 300 is outside the
    // allowed 0-255".
    if (plan.foreignType)
        return QStringLiteral("the file was read from device type %1, this unit is type %2; "
                              "--force writes it all the same. Nothing was sent")
            .arg(plan.foreignType->block)
            .arg(plan.foreignType->unit);
    if (plan.refusals.empty())
        return std::nullopt;
    const WritePlan::Refusal &first = plan.refusals.front();
    return QStringLiteral("%1: %2 is outside the allowed %3-%4. Nothing was sent")
        .arg(QLatin1String(first.field->key))
        .arg(first.value)
        .arg(first.field->min)
        .arg(first.field->max);
}

bool saveFile(const QString &name, const QByteArray &contents, const Output &out)
{
    QString error;
    // saveWhole reports its reason through error; this function adds the file's name to the
    // message.
    if (Files::saveWhole(name, contents, &error))
        return true;
    out.note(QStringLiteral("cannot write %1: %2").arg(name, error));
    return false;
}

// A port's job that keeps its record in the site: the record is begun before the job runs and
// appended, with the job's status, once it has ended, whatever it came to.
using RecordedJob = std::function<int(Session &, const Output &, SiteLog &)>;
PortJob recorded(const SiteContext *site, const QString &operation, RecordedJob job)
{
    // The site pointer is captured by value, so its context must outlive every port's run. finish
    // runs on whatever the job returns, early failures included, so with a site every attempt
    // leaves a record.
    return [site, operation, job = std::move(job)](Session &session, const Output &out) {
        SiteLog record(site, session, operation);
        return record.finish(job(session, out, record), out);
    };
}

// A change to the unit from the moment it may go out until its port is done with the unit. A
// signal waits while the block goes out (see Interrupts); the intent is on the disk before the
// first byte of the change goes out, and should the tool end at a signal before the port is
// done, the outcome is written all the same.
class Change {
public:
    Change(Interrupts &interrupts, const Output &out, SiteLog &record, const QString &held,
           const QString &waiting = {})
        : m_interrupts(interrupts), m_out(out), m_record(record),
          m_guard(interrupts, out, held, waiting)
    {
    }

    // The status to end with when nothing may be sent: a signal has come, or the journal did
    // not take the intent (both said). Nothing when the change may go out.
    std::optional<int> begin()
    {
        // When the guard will not begin, a signal has already come. Its status is returned before
        // any intent is written.
        if (!m_guard.begin()) {
            m_out.note(QStringLiteral("interrupted: nothing was sent"));
            return m_interrupts.status();
        }
        // The end hook is set before the intent is written. interrupted() writes nothing until the
        // intent has a number, so the hook is harmless until then.
        m_guard.atEnd([this](int status) { m_record.interrupted(status); });
        if (!m_record.intent(m_out)) {
            // Nothing will be sent, so the guard is released without a closing message.
            m_guard.done();
            return Status::BadInput;
        }
        return std::nullopt;
    }
    // The block is out.
    void sent() { m_guard.sent(); }
    // The outcome recorded, and `last` said of the unit: the status the port ends with.
    int end(int status, const QString &last = {})
    {
        // The guard's closing and done calls bracket the outcome record, and `last` goes to done
        // after the record is written.
        m_guard.closing();
        const int recorded = m_record.outcome(status, m_out);
        m_guard.done(last);
        return recorded;
    }

private:
    Interrupts &m_interrupts;
    const Output &m_out;
    SiteLog &m_record;
    Interrupts::Block m_guard;
};

// A change's job on every port. An interrupted run ends with the signal's status, whatever the
// ports came to.
int changeOnPorts(const Runner &run, const QList<Port> &ports, const PortJob &job)
{
    // For example, ports ending Done and NoAnswer with a caught signal give the larger of NoAnswer
    // and the signal's status.
    const int worst = run.onPorts(ports, job);
    Interrupts &interrupts = run.interrupts();
    return interrupts.requested() ? std::max(worst, interrupts.status()) : worst;
}

} // namespace

int info(const Runner &run, const QList<Port> &ports, const SiteContext *site)
{
    const auto job = [](Session &session, const Output &out, SiteLog &record) {
        Block block;
        if (const int status = session.connectAndRead(block))
            return status;
        // Both the unit summary and the full settings go into the record. info sends no change, so
        // finish writes them as its single record.
        record.unit(block);
        record.settings(block);
        // The device type is printed with its name, for example "device_type: 3 (console)" when
        // code 3 maps to Console. The other three fields are printed as numbers under their keys.
        const int type =
            SettingsBlock::value(SettingsLayout::field(FieldId::DeviceType), block.data());
        out.result(QStringLiteral("device_type: %1 (%2)").arg(type).arg(deviceTypeName(type)));
        for (const FieldId id :
             {FieldId::SoftwareVersion, FieldId::NetworkAddress, FieldId::AlertZone}) {
            const SettingsLayout::Field &field = SettingsLayout::field(id);
            out.result(QStringLiteral("%1: %2")
                           .arg(QLatin1String(field.key))
                           .arg(SettingsBlock::value(field, block.data())));
        }
        out.result(QStringLiteral("line: ") + adapterText(session.link().line().adapter()));
        return Status::Done;
    };
    return run.onPorts(ports, recorded(site, QStringLiteral("info"), job));
}

int read(const Runner &run, const QList<Port> &ports, const QString &outPattern,
         const SiteContext *site)
{
    // outPattern is captured by reference; this is sound because onPorts runs every job before
    // read returns.
    const auto job = [&outPattern](Session &session, const Output &out, SiteLog &record) {
        Block block;
        if (const int status = session.connectAndRead(block))
            return status;
        record.unit(block);
        record.settings(block);
        const QByteArray json = SettingsFile::write(block, session.port().name, isoNow());
        if (outPattern.isEmpty()) {
            // The JSON is printed one line at a time, and an output that refuses a line ends the
            // job with BadInput.
            for (const QByteArray &line : json.trimmed().split('\n')) {
                if (!out.result(QString::fromUtf8(line)))
                    return Status::BadInput;
            }
            return Status::Done;
        }
        // The file name is made from the pattern and the port.
        const QString name = portFileName(outPattern, session.port());
        if (!saveFile(name, json, out))
            return Status::BadInput;
        // The file is recorded only once it has been saved.
        record.set(QStringLiteral("file"), name);
        out.note(QStringLiteral("settings saved to %1").arg(name));
        return Status::Done;
    };
    return run.onPorts(ports, recorded(site, QStringLiteral("read"), job));
}

int write(const Runner &run, const QList<Port> &ports, const WriteOptions &options,
          const SiteContext *site)
{
    Interrupts &interrupts = run.interrupts();
    // Signals are taken here, on the command's thread, before any port's job starts.
    interrupts.takeSignals();
    const auto job = [&options, &interrupts](Session &session, const Output &out, SiteLog &record) {
        Block unit;
        if (const int status = session.connectAndRead(unit))
            return status;
        record.unit(unit);

        // The request carries the wanted fields and force. A whole-file write also gives the
        // file's block as the base.
        WritePlan::Request request{options.wanted, std::nullopt, options.force};
        if (options.whole)
            request.whole = options.file.block;
        const WritePlan::Plan plan = WritePlan::plan(unit, request);
        // A refusal ends the job before any backup or intent, so a refused write leaves only
        // finish's single record, with BadInput.
        if (const std::optional<QString> refusal = refusalText(plan)) {
            out.note(*refusal);
            return Status::BadInput;
        }
        const Block &outgoing = plan.outgoing;
        // The changes are printed before the dry-run check, so a dry run lists exactly what would
        // go out.
        const std::vector<QString> changes =
            SettingsFile::differenceLines(plan.differences, unit.data(), outgoing.data());
        for (const QString &line : changes)
            out.result(line);
        if (options.dryRun) {
            out.note(changes.empty() ? QStringLiteral("nothing would change; nothing was sent")
                                     : QStringLiteral("dry run: nothing was sent"));
            // A dry run is recorded as such, with no intent, backup or change list.
            record.set(QStringLiteral("dry_run"), true);
            return Status::Done;
        }
        // The changes, the outgoing block and the backup are set before the intent so they go out
        // with it; intent then drops them from the outcome.
        record.changes(unit, outgoing);
        record.outgoing(outgoing);
        // The backup comes before the intent. If it fails, nothing is recorded as intended and
        // nothing is sent.
        if (!record.backUp(unit, out))
            return Status::BadInput;

        const QString held = QStringLiteral("interrupted: the block was sent and not verified");
        // The waiting text is given only when a read-back pause follows.
        Change change(interrupts, out, record, held,
                      options.verify
                          ? QStringLiteral("interrupted: the unit is storing the block; the tool "
                                           "ends after its pause, or at once at a second Ctrl+C")
                          : QString());
        if (const std::optional<int> refused = change.begin())
            return *refused;
        // For example, a PauseMs of 3000 gives "the read-back follows in 3 s". The integer
        // division drops any fraction of a second.
        out.note(options.verify ? QStringLiteral("writing; the read-back follows in %1 s")
                                      .arg(SettingsWrite::PauseMs / 1000)
                                : QStringLiteral("writing"));
        SettingsWrite write(session.link(), session.clock());
        // A failed send ends with NoAnswer, and its last words tell that the line is lost.
        if (!write.send(outgoing)) {
            record.verify(QStringLiteral("not verified"));
            return change.end(
                Status::NoAnswer,
                QStringLiteral("the port did not take the settings; the line is lost"));
        }
        change.sent();
        // Without verify, the outcome is recorded before the result line is printed.
        if (!options.verify) {
            record.verify(QStringLiteral("not verified"));
            const int status = change.end(Status::Done);
            out.result(QStringLiteral("written, not verified"));
            return status;
        }
        // The pause after sending watches the line. If the line is lost there, the unit may hold
        // only part of the block.
        if (!write.pauseWatchingLine()) {
            record.verify(QStringLiteral("not verified"));
            return change.end(
                Status::NoAnswer,
                QStringLiteral("the line was lost after the block was sent, before the "
                               "read-back: the unit may hold only part of it"));
        }
        // A signal during the pause stops the job before the read-back. The record says
        // "interrupted" and the job ends with the interrupts' status and the held text.
        if (interrupts.requested()) {
            record.verify(QStringLiteral("interrupted"));
            return change.end(interrupts.status(), held);
        }
        const UnitLink::BlockReply readBack = SettingsRead(session.link()).run();
        // judge compares the read-back with the block sent. record.judged gives the status that
        // the Verified and Differs cases end with.
        const VerifiedWrite::Result result = VerifiedWrite::judge(outgoing, readBack);
        const int judged = record.judged(result);
        switch (result.outcome) {
        case VerifiedWrite::Outcome::NoReadBack:
            // With no read-back, the status comes from incomplete, which first says why the reply
            // was not taken.
            return change.end(session.incomplete(result.readBack, QStringLiteral("read-back")));
        case VerifiedWrite::Outcome::Differs: {
            // The outcome is recorded first. Then each difference is listed, indented two spaces,
            // with "written" and "read back" between the values.
            const int status = change.end(judged);
            out.note(QStringLiteral("the read-back differs from what was written:"));
            for (const QString &line : SettingsFile::differenceLines(
                     result.differences, result.sent.data(), result.back.data(),
                     QStringLiteral(" written, read back ")))
                out.note(QStringLiteral("  ") + line);
            return status;
        }
        case VerifiedWrite::Outcome::Verified:
            break;
        }
        const int status = change.end(judged);
        out.result(QStringLiteral("written and verified"));
        return status;
    };
    return changeOnPorts(run, ports, recorded(site, QStringLiteral("write"), job));
}

int reset(const Runner &run, const QList<Port> &ports, const SiteContext *site)
{
    Interrupts &interrupts = run.interrupts();
    // Signals are taken on the command's thread before any port's job starts, as in write.
    interrupts.takeSignals();
    const auto job = [&interrupts](Session &session, const Output &out, SiteLog &record) {
        Block unit;
        // The bytes past the factory values go back as the unit holds them, so they are read
        // first; a block that does not come whole is never written.
        if (const int status = session.connectAndRead(unit))
            return status;
        record.unit(unit);
        // The record's block entry names the factory settings instead of holding a hex block.
        record.set(QStringLiteral("block"), QStringLiteral("factory settings"));
        if (!record.backUp(unit, out))
            return Status::BadInput;
        const QString held =
            QStringLiteral("interrupted: the factory settings were sent and not checked");
        Change change(interrupts, out, record, held);
        if (const std::optional<int> refused = change.begin())
            return *refused;
        FactoryReset reset(session.link());
        // The unit's own block is passed in so the bytes past the factory values go back
        // unchanged.
        if (!reset.send(unit)) {
            record.verify(QStringLiteral("not verified"));
            return change.end(Status::NoAnswer, QStringLiteral("the port did not take the factory "
                                                               "settings; the line is lost"));
        }
        change.sent();
        // A signal after the send skips the check, and the job ends with the interrupts' status.
        if (interrupts.requested()) {
            record.verify(QStringLiteral("interrupted"));
            return change.end(interrupts.status(), held);
        }
        using Outcome = VerifiedWrite::Outcome;
        const VerifiedWrite::Result check = reset.check();
        // Changes are recorded from the read-back only when one came, so a unit that could not be
        // read is never shown as changed.
        if (check.outcome != Outcome::NoReadBack)
            record.changes(unit, check.back);
        const int judged = record.judged(check);
        if (check.outcome == Outcome::Verified) {
            const int status = change.end(judged);
            out.result(QStringLiteral("factory settings written and checked"));
            return status;
        }
        // No answer, or a short or garbled one, says nothing about what the unit holds.
        if (check.outcome == Outcome::NoReadBack)
            return change.end(
                session.incomplete(check.readBack, QStringLiteral("factory-reset check")));
        const int status = change.end(judged);
        // For example, 12 differing bytes read "factory-reset check failed: 12 of N bytes differ",
        // N being the block's size.
        out.note(QStringLiteral("factory-reset check failed: %1 of %2 bytes differ")
                     .arg(check.bytesDiffering)
                     .arg(SettingsBlock::Size));
        return status;
    };
    return changeOnPorts(run, ports, recorded(site, QStringLiteral("reset"), job));
}

namespace {

// Upload progress: a bar with blocks, rate and time left on a terminal, a line every 10 %
// otherwise.
class UploadProgress {
public:
    UploadProgress(const Output &out, const UploadOptions &options, bool bar)
        : m_out(out), m_options(options), m_bar(bar)
    {
        // m_total adds up the blocks of every sound, so the bar and the tenths cover the whole
        // upload rather than one file.
        for (const std::uint32_t blocks : options.sounds.blocks)
            m_total += blocks;
    }

    int status() const { return m_status; }

    void report(const SoundUpload::Event &event)
    {
        using Kind = SoundUpload::Event::Kind;
        // A slot with no file name gives an empty name.
        const QString file = m_options.files.value(event.slot);
        switch (event.kind) {
        case Kind::Accepted:
            // The rate's clock starts when the unit accepts the upload.
            m_clock.start();
            break;
        case Kind::Sending:
            // m_before keeps the blocks of the files already sent. BlockDone counts only within
            // the current file, and it is added to m_before.
            m_before = m_done;
            break;
        case Kind::BlockDone:
            m_done = m_before + event.blocks;
            show();
            break;
        case Kind::Sent:
            // The progress line is ended before the file's result line so the two do not share a
            // line.
            m_out.endProgress();
            m_out.result(
                QStringLiteral("%1: %2 blocks sent").arg(file, QString::number(event.blocks)));
            break;
        case Kind::NoAnswer:
            // The status is kept for upload() to return when the send fails.
            m_status = Status::NoAnswer;
            m_out.note(QStringLiteral("the unit stopped answering after %1 of %2 blocks")
                           .arg(m_done)
                           .arg(m_total));
            break;
        case Kind::LineLost:
            m_status = Status::NoAnswer;
            m_out.note(
                QStringLiteral("the line was lost after %1 of %2 blocks").arg(m_done).arg(m_total));
            break;
        case Kind::Opening: // the files were read before any port was opened
        case Kind::Refused:
        case Kind::Connecting:
            break;
        }
    }

private:
    void show()
    {
        // An upload with no blocks counts as 100 %.
        const int percent = m_total ? int(100 * m_done / m_total) : 100;
        if (!m_bar) {
            // Without a terminal, a note is made once per new tenth. For example, with 100 blocks,
            // 37 done gives tenth 3 and notes "upload 30% (37 of 100 blocks)". A jump across
            // several tenths notes only the last.
            if (percent / 10 > m_decile) {
                m_decile = percent / 10;
                m_out.note(QStringLiteral("upload %1% (%2 of %3 blocks)")
                               .arg(m_decile * 10)
                               .arg(m_done)
                               .arg(m_total));
            }
            return;
        }
        // The bar is redrawn at most every 200 ms, but the last block always draws.
        if (m_shown.isValid() && m_shown.elapsed() < 200 && m_done < m_total)
            return;
        m_shown.start();
        constexpr int Width = 30;
        // For example, 50 of 200 blocks fills 30 × 50 / 200 = 7 columns, since integer division
        // drops the fraction.
        const int filled = int(Width * m_done / std::max<std::uint32_t>(m_total, 1));
        // The time is at least 1 ms, so the rate never divides by zero.
        const double seconds = std::max<qint64>(m_clock.elapsed(), 1) / 1000.0;
        const double rate = m_done * double(SoundBlockSize) / 1024.0 / seconds;
        // Time left scales the elapsed time by the blocks still to come per block done. 20 s for
        // 50 done with 150 left gives 60 s, shown as "1:00".
        const qint64 left = m_done ? qint64(seconds * (m_total - m_done) / m_done) : 0;
        m_out.progress(
            QStringLiteral("[%1%2] %3% %4/%5 blocks %6 KiB/s %7:%8 left")
                .arg(QString(filled, QLatin1Char('#')), QString(Width - filled, QLatin1Char('-')))
                .arg(percent, 3)
                .arg(m_done)
                .arg(m_total)
                .arg(rate, 0, 'f', 1)
                .arg(left / 60)
                .arg(left % 60, 2, 10, QLatin1Char('0')));
    }

    const Output &m_out;
    const UploadOptions &m_options;
    bool m_bar;
    int m_status = Status::Done;
    std::uint32_t m_total = 0;
    std::uint32_t m_done = 0;
    std::uint32_t m_before = 0;
    // The last tenth noted. It starts at 0, so the first note comes at 10 %.
    int m_decile = 0;
    QElapsedTimer m_clock;
    // This timer is invalid until the first draw, so the first bar is drawn at once.
    QElapsedTimer m_shown;
};

} // namespace

int upload(const Runner &run, const QList<Port> &ports, const UploadOptions &options,
           const SiteContext *site)
{
    // The bar is used only for a single port whose notes go to a terminal; every other run notes
    // tenths.
    const bool bar = ports.size() == 1 && run.out().notesAreTerminal();
    const auto job = [&options, bar, site](Session &session, const Output &out, SiteLog &record) {
        // With a site, the settings are read, recorded and backed up, and an intent is written
        // before the upload. Without a site, only the handshake is done.
        if (site) {
            // The unit's settings go into the site before anything is sent, as for any change.
            Block unit;
            if (const int status = session.connectAndRead(unit))
                return status;
            record.unit(unit);
            record.settings(unit);
            if (!record.backUp(unit, out))
                return Status::BadInput;
            record.uploading(options.files, options.sounds);
            if (!record.intent(out))
                return Status::BadInput;
        } else if (const int status = session.connect()) {
            return status;
        }
        UploadProgress progress(out, options, bar);
        SoundUpload::View view{
            [&progress](const SoundUpload::Event &event) { progress.report(event); }, [](int) {}};
        SoundUpload upload(session.link(), session.clock(), view);
        if (!upload.send(options.sounds))
            return progress.status() ? progress.status() : Status::NoAnswer;
        return Status::Done;
    };
    return run.onPorts(ports, recorded(site, QStringLiteral("upload"), job));
}

int monitor(const Runner &run, const QList<Port> &ports, const MonitorOptions &options)
{
    // A signal is the log's usual end: each port ends before its next measurement.
    Interrupts &interrupts = run.interrupts();
    // The Watch lives until onPorts returns, so it covers every port's log.
    const Interrupts::Watch watch(interrupts);
    interrupts.takeSignals();
    return run.onPorts(ports, [&options, &interrupts](Session &session, const Output &out) {
        if (const int status = session.connect())
            return status;
        // Learnt while the adapter is surely the one the unit answers on.
        const KnownAdapter adapter(session.devicePath(), session.port().index >= 0);
        const bool toFile = !options.csvPattern.isEmpty();
        // The CSV file's name is made from the pattern and the port; without a pattern, rows go to
        // the output.
        const QString name = toFile ? portFileName(options.csvPattern, session.port()) : QString();
        Files::Log file;
        QString error;
        if (toFile && !file.open(name, &error)) {
            out.note(QStringLiteral("cannot write %1: %2").arg(name, error));
            return Status::BadInput;
        }
        // The log ends at the first row that could not be stored.
        const auto row = [&](const QString &line) {
            if (!toFile)
                return out.result(line);
            // Each row is appended with its own newline. A failed append is said, and its false
            // return ends the log.
            if (file.append(line.toUtf8() + '\n', &error))
                return true;
            out.note(QStringLiteral("cannot write %1: %2").arg(name, error));
            return false;
        };
        using Event = MeasurementLog::Event;
        MeasurementLog::View view;
        view.row = [&row](const MeasurementLog::Row &measured) {
            // A row is the time the measurement was asked for, then each value after a comma.
            QString line = isoTime(measured.askedAt, true);
            for (const std::uint16_t value : measured.values)
                line += QLatin1Char(',') + QString::number(value);
            return row(line);
        };
        view.report = [&out](const Event &event) {
            switch (event.kind) {
            case Event::Kind::Missed:
                out.note(QStringLiteral("no complete measurement reply (%1 missed so far)")
                             .arg(event.missed));
                break;
            case Event::Kind::Lost:
                out.note(QStringLiteral("line lost at %1").arg(isoTime(event.at, true)));
                break;
            case Event::Kind::Unanswered:
                out.note(QStringLiteral("the adapter is back, but no unit answered the "
                                        "handshake; waiting"));
                break;
            case Event::Kind::Back:
                out.note(QStringLiteral("back at %1, %2 s without data")
                             .arg(isoTime(event.at, true))
                             .arg(qRound64(double(event.withoutDataMs) / 1000.0)));
                break;
            }
        };
        view.stopRequested = [&interrupts] { return interrupts.requested(); };
        MeasurementLog::Outcome logged;
        int status = Status::BadInput;
        // If the header row cannot be stored, the log never runs; the status stays BadInput and
        // the counts stay zero.
        if (row(QStringLiteral("time,ppk1,ppk2,gochs,adc,light,power"))) {
            // A signal while the line is away ends a log with a gap at its end.
            const MeasurementLog::Options logging{options.intervalMs, options.count,
                                                  options.reconnect ? &adapter : nullptr};
            logged = MeasurementLog(session.link(), session.clock(), view).run(logging);
            // Done maps to Done, a lost line to NoAnswer, and any other end to BadInput.
            status = logged.end == MeasurementLog::End::Done       ? Status::Done
                     : logged.end == MeasurementLog::End::LineLost ? Status::NoAnswer
                                                                   : Status::BadInput;
        }
        // A failure to close is said only when the status is not already BadInput, so a failed
        // append is not said twice.
        if (toFile && !file.close(&error) && status != Status::BadInput) {
            out.note(QStringLiteral("cannot write %1: %2").arg(name, error));
            status = Status::BadInput;
        }
        out.note(QStringLiteral("%1 rows, %2 replies missed").arg(logged.rows).arg(logged.missed));
        // A log that ended normally but stored no rows while replies were missed ends as NoAnswer.
        if (status == Status::Done && logged.rows == 0 && logged.missed > 0)
            status = Status::NoAnswer;
        return status;
    });
}

namespace {

// One side of a diff as a block: a file's block with its fields laid over, or a unit's.
int diffSide(const Runner &run, const QString &side, Block &block)
{
    const Output &out = run.out();
    // A "port:NAME" side is read from the unit through onPort, with the port's name as prefix. Any
    // other side is a settings file.
    if (side.startsWith(QLatin1String("port:"))) {
        QString error;
        // Exactly one port must be named. With none or several and no parse error, the note asks
        // for one port.
        const auto ports = parsePorts(side.mid(5), &error);
        if (!ports || ports->size() != 1) {
            out.note(error.isEmpty() ? QStringLiteral("%1: name one port").arg(side) : error);
            return Status::BadInput;
        }
        return run.onPort(
            ports->first(), out.prefixed(ports->first().name + QStringLiteral(": ")),
            [&block](Session &session, const Output &) { return session.connectAndRead(block); });
    }
    QString error;
    const std::optional<QByteArray> text = Files::readSmall(side, &error);
    if (!text) {
        out.note(QStringLiteral("cannot read %1: %2").arg(side, error));
        return Status::BadInput;
    }
    const auto contents = SettingsFile::parse(*text, &error);
    if (!contents) {
        out.note(QStringLiteral("%1: %2").arg(side, error));
        return Status::BadInput;
    }
    block = contents->block;
    // The file's fields are applied over its block, so this side is the block with the file's
    // field values in place.
    WritePlan::layOver(block, contents->fields);
    return Status::Done;
}

} // namespace

int diff(const Runner &run, const QString &a, const QString &b)
{
    Block first;
    Block second;
    // Files are checked before any port is opened.
    const bool firstIsPort = a.startsWith(QLatin1String("port:"));
    // When a names a port, b is loaded first, into second, so a bad file ends the diff before any
    // port opens. Each side still keeps its place in the comparison.
    if (const int status = diffSide(run, firstIsPort ? b : a, firstIsPort ? second : first))
        return status;
    if (const int status = diffSide(run, firstIsPort ? a : b, firstIsPort ? first : second))
        return status;
    const std::vector<QString> lines = SettingsFile::differenceLines(first.data(), second.data());
    const Output &out = run.out();
    for (const QString &line : lines)
        out.result(line);
    // Identical sides give Done; any difference gives Different.
    return lines.empty() ? Status::Done : Status::Different;
}

int siteInit(const Output &out, const QString &dir, const QString &name,
             const QString &templateFile)
{
    QString error;
    // init returns the verification key only on success; otherwise its error is handed to refuse.
    const std::optional<QByteArray> key = Site::init(dir, name, templateFile, &error);
    if (!key)
        return out.refuse(error);
    out.note(QStringLiteral("site folder ") + dir + QStringLiteral(" made"));
    // Said this once and kept nowhere in the site: the inspector's to keep.
    if (!out.result(QStringLiteral("verification key: ") +
                    QString::fromLatin1(SealKey::text(*key))))
        return Status::BadInput;
    out.note(QStringLiteral("keep the verification key apart from the site: 'tarvik2-cli site "
                            "verify ") +
             dir + QStringLiteral(" --key KEY' checks every record's seal with it"));
    return Status::Done;
}

int siteVerify(const Output &out, const QString &dir, const QByteArray &key)
{
    QString error;
    const std::optional<Site> site = Site::open(dir, &error);
    if (!site)
        return out.refuse(error);
    const Journal::Check check = site->check(key);
    if (!check.readable) {
        out.note(QStringLiteral("cannot read the journal of ") + dir + QStringLiteral(": ") +
                 check.error);
        return Status::BadInput;
    }
    const QString journal = dir + QStringLiteral("/journal.jsonl: ");
    // Problems, interrupted entries and notes are all listed, but only problems make the result
    // Different.
    for (const Journal::Problem &problem : check.problems)
        out.result(journal + problem.what);
    for (const Journal::Problem &problem : check.interrupted)
        out.result(journal + problem.what);
    for (const Journal::Problem &note : check.notes)
        out.result(journal + note.what);
    if (!check.problems.isEmpty())
        return Status::Different;
    // The count and the last record's hash are printed only for a journal without problems.
    out.result(QString::number(check.count) +
               QStringLiteral(" records; the last record's SHA-256: ") +
               QString::fromLatin1(check.lastHash));
    // There are three endings: seals checked with the key, seals present but no key given, or no
    // sealing key in the site.
    if (check.sealsChecked)
        out.result(QStringLiteral("the journal's chain holds, and every record's seal checks out "
                                  "with the verification key"));
    else if (check.sealed)
        out.result(QStringLiteral("the journal's chain holds; the seals were not checked (give "
                                  "--key to check them)"));
    else
        out.result(QStringLiteral("the journal's chain holds; the site has no sealing key"));
    return Status::Done;
}

} // namespace Commands
