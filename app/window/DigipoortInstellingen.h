#pragma once
// The choice dialog "Digipoort instellingen": runs the certificate finder
// and shows one of three pages: no valid certificate, exactly one, or
// several to choose from in a grid. The dialog only shows and hands back a
// choice; the finder decides what counts as valid.
#include <QDialog>
#include <memory>
#include <string>
#include <utility>

#include "DrawGrid.h"
#include "keurvink/DateTime.h"
#include "keurvink/program/GeldigeCertificaten.h"

class QLabel;
class QStackedWidget;

namespace keurvink {

class TButtonPanel;

class TFormDigipoortInstellingen : public QDialog {
    Q_OBJECT
public:
    // ANow is handed to the finder; tests fix the instant.
    explicit TFormDigipoortInstellingen(QWidget* AOwner, NowFunction ANow = &keurvink::Now);
    ~TFormDigipoortInstellingen() override;

    // Creates the finder, fills it and prepares the page to show. True with
    // AFoutmelding empty on success; false with the reason in AFoutmelding
    // ("TFormDigipoortInstellingen.Init 1 " or "... Init 2 " and the error's
    // message). Raises nothing.
    bool Init(const std::string& AUitgegevenDoor, const std::string& ASerienummer, std::string& AFoutmelding);

    // Before Init: whether the finder takes the collective certificate, and
    // how it runs that certificate's FTP transfer.
    void SetVerzamelcertificaatGebruiken(bool AValue) noexcept { FVerzamelcertificaatGebruiken = AValue; }
    void SetOphaalUitvoering(TOphaalUitvoering AUitvoering) { FOphaalUitvoering = std::move(AUitvoering); }

    // The designated certificate, borrowed from the finder (valid while this
    // dialog lives); null when there is no finder or nothing is designated.
    TclCertificate* TeGebruikenCertificaat() const;
    // The finder, borrowed; null before Init.
    const TGeldigeCertificaten* GeldigeCertificaten() const noexcept { return FGeldigeCertificaten.get(); }

    void CertDrawGridDrawCell(int ACol, int ARow, const QRect& ARect, TGridDrawState AState, QPainter& ACanvas);
    void CertDrawGridSelectCell(int ACol, int ARow, bool& ACanSelect);
    // The whole texts of a cell, which a narrow column may cut short.
    QString CertDrawGridCellHint(int ACol, int ARow) const;
    void MeerInfoURLLabelClick();
    void MeerInfoURLLabelMouseEnter();
    void MeerInfoURLLabelMouseLeave();
    void CrtMgrBtnPanelClick();
    void PanelOkClick();

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
    void showEvent(QShowEvent* AEvent) override;

private:
    void FormCreate();
    void MaakNulCertPagina();
    void MaakEenCertPagina();
    void MaakMeerdereCertPagina();
    void MaakKnoppenPaneel();
    // Places the one-certificate page's rows for the values they hold.
    void PlaatsEenCertWaarden();

    NowFunction FNow;
    bool FVerzamelcertificaatGebruiken = false;
    TOphaalUitvoering FOphaalUitvoering;
    std::unique_ptr<TGeldigeCertificaten> FGeldigeCertificaten;

    // Components; each is owned by its parent widget.
    QStackedWidget* CertPageControl = nullptr;
    QWidget* NulCertTabSheet = nullptr;
    QWidget* EenCertTabSheet = nullptr;
    QWidget* MeerdereCertTabSheet = nullptr;
    QLabel* MeerInfoURLLabel = nullptr;
    QLabel* Label14 = nullptr;
    QLabel* Label16 = nullptr;
    QLabel* Label18 = nullptr;
    QLabel* Label20 = nullptr;
    QLabel* UitgegevenAanLabel = nullptr;
    QLabel* UitgegevenDoorLabel = nullptr;
    QLabel* GeldigVanafLabel = nullptr;
    QLabel* GeldigTotLabel = nullptr;
    TDrawGrid* CertDrawGrid = nullptr;
    TButtonPanel* PanelOk = nullptr;
    TButtonPanel* CrtMgrBtnPanel = nullptr;
    bool FInfoPageAddressPresent = false;
};

}  // namespace keurvink
