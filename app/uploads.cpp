// Uploading the two alert messages and the siren, and the log lines of their steps.

#include "app/tform1.h"
#include "app/uploadview.h"

namespace {

using Event = SoundUpload::Event;

// The lines of each file of a set. The spellings differ from file to file; they are the
// ones the engineers know.
struct FileLines {
    // Logged when the Opening event for this file arrives.
    QString opening;
    // Logged for a refusal of kind Missing or None.
    QString missing;
    // Logged on the Sending event.
    QString sending;
    // Logged on the Sent event.
    QString sent;
};

// One FileLines per slot, indexed by event.slot. `connecting` is logged on the Connecting event.
struct SetLines {
    std::vector<FileLines> files;
    QString connecting;
};

// Messages gets the two-file set, and any other Set gets the siren's one-file set. Both statics
// are built on the first call.
const SetLines &linesOf(SoundUpload::Set set)
{
    static const SetLines messages{
        {{QStringLiteral("Открытие PPK1.WAV"), QStringLiteral("Файл PPK1.WAV не найден"),
          QStringLiteral("Запись PPK1"), QStringLiteral("Записано")},
         {QStringLiteral("Открытие PPK2.WAV"), QStringLiteral("Файл PPK2.wav не найден"),
          QStringLiteral("Запись PPK2"), QStringLiteral("Записано")}},
        QStringLiteral("Соединение с устройством...")};
    static const SetLines siren{
        {{QStringLiteral("Открытие SIREN.WAV"), QStringLiteral("Файл SIREN.wav не найден"),
          QStringLiteral("Запись SIREN"), QStringLiteral("Успешно")}},
        QStringLiteral("Соединение с устройством ...")};
    return set == SoundUpload::Set::Messages ? messages : siren;
}

QString refusalLine(const Event &event)
{
    const SoundUpload::Set set = event.set;
    // at() throws std::out_of_range for a slot past the set's files, for example slot 1 of the
    // siren.
    const FileLines &file = linesOf(set).files.at(std::size_t(event.slot));
    QString why;
    switch (event.refusal) {
    // None shares the Missing line.
    case Event::Refusal::None:
    case Event::Refusal::Missing:
        return file.missing;
    case Event::Refusal::NotRegular:
        why = QStringLiteral("это не обычный файл");
        break;
    case Event::Refusal::BadHeader:
        why = wavProblemText(event.header);
        break;
    case Event::Refusal::Changed:
        why = QStringLiteral("файл изменился во время чтения");
        break;
    }
    // Every other refusal names the file and the reason, for example the header problem text when
    // the refusal is BadHeader.
    return QStringLiteral("Файл %1: %2").arg(SoundUpload::fileName(set, event.slot), why);
}

// The line for one step, or none.
QString lineFor(const Event &event)
{
    const SetLines &lines = linesOf(event.set);
    switch (event.kind) {
    case Event::Kind::Opening:
        return lines.files.at(std::size_t(event.slot)).opening;
    case Event::Kind::Refused:
        return refusalLine(event);
    case Event::Kind::Connecting:
        return lines.connecting;
    case Event::Kind::Accepted:
        return QStringLiteral("Успешно");
    case Event::Kind::Sending:
        return lines.files.at(std::size_t(event.slot)).sending;
    case Event::Kind::BlockDone:
        // An empty line means nothing is logged for each block; progress reaches the window
        // through setProgress instead.
        return {};
    case Event::Kind::Sent:
        return lines.files.at(std::size_t(event.slot)).sent;
    case Event::Kind::NoAnswer:
        return QStringLiteral("Нет ответа от устройства");
    case Event::Kind::LineLost:
        return QStringLiteral("Связь с устройством потеряна");
    }
    // Reached only for a kind outside the cases above.
    return {};
}

} // namespace

// Problem::None yields the empty string.
QString wavProblemText(WavHeader::Problem problem)
{
    using P = WavHeader::Problem;
    switch (problem) {
    case P::None:
        break;
    case P::Short:
        return QStringLiteral("файл короче заголовка WAV (44 байта)");
    case P::NoRiff:
        return QStringLiteral("нет заголовка RIFF");
    case P::NoWave:
        return QStringLiteral("нет метки WAVE");
    case P::NoFmt:
        return QStringLiteral("нет блока fmt");
    case P::NoData:
        return QStringLiteral("нет блока data сразу после блока fmt");
    case P::LengthBeyondFile:
        return QStringLiteral("длина данных в заголовке больше файла");
    case P::TooManyBlocks:
        return QStringLiteral("больше 65535 блоков по 512 байт");
    }
    return {};
}

// The first member reports each event and logs only non-empty lines. The second passes setProgress
// through unchanged.
SoundUpload::View uploadView(std::function<void(const QString &)> log,
                             std::function<void(int)> setProgress)
{
    return {[log](const Event &event) {
                const QString line = lineFor(event);
                if (!line.isEmpty())
                    log(line);
            },
            std::move(setProgress)};
}

void TForm1::upload(SoundUpload::Set set)
{
    // When not connected, no operation starts: no shield, no log line and no site record.
    if (!m_connected)
        return;
    operate([this, set] {
        QProgressBar *bar = ProgressBar1;
        // Both callbacks run in the job, so each hands its step to the window's thread through
        // ui(), and the steps keep their order.
        SoundUpload::View view =
            uploadView([this](const QString &line) { ui([this, line] { log(line); }); },
                       [this, bar](int value) { ui([bar, value] { bar->setValue(value); }); });
        // The upload says so itself when the line is lost; the window need not say it again.
        view.report = [this, report = std::move(view.report)](const SoundUpload::Event &event) {
            // The loss line is queued before m_lossLogged is set, so a later lineLost() finds it
            // already logged and stays silent.
            report(event);
            if (event.kind == SoundUpload::Event::Kind::LineLost)
                ui([this] { m_lossLogged = true; });
        };
        // With a site, the backup and the intent go in once the files are read, before the
        // command goes out.
        const auto ready = [this](const SoundUpload::Sounds &sounds) {
            UnitLink::BlockReply reply;
            // The held block is passed only while it is confirmed. Otherwise beforeUpload() reads
            // one and fills `reply`.
            const std::optional<SettingsBlock::Block> unit =
                m_settingsConfirmed ? std::optional(m_held.block()) : std::nullopt;
            switch (m_site.beforeUpload(sounds, unit, m_session->link(), &reply)) {
            case SiteKeeping::Ready::Go:
                return true;
            case SiteKeeping::Ready::NotRead:
                // The reply is copied into the step, because it goes out of scope when `ready`
                // returns.
                ui([this, reply] { log(readFailure(reply)); });
                return false;
            case SiteKeeping::Ready::Unavailable:
                break;
            }
            // Unavailable, like NotRead, makes `ready` return false.
            ui([this] { log(SiteKeeping::unavailableLine()); });
            return false;
        };
        SoundUpload upload(m_session->link(), m_session->clock(), std::move(view));
        const bool done = upload.run(set, ready);
        // The upload's last byte becomes the held one, which Button1Click() logs when a handshake
        // fails.
        m_held.heard(upload.lastByte());
        // This is called whether or not `ready` refused. With no record held, end() does nothing.
        m_site.uploadEnded(done);
    });
}

void TForm1::Button6Click() { upload(SoundUpload::Set::Messages); }

void TForm1::Button8Click() { upload(SoundUpload::Set::Siren); }
