/*
 * Creates and opens a site folder and writes into it. init checks that the folder holds no
 * site.json yet and checks the optional template. It then makes backups/, copies the template in,
 * starts the journal's sealing and writes site.json last, returning the verification key to the
 * caller. open reads site.json back into a Site. The Site's template and sealed flags steer
 * templateFile() and the Journal sealing mode used by record() and check(). Site files are written
 * with links refused, and backups/ is checked not to be a link before it is made or written into.
 */
#include "records/site.h"

#include "device/settingslayout.h"
#include "records/files.h"
#include "records/journal.h"
#include "records/settingsfile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <sys/stat.h>

namespace {

QString siteFile(const QString &dir) { return dir + QStringLiteral("/site.json"); }
const QString TemplateName = QStringLiteral("template.json");

// lstat examines the path itself rather than what it points to. A dangling link therefore still
// counts, while a missing path or a failed lstat counts as no link.
bool isLink(const QString &name)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(name).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The site's backups/ folder: a folder of its own, never a link to one elsewhere.
bool backupsFolderHolds(const QString &dir, QString *error)
{
    const QString backups = dir + QStringLiteral("/backups");
    if (isLink(backups)) {
        *error = backups + QStringLiteral(": ") + Files::linkRefused();
        return false;
    }
    return true;
}

} // namespace

