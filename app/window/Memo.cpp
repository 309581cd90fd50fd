#include "Memo.h"

#include <QTextCursor>

namespace keurvink {

TMemo::TMemo(QWidget* AParent) : QPlainTextEdit(AParent)
{
    // Tab moves on to the next control, as in every form of the program.
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
}

QStringList TMemo::Lines() const
{
    const QString text = toPlainText();
    if (text.isEmpty()) {
        return {};
    }
    QStringList lines = text.split(QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n'))) {
        lines.removeLast();
    }
    return lines;
}

void TMemo::ClearLines()
{
    setPlainText(QString());
}

void TMemo::AddLine(const QString& AText)
{
    QString lines = AText;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QString text = toPlainText();
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n'))) {
        lines.prepend(QLatin1Char('\n'));
    }
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(lines + QLatin1Char('\n'));
}

}  // namespace keurvink
