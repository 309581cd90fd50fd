#include "GuiTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPointer>
#include <QTextItem>
#include <QTimer>

namespace keurvink::test {
namespace {

// Looks for the window as long as the driver lives, however long a busy
// machine takes to open it: a driver that gave up would leave the window
// open, and the test waiting in its event loop for no one.
void PollForModal(const QPointer<QWidget>& APrevious, std::function<void(QWidget*)> AAction,
                  std::shared_ptr<bool> AActive)
{
    if (!*AActive) {
        return;  // its test is over: the next test's windows are not its own
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal != APrevious.data() && modal->isVisible()) {
        AAction(modal);
        return;
    }
    QTimer::singleShot(10, [APrevious, AAction = std::move(AAction), AActive]() mutable {
        PollForModal(APrevious, std::move(AAction), AActive);
    });
}

// Runs AAction on the next modal window while *AActive holds.
void Arm(std::function<void(QWidget*)> AAction, std::shared_ptr<bool> AActive)
{
    // The modal window open now (if any) is not the one we wait for.
    const QPointer<QWidget> previous(QApplication::activeModalWidget());
    QTimer::singleShot(0, [previous, AAction = std::move(AAction), AActive]() mutable {
        PollForModal(previous, std::move(AAction), AActive);
    });
}

void DriveFrom(std::shared_ptr<std::vector<std::function<void(QWidget*)>>> AActions, std::size_t AIndex,
               std::shared_ptr<int> ARan, std::shared_ptr<bool> AActive)
{
    if (AIndex >= AActions->size()) {
        return;
    }
    Arm(
        [AActions, AIndex, ARan, AActive](QWidget* AModal) {
            ++*ARan;
            // Armed while this window is still the modal one, so that it
            // waits for the window after it.
            DriveFrom(AActions, AIndex + 1, ARan, AActive);
            (*AActions)[AIndex](AModal);
        },
        AActive);
}

}  // namespace

TModalDriver::TModalDriver(std::function<void(QWidget*)> AAction)
{
    Arm(
        [AAction = std::move(AAction), ran = FRan](QWidget* AModal) {
            *ran = true;
            AAction(AModal);
        },
        FActive);
}

TModalDriver::~TModalDriver()
{
    *FActive = false;
}

TModalSequence::TModalSequence(std::vector<std::function<void(QWidget*)>> AActions)
{
    DriveFrom(std::make_shared<std::vector<std::function<void(QWidget*)>>>(std::move(AActions)), 0, FRan, FActive);
}

TModalSequence::~TModalSequence()
{
    *FActive = false;
}

QString CloseMessageBox(QWidget* ABox)
{
    auto* box = qobject_cast<QMessageBox*>(ABox);
    if (box == nullptr) {
        return QStringLiteral("<no message box>");
    }
    const QString text = box->text();
    box->button(QMessageBox::Ok)->click();
    return text;
}

class TTextRecorder::TEngine : public QPaintEngine {
public:
    TEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    void updateState(const QPaintEngineState& AState) override
    {
        if (AState.state() & QPaintEngine::DirtyPen) {
            FPen = AState.pen().color();
        }
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF& ABaseline, const QTextItem& AItem) override
    {
        const QPoint baseline = ABaseline.toPoint();
        const int ascent = QFontMetrics(AItem.font()).ascent();
        FTexts.push_back({AItem.text(), QPoint(baseline.x(), baseline.y() - ascent), AItem.font().bold(), FPen});
    }

    std::vector<TText> FTexts;
    QColor FPen;
};

TTextRecorder::TTextRecorder(int AWidth, int AHeight)
    : FEngine(std::make_unique<TEngine>()), FWidth(AWidth), FHeight(AHeight)
{
}

TTextRecorder::~TTextRecorder() = default;

QPaintEngine* TTextRecorder::paintEngine() const
{
    return FEngine.get();
}

const std::vector<TTextRecorder::TText>& TTextRecorder::Texts() const
{
    return FEngine->FTexts;
}

int TTextRecorder::metric(PaintDeviceMetric AMetric) const
{
    switch (AMetric) {
    case PdmWidth: return FWidth;
    case PdmHeight: return FHeight;
    case PdmDepth: return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY: return 96;
    case PdmDevicePixelRatio: return 1;
    case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
    default: return QPaintDevice::metric(AMetric);
    }
}

}  // namespace keurvink::test
