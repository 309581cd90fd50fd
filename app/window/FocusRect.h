#pragma once
#include <QPainter>
#include <QPen>
#include <QRect>

namespace keurvink {

// The dotted rectangle that shows where the keyboard is, in a colour that
// stands out on the control's own background.
inline void DrawFocusRect(QPainter& APainter, const QRect& ARect, const QColor& AColour)
{
    APainter.save();
    APainter.setPen(QPen(AColour, 1, Qt::DotLine));
    APainter.setBrush(Qt::NoBrush);
    APainter.drawRect(ARect.adjusted(0, 0, -1, -1));
    APainter.restore();
}

}  // namespace keurvink
