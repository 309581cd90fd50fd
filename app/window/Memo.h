#pragma once
// A multi-line text box with the line semantics of the program's memos:
// its lines are the text split at line breaks, where a break at the very
// end starts no further line. Adding a line appends it followed by a break,
// so the caret can always go below the last line.
#include <QColor>
#include <QPlainTextEdit>
#include <QStringList>
#include <string>
#include <vector>

namespace keurvink {

class TMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TMemo(QWidget* AParent = nullptr);

    QStringList Lines() const;
    // The lines as the memo shows them: a line longer than the memo is
    // wide is wrapped, and each wrapped piece counts as a line of its own.
    QStringList DisplayLines() const;
    // Removes every line: the memo then holds none.
    void ClearLines();
    // Appends AText; a text with line breaks (CR LF, LF or CR) becomes
    // several lines.
    void AddLine(const QString& AText);
    // The same in a colour of its own (a warning, an error).
    void AddLine(const QString& AText, const QColor& AColour);
    // The colour the text of line AIndex (of Lines) is drawn in.
    QColor LineColour(int AIndex) const;
    // AddLine for each of the program's texts, in order.
    void AddLines(const std::vector<std::string>& ATexts);
};

}  // namespace keurvink
