/*
 * Joins the certificate finder to the dialog's widgets. The constructor builds the widgets; Init
 * then fills the finder and picks a page by the number of certificates found, and the grid
 * handlers read the same finder to paint, hint and select. The choice is kept in the finder, not
 * in the dialog, so a grid click and a later TeGebruikenCertificaat work on one index. The two
 * setters must be called before Init, which passes their values on; until Init has made a finder,
 * the grid handlers return early.
 */
#include "DigipoortInstellingen.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <utility>

#include "ButtonPanel.h"
#include "KeurvinkApplication.h"
#include "QtText.h"
#include "WindowColours.h"
#include "WindowPlacement.h"
#include "keurvink/Exception.h"
#include "keurvink/program/FileUtils.h"
#include "keurvink/program/ProgramSettings.h"

namespace keurvink {
namespace {

QString KorteDatum(TDateTime AValue)
{
    // Single d and m give no leading zeros: 5 March 2024 becomes 5-3-2024.
    return ToQt(FormatDateTime("d-m-yyyy", AValue));
}

// Text at a point given as its top-left corner, as the cell layout states it.
void TextOut(QPainter& ACanvas, int ALeft, int ATop, const QString& AText)
{
    // QPainter takes the point as the text's baseline, so the ascent is added: a top of 22 with an
    // ascent of 12 draws at 34.
    ACanvas.drawText(QPoint(ALeft, ATop + ACanvas.fontMetrics().ascent()), AText);
}

// One grid column of a caption over two caption/value lines: the caption
// words in the normal weight, the values in bold after their caption.
void DrawCaptionPair(QPainter& ACanvas, const QRect& ARect, const QString& ACaption, const QString& AFirstCaption,
                     const QString& AFirstValue, const QString& ASecondCaption, const QString& ASecondValue)
{
    const int left = ARect.left();
    const int top = ARect.top();
    QFont font = ACanvas.font();
    font.setBold(false);
    ACanvas.setFont(font);
    TextOut(ACanvas, left + 2, top + 2, ACaption);
    TextOut(ACanvas, left + 2, top + 22, AFirstCaption);
    TextOut(ACanvas, left + 2, top + 42, ASecondCaption);
    // Measured while the normal weight is still set, because the captions are drawn in it;
    // measuring after the switch to bold would shift the values. The added space is the gap
    // between caption and value.
    const int firstWidth = ACanvas.fontMetrics().horizontalAdvance(AFirstCaption + QLatin1Char(' '));
    const int secondWidth = ACanvas.fontMetrics().horizontalAdvance(ASecondCaption + QLatin1Char(' '));
    font.setBold(true);
    ACanvas.setFont(font);
    // A value longer than its column ends in an ellipsis, so that the cut
    // shows; the cell's hint holds it whole.
    const auto fitted = [&](const QString& AValue, int AOffset) {
        // Runs after the switch to bold, so the cut is measured in the weight that is drawn. For a
        // cell from 100 to 349 and a caption 30 wide, 349 - 132 leaves 217 pixels.
        return ACanvas.fontMetrics().elidedText(AValue, Qt::ElideRight, ARect.right() - (left + AOffset + 2));
    };
    TextOut(ACanvas, left + firstWidth + 2, top + 22, fitted(AFirstValue, firstWidth));
    TextOut(ACanvas, left + secondWidth + 2, top + 42, fitted(ASecondValue, secondWidth));
}

}  // namespace

TFormDigipoortInstellingen::TFormDigipoortInstellingen(QWidget* AOwner, NowFunction ANow)
    : QDialog(AOwner), FNow(std::move(ANow))
{
    // Creates the labels, pages and grid that Init writes to without checking for null.
    FormCreate();
}

// FormDestroy: the finder goes with the dialog, and with it the store and
// every certificate it handed out.
TFormDigipoortInstellingen::~TFormDigipoortInstellingen() = default;

bool TFormDigipoortInstellingen::Init(const std::string& AUitgegevenDoor, const std::string& ASerienummer,
                                      std::string& AFoutmelding)
{
    AFoutmelding.clear();
    try {
        // Each call starts with a new finder, so a certificate pointer borrowed before a second
        // Init must not be kept.
        FGeldigeCertificaten = std::make_unique<TGeldigeCertificaten>(FNow);
        FGeldigeCertificaten->SetOphaalUitvoering(FOphaalUitvoering);
        FGeldigeCertificaten->Init(FVerzamelcertificaatGebruiken, AUitgegevenDoor, ASerienummer);
    } catch (const std::exception& error) {
        // Number 1 marks an error while finding certificates, number 2 one while preparing the
        // page. The finder may exist after either, so callers must go by the result and not by a
        // non-null finder.
        AFoutmelding = "TFormDigipoortInstellingen.Init 1 " + ErrorMessage(error);
        return false;
    }
    try {
        const int count = FGeldigeCertificaten->Count();
        if (count == 0) {
            CertPageControl->setCurrentWidget(NulCertTabSheet);
        } else if (count == 1) {
            const TclCertificate& certificate = *FGeldigeCertificaten->GetItems(0);
            UitgegevenAanLabel->setText(ToQt(certificate.IssuedTo()));
            UitgegevenDoorLabel->setText(ToQt(certificate.IssuedBy()));
            GeldigVanafLabel->setText(KorteDatum(certificate.ValidFrom()));
            GeldigTotLabel->setText(KorteDatum(certificate.ValidTo()));
            // Must follow the four setText calls, since the row positions depend on how many lines
            // the values take.
            PlaatsEenCertWaarden();
            // The only valid certificate is the one to use, whoever issued it.
            FGeldigeCertificaten->SetTeGebruikenCertificaat(0);
            CertPageControl->setCurrentWidget(EenCertTabSheet);
        } else {
            // The count goes first: SetRow ignores a row outside it, and the grid is built with
            // one row. With 3 certificates and index 2 designated, the reverse order would leave
            // row 0 highlighted.
            CertDrawGrid->SetRowCount(count);
            // Showing a row records no choice: without a designated
            // certificate the user must still pick one.
            const int designated = FGeldigeCertificaten->TeGebruikenCertificaat();
            // SetRow does not call OnSelectCell, so an index of -1 in the finder stays -1 while
            // row 0 is highlighted.
            CertDrawGrid->SetRow(designated >= 0 ? designated : 0);
            CertPageControl->setCurrentWidget(MeerdereCertTabSheet);
        }
    } catch (const std::exception& error) {
        AFoutmelding = "TFormDigipoortInstellingen.Init 2 " + ErrorMessage(error);
        return false;
    }
    return true;
}

TclCertificate* TFormDigipoortInstellingen::TeGebruikenCertificaat() const
{
    // The finder uses -1 for "nothing designated"; testing it here keeps that value from reaching
    // GetItems.
    if (!FGeldigeCertificaten || FGeldigeCertificaten->TeGebruikenCertificaat() == -1) {
        return nullptr;
    }
    return FGeldigeCertificaten->GetItems(FGeldigeCertificaten->TeGebruikenCertificaat());
}

void TFormDigipoortInstellingen::CertDrawGridDrawCell(int ACol, int ARow, const QRect& ARect, TGridDrawState AState,
                                                      QPainter& ACanvas)
{
    if (!FGeldigeCertificaten) {
        return;
    }
    // A grid row is also the finder's index. An exception from here ends in paintEvent, which
    // leaves the cell unfinished and goes on.
    const TclCertificate& certificate = *FGeldigeCertificaten->GetItems(ARow);
    ACanvas.fillRect(ARect, AState.Selected ? kleur::DigipoortGekozen : kleur::DigipoortKnop);
    ACanvas.setPen(Qt::white);
    // The dialog's font is bold; DrawCaptionPair changes only its weight. The grid restores the
    // painter after the cell, so none of these settings carry over.
    ACanvas.setFont(font());
    const int left = ARect.left();
    const int top = ARect.top();
    switch (ACol) {
    case 0:
        if (AState.Selected) {
            TextOut(ACanvas, left + 2, top + 22, QStringLiteral(">>>"));
        }
        break;
    case 1:
        DrawCaptionPair(ACanvas, ARect, QStringLiteral("Uitgegeven"), QStringLiteral("aan:"),
                        ToQt(certificate.IssuedTo()), QStringLiteral("door:"), ToQt(certificate.IssuedBy()));
        break;
    case 2:
        DrawCaptionPair(ACanvas, ARect, QStringLiteral("Geldig"), QStringLiteral("van:"),
                        KorteDatum(certificate.ValidFrom()), QStringLiteral("tot:"), KorteDatum(certificate.ValidTo()));
        break;
    case 3:
        if (AState.Selected) {
            TextOut(ACanvas, left + 2, top + 22, QStringLiteral("<<<"));
        }
        break;
    default:
        break;
    }
}

QString TFormDigipoortInstellingen::CertDrawGridCellHint(int ACol, int ARow) const
{
    // The grid has one row from the start, even when the finder holds no certificate. An empty
    // hint makes the grid hide its tooltip.
    if (!FGeldigeCertificaten || ARow >= FGeldigeCertificaten->Count()) {
        return {};
    }
    const TclCertificate& certificate = *FGeldigeCertificaten->GetItems(ARow);
    switch (ACol) {
    case 1:
        return QStringLiteral("Uitgegeven aan: ") + ToQt(certificate.IssuedTo()) +
               QStringLiteral("\nUitgegeven door: ") + ToQt(certificate.IssuedBy());
    case 2:
        return QStringLiteral("Geldig van ") + KorteDatum(certificate.ValidFrom()) + QStringLiteral(" tot ") +
               KorteDatum(certificate.ValidTo());
    default: return {};
    }
}

void TFormDigipoortInstellingen::CertDrawGridSelectCell(int, int ARow, bool& ACanSelect)
{
    // Set before the early return, so without a finder the highlight may move although no choice
    // is recorded.
    ACanSelect = true;
    if (!FGeldigeCertificaten) {
        return;
    }
    if (ARow >= FGeldigeCertificaten->Count()) {
        // Leaves the grid's SelectCell before it moves the row, so the highlight and the finder's
        // index stay in step.
        throw Exception("Certificaatindex valt buiten bereik");
    }
    FGeldigeCertificaten->SetTeGebruikenCertificaat(ARow);
}

void TFormDigipoortInstellingen::MeerInfoURLLabelClick()
{
    // The setting is read again at the click; without an address the click does nothing.
    if (const auto address = InfoPageAddress()) {
        ShellOpen(*address);
    }
}

void TFormDigipoortInstellingen::MeerInfoURLLabelMouseEnter()
{
    if (FInfoPageAddressPresent) {
        MeerInfoURLLabel->setCursor(Qt::PointingHandCursor);
    }
}

void TFormDigipoortInstellingen::MeerInfoURLLabelMouseLeave()
{
    MeerInfoURLLabel->unsetCursor();
}

void TFormDigipoortInstellingen::CrtMgrBtnPanelClick()
{
    ShellOpen("certmgr.msc");
}

void TFormDigipoortInstellingen::PanelOkClick()
{
    // Closes with Accepted even if no certificate was designated, so the caller must still test
    // TeGebruikenCertificaat for null.
    accept();
}

bool TFormDigipoortInstellingen::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    // QLabel has no click signal, so the link is driven by its raw events. The release is consumed
    // here, while enter and leave also go on to the label itself.
    if (AWatched == MeerInfoURLLabel) {
        switch (AEvent->type()) {
        case QEvent::Enter:
            RunHandler([this] { MeerInfoURLLabelMouseEnter(); });
            break;
        case QEvent::Leave:
            RunHandler([this] { MeerInfoURLLabelMouseLeave(); });
            break;
        case QEvent::MouseButtonRelease:
            RunHandler([this] { MeerInfoURLLabelClick(); });
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(AWatched, AEvent);
}

void TFormDigipoortInstellingen::showEvent(QShowEvent* AEvent)
{
    QDialog::showEvent(AEvent);
    // Runs at every show event, so a dialog the user has moved is centred again when it is next
    // shown.
    CentreOnScreen(*this);
}

}  // namespace keurvink
