#pragma once
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace keurvink {

// Moves a top-level window to the middle of the primary screen's free area.
inline void CentreOnScreen(QWidget& AWindow)
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = AWindow.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        AWindow.move(frame.topLeft());
    }
}

}  // namespace keurvink
