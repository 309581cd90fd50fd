#pragma once
// The application object and the program's one error display: an error
// that escapes an event handler is shown with its message in an error box,
// after which the window goes on as before.
#include <QApplication>
#include <exception>
#include <utility>

namespace keurvink {

class TKeurvinkApplication : public QApplication {
public:
    TKeurvinkApplication(int& argc, char** argv);

    // Catches what escapes an event handler; see RunHandler for the rule.
    bool notify(QObject* AReceiver, QEvent* AEvent) override;
};

// Shows the error's message in a modal error box and returns when the user
// has closed it.
void ShowException(std::exception_ptr AError);

// Runs one event handler. Qt does not carry exceptions through its own
// frames, so every entry from Qt into the program's handlers goes through
// here: whatever the handler raises ends in ShowException.
template <class THandler>
void RunHandler(THandler&& AHandler) noexcept
{
    try {
        std::forward<THandler>(AHandler)();
    } catch (...) {
        ShowException(std::current_exception());
    }
}

}  // namespace keurvink
