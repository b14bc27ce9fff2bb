/*
 * Explains why the current user may not read and write a device node. access() decides first; on
 * refusal, stat gives the owner, group and mode. Membership of the node's group and of dialout is
 * then checked against the running process's groups (Now) and the group database (NextLogin).
 * programRunning scans /proc for a process whose comm matches.
 */
#include "serial/nodeaccess.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace NodeAccess {

namespace {

bool inGroups(gid_t group, const std::vector<gid_t> &groups)
{
    return std::find(groups.cbegin(), groups.cend(), group) != groups.cend();
}

// The groups this login runs with: the ones it started with.
std::vector<gid_t> loginGroups()
{
    // getgroups(0, nullptr) returns the count; the second call fills the list, and a negative
    // result clamps to an empty one. The effective group is appended because the supplementary
    // list need not hold it.
    std::vector<gid_t> groups(std::size_t(std::max(0, ::getgroups(0, nullptr))));
    groups.resize(std::size_t(std::max(0, ::getgroups(int(groups.size()), groups.data()))));
    groups.push_back(::getegid());
    return groups;
}

// The groups the system's database gives the user now, added since the login started or not.
std::vector<gid_t> accountGroups(const passwd &user)
{
    std::vector<gid_t> groups(64);
    int count = int(groups.size());
    // getgrouplist returns -1 when 64 slots are too few and sets count to the size it needs, so
    // the list is grown and asked again.
    if (::getgrouplist(user.pw_name, user.pw_gid, groups.data(), &count) < 0) {
        groups.resize(std::size_t(count));
        ::getgrouplist(user.pw_name, user.pw_gid, groups.data(), &count);
    }
    groups.resize(std::size_t(std::max(0, count)));
    return groups;
}

Member membership(gid_t gid, const passwd *user)
{
    if (inGroups(gid, loginGroups()))
        return Member::Now;
    // NextLogin means the database lists the group but the running login lacks it; with no passwd
    // entry the answer is No.
    return user && inGroups(gid, accountGroups(*user)) ? Member::NextLogin : Member::No;
}

} // namespace

Account of(const QString &node)
{
    Account account;
    const QByteArray path = QFile::encodeName(node);
    // access() checks with the real user and groups. On success the Account keeps its defaults,
    // with allowed true.
    if (::access(path.constData(), R_OK | W_OK) == 0)
        return account;
    account.allowed = false;
    struct stat status {};
    ::stat(path.constData(), &status);
    const passwd *owner = ::getpwuid(status.st_uid);
    const group *owners = ::getgrgid(status.st_gid);
    account.owner = owner ? QString::fromLocal8Bit(owner->pw_name) : QString::number(status.st_uid);
    account.group =
        owners ? QString::fromLocal8Bit(owners->gr_name) : QString::number(status.st_gid);
    // A mode of 020660 masks to 0660 and is printed in octal, padded to four digits.
    account.mode = QString::number(status.st_mode & 07777, 8).rightJustified(4, u'0');
    account.groupMayUse = (status.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    const passwd *user = ::getpwuid(::getuid());
    if (user)
        account.user = QString::fromLocal8Bit(user->pw_name);
    account.inGroup = membership(status.st_gid, user);
    const struct group *dialout = ::getgrnam("dialout");
    account.inDialout = dialout ? membership(dialout->gr_gid, user) : Member::No;
    return account;
}

bool programRunning(const QString &program)
{
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(proc.filePath(entry) + QStringLiteral("/comm"));
        // Only entries whose names start with a digit are processes; comm is compared trimmed,
        // without its trailing newline.
        if (entry.front().isDigit() && comm.open(QIODevice::ReadOnly) &&
            comm.readAll().trimmed() == program.toUtf8())
            return true;
    }
    return false;
}

} // namespace NodeAccess
