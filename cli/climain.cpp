/*
 * Turns the tool's command line into one call of a Commands function and an exit status.
 * CliMain::runCommand finds the command word with commandAt, handles --help, --version and
 * --com-dir given before it, looks the word up in CommandTable, and passes that row's function the
 * remaining arguments, headed by "tarvik2-cli NAME". Each command function builds a CommandLine,
 * adds its own options, and calls parse(), which checks the count of arguments, the -p ports and
 * the site folder; -1 lets the command go on, and any other value is returned as the status.
 * Checks that need no port, such as output file names, settings files and WAV files, run before
 * Commands is called, so a refusal at that point sends nothing to a unit. usage() builds the
 * top-level help from CommandTable and Status::Meanings.
 */
#include "cli/climain.h"

#include "cli/doctor.h"
#include "cli/output.h"
#include "cli/portcommands.h"
#include "cli/subcommands.h"
#include "device/protocol.h"
#include "device/settingslayout.h"
#include "records/files.h"
#include "records/journal.h"
#include "records/report.h"
#include "records/sealkey.h"
#include "records/siterecord.h"
#include "records/status.h"
#include "upload/soundupload.h"
#include "version.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace {

// The text before the command rows that usage() builds from CommandTable.
const char UsageHead[] = R"(Usage: tarvik2-cli [--com-dir DIR] COMMAND [ARGS]

Backs up, restores and clones the settings of TARVIK2 announcer units, uploads their
recordings and logs their measurements, over serial ports.

Commands:
)";

// Ends at the "Exit status:" heading because usage() appends a line for each entry of
// Status::Meanings right after this text.
const char UsageTail[] = R"(
Site records:
  With --site DIR (or $TARVIK2_SITE), read, write, reset, upload and info keep a record in
  the site folder DIR: before write, reset or upload sends anything the unit's confirmed
  settings are saved under DIR/backups/ (named by address, zone and UTC time; never
  replaced), and a backup that cannot be saved stops the change (exit status 2). Every
  operation keeps its record in DIR/journal.jsonl: time, operator (--operator NAME, else the
  login name), port and adapter, the unit, the changes, the verify result, the exit status,
  uploaded files with their SHA-256, and the backup. A change is two records: its intent,
  written before anything is sent (nothing is sent when it cannot be written), and its
  outcome once the unit has answered; an intent with no outcome is shown as "interrupted:
  outcome unknown". Nothing is done while the journal does not verify (exit status 2). An
  empty --site is refused.

What site verify proves:
  Without --key: that the journal, journal.head and journal.key agree with each other (no
  line changed, inserted or removed by hand). Anyone who can edit the files can recompute the
  SHA-256 chain and the head, so this does not prove the records are the tool's.
  With --key KEY (the verification key site init printed once, and the site never keeps):
  that every record is as the tool sealed it (HMAC-SHA256 under a key that moves on by a
  one-way step after each record, the old key overwritten), from the first, even against
  someone holding the site folder later; a key file restored from an older copy is named.
  No check of the folder alone proves that no records were cut off the end together with the
  head and the key: compare the record count and the last record's SHA-256 with an earlier
  report, which gives both on its first page.

"tarvik2-cli COMMAND --help" describes one command.

Options:
  --com-dir DIR   the folder of COM1..COM40 links ($TARVIK2_COM_DIR, else ~/.config/tarvik2/com)
  -h, --help      this text
  --version       the tool's version

Ports:
  PORTS is one or more of COM1..COM40 or device paths, separated by commas. A COM name is a
  link of that name in the COM folder, else /dev/ttyS0-3 (COM1-4), /dev/ttyUSB0-7 (COM5-12),
  /dev/ttyACM0-7 (COM13-20), /dev/ttyS4-23 (COM21-40). With several ports the command runs
  on all of them at once, every output line starts with "NAME: ", and an output file name
  must contain {port}.

Exit status:
)";

