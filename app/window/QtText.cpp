/*
 * Converts UTF-8 to QString and back; breaks change only on the way in, CR LF before lone CR.
 */
#include "QtText.h"

namespace keurvink {

QString ToQt(const std::string& AText)
{
    QString text = QString::fromStdString(AText);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

std::string FromQt(const QString& AText)
{
    return AText.toStdString();
}

}  // namespace keurvink
