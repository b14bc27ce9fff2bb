#include "app/apperror.h"
#include "app/handlerguard.h"
#include "app/sitekeeping.h"
#include "app/tform1.h"
#include "app/windowlook.h"
#include "app/windowprocess.h"
#include "version.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QString>
#include <QTranslator>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

namespace {

const char Usage[] = R"(Usage: TARVIK2 [--site DIR] [QT-OPTIONS]

Opens the service engineer's window for a TARVIK2 announcer unit: connects to the unit on a
COM port, reads, edits and writes its settings, uploads PPK1.wav, PPK2.wav and SIREN.wav from
the working folder, and shows its live measurements. tarvik2-cli does the same from a shell
or a script.

Options:
  -h, --help         this text
  --version          the program's version
  --site DIR         keep a record in the site folder DIR (made by tarvik2-cli site init):
                     before a settings write, the factory reset or an upload sends
                     anything, the unit's settings are saved under DIR/backups/ and the
                     change is appended to DIR/journal.jsonl, its outcome once the unit has
                     answered; a change the site cannot take is not sent. A folder that
                     holds no site, or whose journal does not verify, ends the program
                     with exit status 2. Without a site the window stores nothing
  -platform NAME, -display DISPLAY, ...
                     Qt's own options, taken as Qt takes them

Environment:
  TARVIK2_COM_DIR    the folder of COM1..COM40 links, else ~/.config/tarvik2/com; a name
                     with no link there is /dev/ttyS0-3 (COM1-4), /dev/ttyUSB0-7 (COM5-12),
                     /dev/ttyACM0-7 (COM13-20), /dev/ttyS4-23 (COM21-40)
  TARVIK2_SITE       the site folder, where --site is not given
  TARVIK2_OPERATOR   who runs the window, for the site's journal (default: the login name)
  QT_SCALE_FACTOR    the window's scale, for example 1.5, where the desktop's is not wanted
)";

// --help and --version are answered before Qt starts: they need no display, and Qt without one
// would abort the program. Returns true when one was given and answered.
bool answeredHelpOrVersion(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::fputs(Usage, stdout);
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs("TARVIK2 " TARVIK2_VERSION "\n", stdout);
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    if (answeredHelpOrVersion(argc, argv))
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    WindowProcess::prepare();
    // The window scales as one picture by the screen's factor as it stands (1.25, 1.5, ...),
    // from the desktop or from QT_SCALE_FACTOR / QT_SCREEN_SCALE_FACTORS.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/program.png")));
    // Qt's own texts (the edit boxes' and the log's context menus, the standard buttons) speak
    // the window's language; without Debian's qt6-translations-l10n they stay English.
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_ru"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);
    WindowLook::fix();
    // The site is checked before the window opens: a record asked for and not kept would leave
    // the engineer nothing to hand over.
    std::optional<SiteContext> site;
    QString siteError;
    if (SiteKeeping::fromArguments(QApplication::arguments(), &site, &siteError) ==
        SiteKeeping::Start::Refused) {
        std::fprintf(stderr, "TARVIK2: %s\n", siteError.toLocal8Bit().constData());
        HandlerGuard::showError(siteError);
        return 2;
    }
    TForm1::fitScale();
    try {
        TForm1 form;
        if (site)
            form.keepSite(*site);
        form.show();
        QApplication::exec();
    } catch (const AppError &e) {
        HandlerGuard::showError(e.message());
    } catch (const std::exception &) {
        HandlerGuard::showError(QString());
    }
    return 0;
}