// The parser of one command: its description, options and arguments, --help and --com-dir.
struct CommandLine {
    // Held by reference, so the Output must outlive the CommandLine; every refusal, help text and
    // note of parse() goes through it.
    const Output &out;
    // Each command adds its own options and positional arguments to the parser after the
    // constructor and before parse().
    QCommandLineParser parser;
    // Accepted after the command word as well, so --com-dir may stand on either side of it;
    // parse() puts it into TARVIK2_COM_DIR, where runCommand puts one given before the word.
    QCommandLineOption comDir{QStringLiteral("com-dir"),
                              QStringLiteral("The folder of COM1..COM40 links."),
                              QStringLiteral("DIR")};
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("This text.")};
    // Added to the parser only for commands that take ports, so for any other command -p is an
    // unknown option that parse() refuses.
    QCommandLineOption ports{{QStringLiteral("p"), QStringLiteral("ports")},
                             QStringLiteral("COM1..COM40 or device paths, separated by commas."),
                             QStringLiteral("PORTS")};
    // Added, with --operator, only for commands built with siteRecords set.
    QCommandLineOption siteDir{QStringLiteral("site"),
                               QStringLiteral("Keep a record in the site folder DIR "
                                              "($TARVIK2_SITE): a backup before every change "
                                              "and a journal record of the operation."),
                               QStringLiteral("DIR")};
    QCommandLineOption operatorName{QStringLiteral("operator"),
                                    QStringLiteral("Who runs it, for the journal (default: the "
                                                   "login name)."),
                                    QStringLiteral("NAME")};
    // None: no -p option at all; Required: parse() refuses a run without -p; Optional: doctor,
    // which checks every COM name when -p is not given.
    enum class Ports { None, Required, Optional };
    Ports takesPorts = Ports::None;
    bool withSite = false;
    std::optional<QList<Port>> portsGiven; // after parse(): the ports -p named
    // Set by parse() only when a site folder was named and opened with no problem; otherwise it
    // stays empty and siteContext() gives null.
    std::optional<SiteContext> site;

    CommandLine(const Output &out, const QString &description, Ports withPorts,
                bool siteRecords = false)
        : out(out), takesPorts(withPorts), withSite(siteRecords)
    {
        parser.setApplicationDescription(description);
        // Options may follow the positional arguments, so "write FILE -p COM5" reads like "write
        // -p COM5 FILE".
        parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
        parser.addOption(help);
        parser.addOption(comDir);
        if (takesPorts != Ports::None)
            parser.addOption(ports);
        if (withSite)
            parser.addOptions({siteDir, operatorName});
    }

    // The site the run keeps its record in; none without --site or $TARVIK2_SITE.
    const SiteContext *siteContext() const { return site ? &*site : nullptr; }

    // Parses, -p's ports and the site included; returns -1 to go on, or the status to end
    // with (after --help or an error).
    int parse(const QStringList &arguments, int positionalMin, int positionalMax)
    {
        // Unknown options and options missing their value end here, with the parser's own message.
        if (!parser.parse(arguments))
            return out.refuse(parser.errorText());
        // Help is handled before the count of arguments is checked, so "COMMAND --help" works
        // without the arguments the command needs.
        if (parser.isSet(help)) {
            // The usage line names the command, not the path the tool was started by.
            QString text = parser.helpText();
            // The pattern has no multiline option, so ^ matches only the start of the text: the
            // first word after "Usage: " becomes arguments.first(), which runCommand sets to
            // "tarvik2-cli NAME", giving "Usage: tarvik2-cli read [options]" for read.
            text.replace(QRegularExpression(QStringLiteral("^Usage: \\S+")),
                         QStringLiteral("Usage: ") + arguments.first());
            out.print(text);
            return Status::Done;
        }
        // A --com-dir after the command word is applied after one given before it, so it wins when
        // both are given.
        if (parser.isSet(comDir))
            qputenv("TARVIK2_COM_DIR", QFile::encodeName(parser.value(comDir)));
        const qsizetype count = parser.positionalArguments().size();
        // Both bounds are inclusive: link asks for exactly 1 or exactly 2, upload for 1 to 2.
        if (count < positionalMin || count > positionalMax)
            return out.refuse(QStringLiteral("wrong number of arguments; see --help"));
        if (takesPorts == Ports::Required && !parser.isSet(ports))
            return out.refuse(QStringLiteral("name the ports with -p"));
        // parsePorts returns nothing on a bad list and describes the problem in error; portsGiven
        // stays empty when -p is absent, which only an Optional command can reach.
        if (takesPorts != Ports::None && parser.isSet(ports)) {
            QString error;
            portsGiven = parsePorts(parser.value(ports), &error);
            if (!portsGiven)
                return out.refuse(error);
        }
        if (withSite) {
            // An empty --site is a variable that was not set: the record asked for would
            // silently not be kept.
            if (parser.isSet(siteDir) && parser.value(siteDir).isEmpty())
                return out.refuse(QStringLiteral("--site needs a folder; nothing was sent"));
            // --site wins over the environment; an empty or unset TARVIK2_SITE means no site, with
            // no refusal, unlike an empty --site.
            const QString dir = parser.isSet(siteDir) ? parser.value(siteDir)
                                                      : qEnvironmentVariable("TARVIK2_SITE");
            if (!dir.isEmpty()) {
                // The operator recorded is --operator when given, even if empty, else loginName().
                SiteOpening opening = openSite(
                    dir, parser.isSet(operatorName) ? parser.value(operatorName) : loginName());
                // Every problem other than None ends the command before any port is opened, each
                // with its own text naming the folder.
                switch (opening.problem) {
                case SiteOpening::Problem::None:
                    site = std::move(opening.context);
                    break;
                case SiteOpening::Problem::NoSite:
                    return out.refuse(opening.detail + QStringLiteral("; nothing was sent"));
                case SiteOpening::Problem::Unreadable:
                    return out.refuse(QStringLiteral("cannot read the journal of ") + dir +
                                      QStringLiteral(": ") + opening.detail +
                                      QStringLiteral("; nothing was sent"));
                // The refusal points at site verify, which names each failing line, since this
                // text gives only the first detail.
                case SiteOpening::Problem::DoesNotVerify:
                    return out.refuse(QStringLiteral("the journal ") + dir +
                                      QStringLiteral("/journal.jsonl does not verify: ") +
                                      opening.detail +
                                      QStringLiteral("; 'tarvik2-cli site verify ") + dir +
                                      QStringLiteral("' names every problem. Nothing was sent"));
                }
            }
        }
        // -1 cannot be mistaken for an ending, because every caller ends only on a value of zero
        // or more.
        return -1;
    }

    // The verification key given with `key`: empty without it, nothing (refused, the status in
    // *status) when it is no key.
    std::optional<QByteArray> verificationKey(const QCommandLineOption &key, int *status)
    {
        // Without --key the result is an empty QByteArray, not nothing: the caller goes on and
        // passes that empty key along; only nothing stops the command.
        if (!parser.isSet(key))
            return QByteArray();
        // The key is read as Latin-1 text and parsed by SealKey::fromText; a value it cannot parse
        // leaves parsed empty.
        const auto parsed = SealKey::fromText(parser.value(key).toLatin1());
        // *status is written only on refusal, so callers start it at 0 and look at it only when
        // the result is empty.
        if (!parsed)
            *status = out.refuse(QStringLiteral("--key takes the verification key that site "
                                                "init printed: 64 hex digits"));
        return parsed;
    }
};

