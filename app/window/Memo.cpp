/*
 * Treats the document of a plain-text edit as a list of lines. Each addition goes in at the end
 * and closes with a break; the two readers leave out the empty piece behind that last break, so it
 * does not count as a line. Colour is stored as character format in the document itself, and is
 * read back from there.
 */
#include "Memo.h"

#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextLayout>

#include "QtText.h"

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
    // "a\n" splits into "a" and "", and the empty piece goes. "a\n\n" keeps one empty line: "a",
    // "".
    if (text.endsWith(QLatin1Char('\n'))) {
        lines.removeLast();
    }
    return lines;
}

QStringList TMemo::DisplayLines() const
{
    QStringList lines;
    auto* layout = qobject_cast<QPlainTextDocumentLayout*>(document()->documentLayout());
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        // An empty last block follows a break at the very end, or is all an
        // empty memo holds: no line (see Lines).
        if (!block.next().isValid() && block.text().isEmpty()) {
            break;
        }
        // Blocks are laid out lazily; one that was not shown yet could otherwise report no wrapped
        // lines.
        layout->ensureBlockLayout(block);
        const QTextLayout* text = block.layout();
        if (text->lineCount() == 0) {
            lines << block.text();
            continue;
        }
        for (int i = 0; i < text->lineCount(); ++i) {
            const QTextLine line = text->lineAt(i);
            lines << block.text().mid(line.textStart(), line.textLength());
        }
    }
    return lines;
}

void TMemo::ClearLines()
{
    setPlainText(QString());
}

void TMemo::AddLine(const QString& AText)
{
    AddLine(AText, QColor());
}

void TMemo::AddLine(const QString& AText, const QColor& AColour)
{
    QString lines = AText;
    // The pair goes first: replacing lone CR earlier would turn CR LF into two breaks.
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QString text = toPlainText();
    // Text that does not end in a break gets one first: "abc" plus "x" becomes "abc\nx\n", not
    // "abcx\n".
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n'))) {
        lines.prepend(QLatin1Char('\n'));
    }
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    if (AColour.isValid()) {
        format.setForeground(AColour);
    }
    cursor.insertText(lines + QLatin1Char('\n'), format);
}

QColor TMemo::LineColour(int AIndex) const
{
    // A cursor after a line's first character has that character's format.
    QTextCursor cursor(document()->findBlockByNumber(AIndex));
    cursor.movePosition(QTextCursor::NextCharacter);
    const QBrush text = cursor.charFormat().foreground();
    // A line added without a valid colour carries no foreground brush, so it is drawn in the
    // palette's text colour.
    return text.style() == Qt::NoBrush ? palette().color(QPalette::Text) : text.color();
}

void TMemo::AddLines(const std::vector<std::string>& ATexts)
{
    for (const std::string& text : ATexts) {
        AddLine(ToQt(text));
    }
}

}  // namespace keurvink
