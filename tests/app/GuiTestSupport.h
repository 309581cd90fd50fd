#pragma once
// Driving the windows from a test, without a person: acting on the modal
// window that opens next, and recording what a painter draws.
#include <QColor>
#include <QFont>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPoint>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

// Texts in a failure message as text, not as a list of code units.
inline void PrintTo(const QString& AText, std::ostream* AOut)
{
    *AOut << '"' << AText.toStdString() << '"';
}

namespace keurvink::test {

// Runs AAction on the next modal window once it is open, from inside its
// event loop, however long it takes to come; stops looking when the driver
// goes (so that it never acts on a later test's window). Ran() tells
// whether it came.
class TModalDriver {
public:
    explicit TModalDriver(std::function<void(QWidget*)> AAction);
    ~TModalDriver();
    TModalDriver(const TModalDriver&) = delete;
    TModalDriver& operator=(const TModalDriver&) = delete;
    bool Ran() const { return *FRan; }

private:
    std::shared_ptr<bool> FRan = std::make_shared<bool>(false);
    std::shared_ptr<bool> FActive = std::make_shared<bool>(true);
};

// Runs the actions on the modal windows that open one after another, each
// on the next one: for a dialog that leads to another (a file dialog, then a
// password, then a message). Ran() tells how many came.
class TModalSequence {
public:
    explicit TModalSequence(std::vector<std::function<void(QWidget*)>> AActions);
    ~TModalSequence();
    TModalSequence(const TModalSequence&) = delete;
    TModalSequence& operator=(const TModalSequence&) = delete;
    int Ran() const { return *FRan; }

private:
    std::shared_ptr<int> FRan = std::make_shared<int>(0);
    std::shared_ptr<bool> FActive = std::make_shared<bool>(true);
};

// The modal window's text and closes it with its OK button; for message boxes.
QString CloseMessageBox(QWidget* ABox);

// A paint device that keeps, for every piece of text drawn on it, the text,
// where its top-left corner lies, its font and its colour.
class TTextRecorder : public QPaintDevice {
public:
    struct TText {
        QString Text;
        QPoint TopLeft;
        bool Bold;
        QColor Colour;
    };

    TTextRecorder(int AWidth, int AHeight);
    ~TTextRecorder() override;

    QPaintEngine* paintEngine() const override;
    const std::vector<TText>& Texts() const;

protected:
    int metric(PaintDeviceMetric AMetric) const override;

private:
    class TEngine;
    std::unique_ptr<TEngine> FEngine;
    int FWidth;
    int FHeight;
};

}  // namespace keurvink::test