// The file name of -o or --csv, checked before any port is opened; nothing when it is refused
// (with the status in *status). Empty, like "-", stands for standard output. With several
// ports the name needs {port}, and no two ports may come to the same file. A file that is
// saved whole over what is there (`replacing`) must be a regular file, if it exists at all.
std::optional<QString> outputPattern(const Output &out, const QString &given, const QString &option,
                                     const QList<Port> &ports, bool replacing, int *status)
{
    // "-" and an empty value both become the empty pattern, which the commands take as standard
    // output.
    const QString pattern = given == QLatin1String("-") ? QString() : given;
    if (pattern.isEmpty())
        return pattern;
    // With one port a fixed name is fine; with two ports, "-o out.cfg" would send both to one file
    // and is refused before any port is opened.
    if (ports.size() > 1 && !pattern.contains(QLatin1String("{port}"))) {
        *status = out.refuse(
            QStringLiteral("with several ports, %1 needs {port} in the file name").arg(option));
        return std::nullopt;
    }
    // Maps each port's cleaned absolute path to the port that claimed it first, so two spellings
    // that reach the same file after absoluteFilePath and cleanPath count as one file and are
    // reported with both port names.
    QHash<QString, QString> portOfFile;
    for (const Port &port : ports) {
        const QString name = portFileName(pattern, port);
        const QString file = QDir::cleanPath(QFileInfo(name).absoluteFilePath());
        if (portOfFile.contains(file)) {
            *status =
                out.refuse(QStringLiteral("ports %1 and %2 would both write %3; nothing was sent")
                               .arg(portOfFile.value(file), port.name, name));
            return std::nullopt;
        }
        portOfFile.insert(file, port.name);
        QString error;
        // Only read passes replacing; monitor passes false because its log is written as it comes.
        // Every port's file is checked here, so one unwritable file refuses the whole run.
        if (replacing && !Files::mayReplace(name, &error)) {
            *status = out.refuse(QStringLiteral("cannot write %1: %2").arg(name, error));
            return std::nullopt;
        }
    }
    // The pattern is returned unchanged; the file name of each port is made from it again later.
    return pattern;
}

// Takes no ports and no positional arguments; --all and --json go straight into the options of
// Commands::ports.
int commandPorts(const Runner &run, const QStringList &arguments)
{
    CommandLine line(
        run.out(),
        QStringLiteral("Lists the COM names that reach a device: the device, whether it is "
                       "free or who holds it, its stable name, its USB identity and its "
                       "adapter."),
        CommandLine::Ports::None);
    const QCommandLineOption all(QStringLiteral("all"),
                                 QStringLiteral("Also the serial devices no COM name reaches."));
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("The same as JSON."));
    line.parser.addOption(all);
    line.parser.addOption(json);
    if (const int status = line.parse(arguments, 0, 0); status >= 0)
        return status;
    return Commands::ports(run.out(),
                           {.all = line.parser.isSet(all), .json = line.parser.isSet(json)});
}

int commandLink(const Runner &run, const QStringList &arguments)
{
    CommandLine line(
        run.out(),
        QStringLiteral("Links a COM name to a device by its most stable name: by-id where "
                       "the adapter has a serial of its own, else by-path (the USB "
                       "socket), else the node. --remove takes the link away."),
        CommandLine::Ports::None);
    const QCommandLineOption remove(QStringLiteral("remove"),
                                    QStringLiteral("Remove the link COMn."));
    line.parser.addOption(remove);
    line.parser.addPositionalArgument(QStringLiteral("COMn"), QStringLiteral("COM1 to COM40."));
    line.parser.addPositionalArgument(
        QStringLiteral("DEVICE"), QStringLiteral("The device: a node, a by-id or by-path name."));
    // Scans the raw arguments before parsing because the number of positional arguments allowed
    // depends on --remove: exactly 1 with it, exactly 2 without.
    const bool removing = arguments.contains(QStringLiteral("--remove"));
    if (const int status = line.parse(arguments, removing ? 1 : 2, removing ? 1 : 2); status >= 0)
        return status;
    const QStringList names = line.parser.positionalArguments();
    // parse() has checked the count, so names[1] exists whenever removing is false.
    return removing ? Commands::unlink(run.out(), names[0])
                    : Commands::link(run.out(), names[0], names[1]);
}

int commandDoctor(const Runner &run, const QStringList &arguments)
{
    CommandLine line(
        run.out(),
        QStringLiteral(
            "Checks what keeps the tool from a port, one line each (ok, note or FAIL), and says\n"
            "under each failed check how to put it right: the device and your access to it,\n"
            "programs that hold it, brltty's and ModemManager's udev rules, the low-latency\n"
            "mode; then the COM folder's links. With -p it checks the ports named, one after\n"
            "the other, and asks each for a handshake; without, every COM name that leads to a\n"
            "device the system has. Exit status 3 when a check fails."),
        CommandLine::Ports::Optional);
    if (const int status = line.parse(arguments, 0, 0); status >= 0)
        return status;
    // portsGiven may be empty here, which tells doctor to check every COM name instead of named
    // ports.
    return Commands::doctor(run, line.portsGiven);
}

