/*
 * Converts between list indexes 0..39 and the names "COM1".."COM40".
 */
#include "serial/comnames.h"

#include <QRegularExpression>

namespace ComNames {

QString name(int index) { return QStringLiteral("COM%1").arg(index + 1); }

std::optional<int> index(const QString &name)
{
    static const QRegularExpression ComName(QStringLiteral("^COM([1-9][0-9]?)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto match = ComName.match(name);
    // The pattern takes 1..99 with no leading zero: "com41" matches but exceeds Count, and "COM0"
    // or "COM01" never match.
    if (!match.hasMatch() || match.captured(1).toInt() > Count)
        return std::nullopt;
    return match.captured(1).toInt() - 1;
}

} // namespace ComNames
