#pragma once
// Text crosses from the program (UTF-8, lines ended by CR LF) to the
// widgets (QString, lines ended by LF) and back only through these.
#include <QString>
#include <string>

namespace keurvink {

// UTF-8 to QString; CR LF and lone CR become LF.
QString ToQt(const std::string& AText);
std::string FromQt(const QString& AText);

}  // namespace keurvink