// A command that takes nothing but its ports.
int portsOnlyCommand(const Runner &run, const QStringList &arguments, const QString &description,
                     int (*command)(const Runner &, const QList<Port> &, const SiteContext *))
{
    // Ports are Required, so a successful parse() has always filled portsGiven and the dereference
    // below has a value.
    CommandLine line(run.out(), description, CommandLine::Ports::Required, true);
    if (const int status = line.parse(arguments, 0, 0); status >= 0)
        return status;
    return command(run, *line.portsGiven, line.siteContext());
}

int commandInfo(const Runner &run, const QStringList &arguments)
{
    return portsOnlyCommand(run, arguments,
                            QStringLiteral("Handshake, then the unit's device type, software "
                                           "version, network address and alert zone."),
                            &Commands::info);
}

int commandRead(const Runner &run, const QStringList &arguments)
{
    // Required ports and site records: parse() refuses a run without -p and opens the site folder
    // when one is named.
    CommandLine line(run.out(), QStringLiteral("Reads the unit's settings into a settings file."),
                     CommandLine::Ports::Required, true);
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("The file; {port} stands for the port's "
                                                   "name. Standard output without it, or "
                                                   "with -."),
                                    QStringLiteral("FILE"));
    line.parser.addOption(output);
    if (const int status = line.parse(arguments, 0, 0); status >= 0)
        return status;
    // Filled, because Ports::Required makes parse() refuse a run without -p.
    const QList<Port> &ports = *line.portsGiven;
    int status = 0;
    // replacing is true: a settings file is saved whole over what is there, so an existing target
    // must be a regular file.
    const auto pattern = outputPattern(run.out(), line.parser.value(output), QStringLiteral("-o"),
                                       ports, true, &status);
    // An empty pattern reaches read as standard output.
    return pattern ? Commands::read(run, ports, *pattern, line.siteContext()) : status;
}

// The written numbers whose range is narrower than their bytes, as "KEY MIN-MAX, ...".
QString narrowRanges()
{
    // Lists only fields the write sends, of number kind, whose range is narrower than widthMax
    // allows: a field with min 0 and max equal to widthMax is left out, one with min 1 is listed
    // as "KEY 1-MAX".
    QStringList ranges;
    for (const SettingsLayout::Field &field : SettingsLayout::Fields) {
        if (field.written && field.kind == SettingsLayout::Kind::Number &&
            (field.min > 0 || field.max < SettingsLayout::widthMax(field)))
            ranges << QStringLiteral("%1 %2-%3")
                          .arg(QLatin1String(field.key))
                          .arg(field.min)
                          .arg(field.max);
    }
    return ranges.join(QStringLiteral(", "));
}

int commandWrite(const Runner &run, const QStringList &arguments)
{
    // The description is built at run time so the ranges it names come from SettingsLayout and not
    // from fixed text.
    CommandLine line(
        run.out(),
        QStringLiteral(
            "Writes a settings file to the unit, then reads it back after the unit's 10 s\n"
            "pause and compares.\n\n"
            "The unit's own block is read first, and only the fields that the file (or\n"
            "--set) gives another value are laid over it; everything else goes back as the\n"
            "unit holds it. A field the write changes must lie in its range\n(") +
            narrowRanges() + QStringLiteral(")."),
        CommandLine::Ports::Required, true);
    const QCommandLineOption set(QStringLiteral("set"),
                                 QStringLiteral("Writes KEY=VALUE instead of the file's value; "
                                                "may be given several times."),
                                 QStringLiteral("KEY=VALUE"));
    const QCommandLineOption whole(QStringLiteral("whole"),
                                   QStringLiteral("Sends the file's own 512 bytes with its "
                                                  "fields laid over: restores a backup. The "
                                                  "informative fields stay the unit's."));
    const QCommandLineOption dryRun(QStringLiteral("dry-run"),
                                    QStringLiteral("Reads the unit and prints what would "
                                                   "change; sends no write."));
    const QCommandLineOption noVerify(QStringLiteral("no-verify"),
                                      QStringLiteral("Ends once the block is sent: no pause, "
                                                     "no read-back."));
    const QCommandLineOption force(QStringLiteral("force"),
                                   QStringLiteral("With --whole, writes a file read from "
                                                  "another device type."));
    line.parser.addOptions({set, whole, dryRun, noVerify, force});
    line.parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("A settings file."));
    // Exactly one positional argument, the settings file.
    if (const int status = line.parse(arguments, 1, 1); status >= 0)
        return status;
    const QList<Port> &ports = *line.portsGiven;

    const QString name = line.parser.positionalArguments().first();
    QString error;
    // The file is read and parsed before any port is opened, so a bad file sends nothing.
    const std::optional<QByteArray> text = Files::readSmall(name, &error);
    if (!text)
        return run.out().refuse(QStringLiteral("cannot read %1: %2").arg(name, error));
    const auto contents = SettingsFile::parse(*text, &error);
    if (!contents)
        return run.out().refuse(QStringLiteral("%1: %2; nothing was sent").arg(name, error));
    Commands::WriteOptions options;
    // The parsed file is kept whole for --whole, while wanted starts as its fields and takes the
    // --set values laid over it.
    options.file = *contents;
    options.wanted = contents->fields;
    // Each --set overrides the file; two for one field would leave one of them unsaid.
    QSet<QString> setKeys;
    for (const QString &assignment : line.parser.values(set)) {
        // Each assignment is applied in order; applySet fills error when the assignment is
        // refused.
        if (!SettingsFile::applySet(assignment, options.wanted, &error))
            return run.out().refuse(error + QStringLiteral("; nothing was sent"));
        // The key is the text before the first '='. With "--set KEY=1 --set KEY=2", KEY=1 is
        // applied, then the second is applied and KEY is found in setKeys, so the run is refused
        // and nothing is sent.
        const QString key = assignment.left(assignment.indexOf(QLatin1Char('=')));
        if (setKeys.contains(key))
            return run.out().refuse(
                QStringLiteral("--set %1 is given twice; nothing was sent").arg(key));
        setKeys.insert(key);
    }
    options.whole = line.parser.isSet(whole);
    options.force = line.parser.isSet(force);
    options.dryRun = line.parser.isSet(dryRun);
    // Verification is on unless --no-verify is given.
    options.verify = !line.parser.isSet(noVerify);
    return Commands::write(run, ports, options, line.siteContext());
}