std::optional<QByteArray> Site::init(const QString &dir, const QString &name,
                                     const QString &templateFile, QString *error)
{
    // QFileInfo::exists follows links, so a dangling link named site.json would read as absent.
    // The isLink test catches that case too.
    if (QFileInfo::exists(siteFile(dir)) || isLink(siteFile(dir))) {
        *error = dir + QStringLiteral(" holds a site already");
        return std::nullopt;
    }
    std::optional<QByteArray> templateText;
    // An empty templateFile means the site has no template, and templateText stays empty.
    if (!templateFile.isEmpty()) {
        QString why;
        templateText = Files::readSmall(templateFile, &why);
        // The template must read and parse as a settings file before anything is made in the
        // folder. A bad template therefore leaves no backups/ behind.
        if (!templateText || !SettingsFile::parse(*templateText, &why)) {
            *error = templateFile + QStringLiteral(": ") + why;
            return std::nullopt;
        }
    }
    // The link test comes before mkpath, so an existing link named backups is refused instead of
    // being taken as the folder.
    if (!backupsFolderHolds(dir, error))
        return std::nullopt;
    if (!QDir().mkpath(dir + QStringLiteral("/backups"))) {
        *error = QStringLiteral("cannot make ") + dir + QStringLiteral("/backups");
        return std::nullopt;
    }
    const QString templatePath = dir + QLatin1Char('/') + TemplateName;
    QString why;
    if (templateText && !Files::saveNew(templatePath, *templateText, &why, Files::Links::Refuse)) {
        *error = templatePath + QStringLiteral(": ") + why;
        return std::nullopt;
    }
    // The sealing key is returned to the caller and never written into site.json.
    const std::optional<QByteArray> key = Journal::startSealing(dir, error);
    if (!key)
        return std::nullopt;
    // The name defaults to the folder's last component: "/sites/north" gives "north". "template"
    // is null without a template, and a site made here is always sealed.
    const QJsonObject site{
        {QStringLiteral("name"), name.isEmpty() ? QFileInfo(dir).fileName() : name},
        {QStringLiteral("created"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
        {QStringLiteral("template"), templateText ? QJsonValue(TemplateName) : QJsonValue()},
        {QStringLiteral("sealed"), true},
    };
    // site.json is written last, so its presence means every earlier step succeeded.
    if (!Files::saveNew(siteFile(dir), QJsonDocument(site).toJson(QJsonDocument::Indented), &why,
                        Files::Links::Refuse)) {
        *error = siteFile(dir) + QStringLiteral(": ") + why;
        return std::nullopt;
    }
    return key;
}

std::optional<Site> Site::open(const QString &dir, QString *error)
{
    QString why;
    const std::optional<QByteArray> text =
        Files::readSmall(siteFile(dir), &why, Files::Links::Refuse);
    if (!text) {
        *error = dir + QStringLiteral(" is no site (") + siteFile(dir) + QStringLiteral(": ") +
                 why + QStringLiteral(")");
        return std::nullopt;
    }
    // Text that is not JSON, or not an object, yields an empty object here, as does "{}". All
    // three are refused.
    const QJsonObject json = QJsonDocument::fromJson(*text).object();
    if (json.isEmpty()) {
        *error = dir + QStringLiteral(" is no site (") + siteFile(dir) +
                 QStringLiteral(" is no site description)");
        return std::nullopt;
    }
    Site site;
    site.m_dir = dir;
    site.m_name = json.value(QStringLiteral("name")).toString();
    // Only a string counts as a template; the null written by init for "none" does not.
    site.m_hasTemplate = json.value(QStringLiteral("template")).isString();
    // A missing "sealed" reads as false, so such a site's journal is taken as found.
    site.m_sealed = json.value(QStringLiteral("sealed")).toBool();
    return site;
}

QString Site::templateFile() const
{
    return m_hasTemplate ? m_dir + QLatin1Char('/') + TemplateName : QString();
}

std::optional<QString> Site::backup(const SettingsBlock::Block &block, const QString &port,
                                    QString *error) const
{
    using SettingsLayout::FieldId;
    const int address =
        SettingsBlock::value(SettingsLayout::field(FieldId::NetworkAddress), block.data());
    const int zone = SettingsBlock::value(SettingsLayout::field(FieldId::AlertZone), block.data());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QByteArray contents = SettingsFile::write(block, port, now.toString(Qt::ISODateWithMs));
    // Address 7 and zone 12 give "backups/address-007_zone-012_" followed by the UTC time. Numbers
    // wider than three digits are kept whole.
    const QString stem = QStringLiteral("backups/address-%1_zone-%2_%3")
                             .arg(address, 3, 10, QLatin1Char('0'))
                             .arg(zone, 3, 10, QLatin1Char('0'))
                             .arg(now.toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'")));
    if (!backupsFolderHolds(m_dir, error)) {
        *error = QStringLiteral("cannot save the backup: ") + *error;
        return std::nullopt;
    }
    // Tries up to 99 names: the plain stem first, then "-2" up to "-99" before ".json".
    for (int n = 1; n < 100; ++n) {
        const QString name =
            stem + (n == 1 ? QString() : QStringLiteral("-%1").arg(n)) + QStringLiteral(".json");
        QString why;
        if (Files::saveNew(m_dir + QLatin1Char('/') + name, contents, &why, Files::Links::Refuse))
            return name;
        // Only a name found taken moves on to the next number. Any other failure to save ends the
        // backup with its reason.
        if (QFileInfo::exists(m_dir + QLatin1Char('/') + name))
            continue; // taken meanwhile: by another unit with the same address, or another run
        *error = QStringLiteral("cannot save the backup ") + m_dir + QLatin1Char('/') + name +
                 QStringLiteral(": ") + why;
        return std::nullopt;
    }
    *error =
        QStringLiteral("cannot save the backup %1/%2.json: every name is taken").arg(m_dir, stem);
    return std::nullopt;
}

// A sealed site requires every record to be sealed; an unsealed one follows what the journal
// already holds.
Journal::Appended Site::record(const QJsonObject &record) const
{
    return Journal::append(m_dir, record,
                           m_sealed ? Journal::Sealing::Required : Journal::Sealing::AsFound);
}

Journal::Check Site::check(const QByteArray &verificationKey) const
{
    return Journal::check(m_dir, verificationKey,
                          m_sealed ? Journal::Sealing::Required : Journal::Sealing::AsFound);
}
