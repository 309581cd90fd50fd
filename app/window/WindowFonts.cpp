/*
 * Builds fonts from an ordered list of families: Qt tries them in turn, and the sans-serif hint
 * guides its choice when none is installed.
 */
#include "WindowFonts.h"

#include <QStringList>

namespace keurvink {
namespace {

QFont MakeFont(const QStringList& AFamilies, int APixelHeight, bool ABold)
{
    QFont font;
    font.setFamilies(AFamilies);
    font.setStyleHint(QFont::SansSerif);
    // Set in pixels, not points, so the height does not depend on the screen's DPI.
    font.setPixelSize(APixelHeight);
    font.setBold(ABold);
    return font;
}

}  // namespace

QFont VerdanaFont(int APixelHeight, bool ABold)
{
    return MakeFont({QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans")}, APixelHeight, ABold);
}

QFont ArialFont(int APixelHeight, bool ABold)
{
    return MakeFont({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                     QStringLiteral("DejaVu Sans")},
                    APixelHeight, ABold);
}

}  // namespace keurvink