int commandReset(const Runner &run, const QStringList &arguments)
{
    // Takes only its ports; the description states what Commands::reset does.
    return portsOnlyCommand(run, arguments,
                            QStringLiteral("Writes the factory settings over the first 50 bytes "
                                           "of the unit's block and checks them by reading them "
                                           "back."),
                            &Commands::reset);
}

// Why a sound file cannot be sent.
QString refusalText(const SoundUpload::Event &event, const QString &file)
{
    using Refusal = SoundUpload::Event::Refusal;
    // None and Missing share the plain text; BadHeader breaks out to the WAV text after the
    // switch, which also serves any value not listed.
    switch (event.refusal) {
    case Refusal::None:
    case Refusal::Missing:
        return QStringLiteral("cannot read %1").arg(file);
    case Refusal::NotRegular:
        return QStringLiteral("cannot read %1: not a regular file").arg(file);
    case Refusal::Changed:
        return QStringLiteral("%1 changed while it was read").arg(file);
    case Refusal::BadHeader:
        break;
    }
    return QStringLiteral("%1 is not a WAV file the unit takes").arg(file);
}

int commandUpload(const Runner &run, const QStringList &arguments)
{
    CommandLine line(run.out(),
                     QStringLiteral("Uploads the two alert messages or the siren as WAV "
                                    "files, block by block."),
                     CommandLine::Ports::Required, true);
    const QCommandLineOption messages(QStringLiteral("messages"),
                                      QStringLiteral("Uploads PPK1.wav and PPK2.wav, "
                                                     "given as the two arguments."));
    const QCommandLineOption siren(QStringLiteral("siren"),
                                   QStringLiteral("Uploads SIREN.wav, given as the argument."));
    line.parser.addOptions({messages, siren});
    line.parser.addPositionalArgument(QStringLiteral("FILES"), QStringLiteral("The WAV files."),
                                      QStringLiteral("FILE..."));
    // One or two files are allowed here; the exact number depends on the set and is checked below.
    if (const int status = line.parse(arguments, 1, 2); status >= 0)
        return status;
    // Equal means both or neither, and each is refused: exactly one of the two must be given.
    if (line.parser.isSet(messages) == line.parser.isSet(siren))
        return run.out().refuse(QStringLiteral("give either --messages or --siren"));
    const QList<Port> &ports = *line.portsGiven;
    int status = 0;
    const SoundUpload::Set set =
        line.parser.isSet(messages) ? SoundUpload::Set::Messages : SoundUpload::Set::Siren;
    Commands::UploadOptions options;
    options.files = line.parser.positionalArguments();
    // fileCount gives the number of files the set needs; the messages name two, the siren one.
    if (options.files.size() != SoundUpload::fileCount(set))
        return run.out().refuse(
            line.parser.isSet(messages)
                ? QStringLiteral("--messages takes two files: PPK1.wav PPK2.wav")
                : QStringLiteral("--siren takes one file"));
    // Every file is read and checked once, before any port is opened.
    const auto sounds = SoundUpload::load(set, options.files, [&](const SoundUpload::Event &event) {
        if (event.kind == SoundUpload::Event::Kind::Refused)
            status = run.out().refuse(refusalText(event, options.files.value(event.slot)));
    });
    // An empty result means a file was refused, and status holds the refusal that callback last
    // returned.
    if (!sounds)
        return status;
    // The unit takes an upload of no block as an empty recording.
    for (int slot = 0; slot < options.files.size(); ++slot) {
        // blocks counts the whole blocks of SoundBlockSize bytes in each slot's file; a file with
        // none is refused here, before any port is opened.
        if (sounds->blocks[std::size_t(slot)] == 0)
            return run.out().refuse(
                QStringLiteral("%1 holds no whole block of %2 bytes; nothing was sent")
                    .arg(options.files[slot], QString::number(SoundBlockSize)));
    }
    options.sounds = *sounds;
    return Commands::upload(run, ports, options, line.siteContext());
}

