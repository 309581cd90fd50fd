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

// The size, made smaller where needed to leave a tenth of the primary
// screen's free area around it, so that a window opened on a small screen
// shows whole.
inline QSize FitOnScreen(const QSize& ASize)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? ASize.boundedTo(screen->availableGeometry().size() * 9 / 10) : ASize;
}

}  // namespace keurvink
