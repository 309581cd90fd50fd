/*
 * Draws a raised, coloured panel with a caption and turns mouse and key input into calls of
 * OnClick. A left press sets FPressed and the release decides whether it was a click; that path
 * and the keys both end in Click.
 */
#include "ButtonPanel.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "FocusRect.h"
#include "KeurvinkApplication.h"

namespace keurvink {

TButtonPanel::TButtonPanel(const QString& ACaption, const QColor& AColor, const QFont& AFont, QWidget* AParent)
    : QFrame(AParent), FCaption(ACaption)
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setFont(AFont);
    QPalette colours = palette();
    // The automatic fill paints with the Window role; paintEvent takes WindowText for the caption
    // and the focus rectangle.
    colours.setColor(QPalette::Window, AColor);
    colours.setColor(QPalette::WindowText, Qt::white);
    setPalette(colours);
    setAutoFillBackground(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(ACaption);
}

void TButtonPanel::paintEvent(QPaintEvent* AEvent)
{
    QFrame::paintEvent(AEvent);
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(contentsRect(), Qt::AlignCenter, FCaption);
    if (hasFocus()) {
        DrawFocusRect(painter, contentsRect().adjusted(3, 3, -3, -3), palette().color(QPalette::WindowText));
    }
}

void TButtonPanel::mousePressEvent(QMouseEvent* AEvent)
{
    // Pressing another button meanwhile clears the flag and so cancels the click.
    FPressed = AEvent->button() == Qt::LeftButton;
    AEvent->accept();
}

void TButtonPanel::mouseReleaseEvent(QMouseEvent* AEvent)
{
    // Dragging off the panel before letting go cancels the click.
    const bool click = FPressed && AEvent->button() == Qt::LeftButton && rect().contains(AEvent->position().toPoint());
    FPressed = false;
    AEvent->accept();
    if (click) {
        Click();
    }
}

void TButtonPanel::keyPressEvent(QKeyEvent* AEvent)
{
    switch (AEvent->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        AEvent->accept();
        Click();
        break;
    default:
        // The base class ignores other keys, so they reach the parent.
        QFrame::keyPressEvent(AEvent);
    }
}

void TButtonPanel::Click()
{
    // Calling an empty std::function would throw.
    if (OnClick) {
        RunHandler(OnClick);
    }
}

}  // namespace keurvink