int commandMonitor(const Runner &run, const QStringList &arguments)
{
    CommandLine line(
        run.out(),
        QStringLiteral(
            "Logs the unit's six measurements as CSV: time,ppk1,ppk2,gochs,adc,light,power.\n"
            "Ctrl+C ends it.\n\n"
            "A lost line is said (\"line lost at TIME\") and let go at once, and the tool\n"
            "waits for the same adapter: for a COM name, the device its link points at again\n"
            "(the same USB adapter, where it was one); for a device path, the device with the\n"
            "same identity (USB VID:PID and a serial of its own, else the USB socket, else\n"
            "the node), wherever it comes back. No other device is opened. Once the unit\n"
            "takes the handshake again (\"back at TIME, N s without data\"), the log goes on\n"
            "in the same file. Ctrl+C while the line is away ends with status 4."),
        CommandLine::Ports::Required);
    const QCommandLineOption interval(QStringLiteral("interval"),
                                      QStringLiteral("Milliseconds between measurements "
                                                     "(100)."),
                                      QStringLiteral("MS"), QStringLiteral("100"));
    const QCommandLineOption count(QStringLiteral("count"),
                                   QStringLiteral("Ends after N rows; missed replies and time "
                                                  "without the line do not count."),
                                   QStringLiteral("N"));
    const QCommandLineOption csv(QStringLiteral("csv"),
                                 QStringLiteral("The CSV file; {port} stands for the port's "
                                                "name. Standard output without it, or with "
                                                "-."),
                                 QStringLiteral("FILE"));
    const QCommandLineOption noReconnect(QStringLiteral("no-reconnect"),
                                         QStringLiteral("Ends with status 4 when the line is "
                                                        "lost, instead of waiting for it."));
    line.parser.addOptions({interval, count, csv, noReconnect});
    if (const int status = line.parse(arguments, 0, 0); status >= 0)
        return status;
    const QList<Port> &ports = *line.portsGiven;
    int status = 0;
    Commands::MonitorOptions options;
    bool ok = false;
    options.intervalMs = line.parser.value(interval).toInt(&ok);
    // toInt fails on anything but an integer; zero is allowed, a negative value is refused.
    if (!ok || options.intervalMs < 0)
        return run.out().refuse(QStringLiteral("--interval takes milliseconds"));
    if (line.parser.isSet(count)) {
        // Read only when --count is given; a count below 1 or text that is not a number is
        // refused.
        options.count = line.parser.value(count).toLongLong(&ok);
        if (!ok || options.count < 1)
            return run.out().refuse(QStringLiteral("--count takes a number from 1"));
    }
    // A log may go to a FIFO or a device: it is written as it comes, never saved over.
    const auto pattern = outputPattern(run.out(), line.parser.value(csv), QStringLiteral("--csv"),
                                       ports, false, &status);
    if (!pattern)
        return status;
    // An empty pattern means the CSV goes to standard output.
    options.csvPattern = *pattern;
    options.reconnect = !line.parser.isSet(noReconnect);
    return Commands::monitor(run, ports, options);
}

int commandDiff(const Runner &run, const QStringList &arguments)
{
    CommandLine line(run.out(),
                     QStringLiteral("Prints where two sets of settings differ; exit status 1 "
                                    "when they do."),
                     CommandLine::Ports::None);
    // Neither side is a -p port: diff takes no -p, and each side is a file or a port written as
    // "port:NAME".
    line.parser.addPositionalArgument(QStringLiteral("A"),
                                      QStringLiteral("A settings file, or port:NAME."));
    line.parser.addPositionalArgument(QStringLiteral("B"),
                                      QStringLiteral("A settings file, or port:NAME."));
    if (const int status = line.parse(arguments, 2, 2); status >= 0)
        return status;
    const QStringList sides = line.parser.positionalArguments();
    return Commands::diff(run, sides[0], sides[1]);
}

int commandSite(const Runner &run, const QStringList &arguments)
{
    CommandLine line(run.out(),
                     QStringLiteral("site init DIR [--name NAME] [--template FILE]: makes a site "
                                    "folder. site verify DIR: checks that its journal is as it "
                                    "was written, and names each line that is not."),
                     CommandLine::Ports::None);
    const QCommandLineOption name(QStringLiteral("name"), QStringLiteral("The site's name."),
                                  QStringLiteral("NAME"));
    const QCommandLineOption templateFile(
        QStringLiteral("template"), QStringLiteral("A settings file the site's units are held to."),
        QStringLiteral("FILE"));
    const QCommandLineOption key(QStringLiteral("key"),
                                 QStringLiteral("site verify: the verification key that site "
                                                "init printed; every record's seal is checked "
                                                "with it."),
                                 QStringLiteral("KEY"));
    line.parser.addOptions({name, templateFile, key});
    line.parser.addPositionalArgument(QStringLiteral("init|verify"), QStringLiteral("What to do."));
    line.parser.addPositionalArgument(QStringLiteral("DIR"), QStringLiteral("The site folder."));
    // Exactly two positional arguments: the action word and the folder. --name and --template
    // serve only init and --key only verify; given to the other action they are accepted and not
    // used.
    if (const int status = line.parse(arguments, 2, 2); status >= 0)
        return status;
    const QString action = line.parser.positionalArguments()[0];
    const QString dir = line.parser.positionalArguments()[1];
    if (action == QLatin1String("init"))
        return Commands::siteInit(run.out(), dir, line.parser.value(name),
                                  line.parser.value(templateFile));
    if (action == QLatin1String("verify")) {
        int status = 0;
        // A bad key ends the command before the site is read; no key gives an empty key, which
        // siteVerify gets as it is.
        const std::optional<QByteArray> verificationKey = line.verificationKey(key, &status);
        return verificationKey ? Commands::siteVerify(run.out(), dir, *verificationKey) : status;
    }
    // Any word other than init or verify is refused, quoted as given.
    return run.out().refuse(QStringLiteral("site takes init or verify, not '") + action +
                            QLatin1Char('\''));
}

