#pragma once
// A coloured panel with a centred caption that acts as a button: hand
// cursor, reachable with Tab, activated by a mouse click and by Space,
// Return or Enter.
#include <QFrame>
#include <QString>
#include <functional>

namespace keurvink {

class TButtonPanel : public QFrame {
    Q_OBJECT
public:
    TButtonPanel(const QString& ACaption, const QColor& AColor, const QFont& AFont, QWidget* AParent);

    const QString& Caption() const noexcept { return FCaption; }

    std::function<void()> OnClick;

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;

private:
    void Click();

    QString FCaption;
    bool FPressed = false;
};

}  // namespace keurvink