int commandReport(const Runner &run, const QStringList &arguments)
{
    CommandLine line(run.out(),
                     QStringLiteral("Writes the site's report: a table of its units, a page per "
                                    "unit with its settings and their deviations from the "
                                    "template, and its history. PDF (A4), HTML or CSV, by the "
                                    "file's extension."),
                     CommandLine::Ports::None);
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("The report: FILE.pdf, FILE.html or FILE.csv."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption key(QStringLiteral("key"),
                                 QStringLiteral("The verification key that site init printed: "
                                                "the report then says whether every record's "
                                                "seal checks out."),
                                 QStringLiteral("KEY"));
    line.parser.addOptions({output, key});
    line.parser.addPositionalArgument(QStringLiteral("DIR"), QStringLiteral("The site folder."));
    if (const int status = line.parse(arguments, 1, 1); status >= 0)
        return status;
    const QString file = line.parser.value(output);
    // The file's ending is checked before the key is parsed and before anything of the site is
    // read.
    if (!Report::knownFormat(file))
        return run.out().refuse(QStringLiteral("-o takes a file ending in .pdf, .html or .csv"));
    int status = 0;
    const std::optional<QByteArray> verificationKey = line.verificationKey(key, &status);
    if (!verificationKey)
        return status;
    QString error;
    // The site folder is the one positional argument; the report's failure text comes back in
    // error.
    if (!Report::write(line.parser.positionalArguments().first(), file, *verificationKey, &error))
        return run.out().refuse(QStringLiteral("cannot write the report ") + file +
                                QStringLiteral(": ") + error);
    run.out().note(QStringLiteral("report written to ") + file);
    return Status::Done;
}

// Every command: its word and what runs it, and its entry under "Commands:" in the usage, a
// synopsis and a summary of a line or more (a command of two forms has a row for each).
struct CommandRow {
    // The word runCommand matches exactly, case included, against the first argument after the
    // options.
    const char *name;
    // Printed on its own line in usage() when it is longer than the summary column leaves room
    // for.
    const char *synopsis;
    // Lines broken with \n are indented by usage() to line up under the first.
    const char *summary;
    // Called with the command's arguments, headed by "tarvik2-cli NAME" in place of the program
    // path.
    int (*run)(const Runner &, const QStringList &);
};
// The rows' order is the order the usage lists them in. runCommand takes the first row whose name
// matches, so both "site" rows lead to commandSite; the second row exists only for its usage
// entry.
const CommandRow CommandTable[] = {
    {"ports", "ports [--all] [--json]",
     "COM names that reach a device: \"COM5 /dev/ttyUSB0\" per\n"
     "line, then free or busy (and who holds it), the stable\n"
     "name, USB VID:PID and serial, and the adapter with the\n"
     "quiet line the tool waits for; --all adds the serial\n"
     "devices no COM name reaches",
     commandPorts},
    {"link", "link COMn DEVICE | --remove COMn",
     "the link COMn in the COM folder, to DEVICE's by-id name\n"
     "(a unique serial), else its by-path name (the socket),\n"
     "else the node; the window finds its ports there too",
     commandLink},
    {"info", "info -p PORTS",
     "handshake and identity: device type, software version,\n"
     "address, zone, and the line's adapter",
     commandInfo},
    {"read", "read -p PORTS [-o FILE]", "settings to a settings file (FILE, or standard output)",
     commandRead},
    {"write",
     "write -p PORTS FILE [--set KEY=VALUE]... [--whole] [--dry-run] [--no-verify] [--force]",
     "settings from a settings file, read back and compared", commandWrite},
    {"reset", "reset -p PORTS", "factory settings, read back and checked", commandReset},
    {"upload", "upload -p PORTS (--messages PPK1.wav PPK2.wav | --siren SIREN.wav)",
     "the recordings, each file checked once before any port\n"
     "is opened, the same bytes to every unit",
     commandUpload},
    {"monitor", "monitor -p PORTS [--interval MS] [--count N] [--csv FILE] [--no-reconnect]",
     "measurements as CSV; a lost line is waited for, on\n"
     "the same adapter, and the log goes on",
     commandMonitor},
    {"diff", "diff A B", "A and B: a settings file, or a port as \"port:COM5\"", commandDiff},
    {"doctor", "doctor [-p PORTS]",
     "what keeps the tool from a port, one line each, with the\n"
     "fix for what fails: access, holders, brltty, ModemManager,\n"
     "low latency, the COM folder's links; with -p the ports\n"
     "named and a handshake, else every COM name that leads to\n"
     "a device",
     commandDoctor},
    {"site", "site init DIR [--name NAME] [--template FILE]",
     "a site folder: backups and a sealed commissioning\n"
     "journal; prints \"verification key: KEY\" once",
     commandSite},
    {"site", "site verify DIR [--key KEY]",
     "the journal's chain checked; each line that was\n"
     "changed, inserted or removed is named (exit status 1);\n"
     "with KEY every record's seal too",
     commandSite},
    {"report", "report DIR -o FILE [--key KEY]",
     "the site's report: PDF (A4), HTML or CSV by FILE's\n"
     "extension; a broken chain is said on its first page",
     commandReport},
};

// The usage text: its commands and exit statuses set from their tables.
QString usage()
{
    // Worked layout: two spaces, then the synopsis padded to 36, so the summary starts at column
    // 38; "read -p PORTS [-o FILE]" (23 characters) fits beside it, while a synopsis longer than
    // 34 goes on its own line and the summary starts on the next, indented by 38 spaces.
    constexpr int SynopsisWidth = 36;
    QString text = QString::fromUtf8(UsageHead);
    for (const CommandRow &row : CommandTable) {
        // The summary starts beside a synopsis that leaves it room, else under it.
        const QString synopsis = QLatin1String(row.synopsis);
        // A negative field width in arg() pads on the right, which left-aligns the synopsis.
        text += synopsis.size() <= SynopsisWidth - 2
                    ? QStringLiteral("  %1").arg(synopsis, -SynopsisWidth)
                    : QStringLiteral("  %1\n%2")
                          .arg(synopsis, QString(SynopsisWidth + 2, QLatin1Char(' ')));
        // Every break in the summary is followed by 38 spaces so its later lines align under its
        // first.
        text += QString::fromUtf8(row.summary)
                    .replace(QLatin1Char('\n'),
                             QLatin1Char('\n') + QString(SynopsisWidth + 2, QLatin1Char(' '))) +
                QLatin1Char('\n');
    }
    text += QString::fromUtf8(UsageTail);
    // Each meaning prints its codes, padded to 10, on its first line only; codes is cleared so
    // following lines show blank space in that column.
    for (const Status::Meaning &meaning : Status::Meanings) {
        QString codes = QLatin1String(meaning.codes);
        for (const char *line : meaning.lines) {
            // A null entry ends a meaning's lines before the end of its array.
            if (!line)
                break;
            text += QStringLiteral("  %1%2\n").arg(codes, -10).arg(QLatin1String(line));
            codes.clear();
        }
    }
    return text + QStringLiteral("  With several ports, the worst of them.\n");
}

// Where the command word stands in the arguments, past the options that come before it; -1
// when --help, --version or nothing comes first.
qsizetype commandAt(const QStringList &arguments)
{
    // Starts at 1 to skip the program's path. Any argument that is not one of the options
    // recognised here is taken as the command word, so "tarvik2-cli -x read" finds "-x" and ends
    // with "unknown command '-x'".
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == QLatin1String("-h") || argument == QLatin1String("--help") ||
            argument == QLatin1String("--version"))
            return -1;
        // "--com-dir DIR" skips DIR. A "--com-dir" with nothing after it falls to the branch below
        // and is itself returned as the command word, so it is refused as an unknown command.
        if (argument == QLatin1String("--com-dir") && i + 1 < arguments.size())
            ++i;
        else if (!argument.startsWith(QLatin1String("--com-dir=")))
            return i;
    }
    return -1;
}

} // namespace

// Results and notes are joined into one Output inside the runner, which also gets the session
// maker and the interrupts object built from ownsProcessSignals.
CliMain::CliMain(OutputStream &results, OutputStream &notes, SessionMaker sessions,
                 bool ownsProcessSignals)
    : m_interrupts(ownsProcessSignals),
      m_runner(Output(results, notes), std::move(sessions), m_interrupts)
{
}

QString CliMain::command(const QStringList &arguments)
{
    // Empty when help, version or nothing comes first, as commandAt gives -1 then.
    const qsizetype at = commandAt(arguments);
    return at < 0 ? QString() : arguments[at];
}

int CliMain::run(const QStringList &arguments)
{
    const Output &out = m_runner.out();
    // The command runs first, so closeResults sees everything it wrote.
    const int status = runCommand(arguments);
    // Results that did not all reach standard output are a failed run, whatever else went well.
    return out.closeResults() ? status : std::max(status, int(Status::BadInput));
}

int CliMain::runCommand(const QStringList &arguments)
{
    const Output &out = m_runner.out();
    const qsizetype at = commandAt(arguments);
    // The options before the command; the rest goes to the command's own parser.
    for (qsizetype i = 1; i < (at < 0 ? arguments.size() : at); ++i) {
        const QString &argument = arguments[i];
        if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
            out.print(usage());
            return Status::Done;
        }
        if (argument == QLatin1String("--version")) {
            out.print(QStringLiteral("tarvik2-cli %1\n").arg(QStringLiteral(TARVIK2_VERSION)));
            return Status::Done;
        }
        // Else --com-dir DIR or --com-dir=DIR: nothing else comes before the command word.
        if (argument == QLatin1String("--com-dir"))
            qputenv("TARVIK2_COM_DIR", QFile::encodeName(arguments[++i]));
        else
            qputenv("TARVIK2_COM_DIR", QFile::encodeName(argument.mid(10)));
    }
    // With no command word the usage goes to the notes stream, not the results, and the run counts
    // as bad input.
    if (at < 0) {
        out.printNote(usage());
        return Status::BadInput;
    }
    const QString &name = arguments[at];
    const auto command =
        std::find_if(std::begin(CommandTable), std::end(CommandTable),
                     [&name](const CommandRow &row) { return name == QLatin1String(row.name); });
    // The word is compared exactly, so "Read" or "rea" is refused as unknown.
    if (command == std::end(CommandTable))
        return out.refuse(QStringLiteral("unknown command '%1'; see --help").arg(name));
    // For "tarvik2-cli --com-dir /x read -p COM5" rest is ["tarvik2-cli read", "-p", "COM5"]: the
    // parser skips its first element as the program name, and help prints it in the usage line.
    const QStringList rest =
        QStringList{QStringLiteral("tarvik2-cli ") + name} + arguments.mid(at + 1);
    return command->run(m_runner, rest);
}
