// The certificate manager's window: its components, the list of stores and
// the certificates of the chosen store.
#include "Certificaatbeheer.h"

#include <QAction>
#include <algorithm>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QShowEvent>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <utility>

#include "CertificaatIconen.h"
#include "KeurvinkApplication.h"
#include "QtText.h"
#include "WindowPlacement.h"
#include "keurvink/program/CertificaatGegevens.h"
#include "keurvink/program/CertificaatSleutel.h"
#include "keurvink/program/CertificaatStores.h"

namespace keurvink {
namespace {

constexpr auto Locatie = TclCertificateStoreLocation::slCurrentUser;

// The size the window opens in; it may be made as small as 640 x 480.
constexpr int Breedte = 1000;
constexpr int Hoogte = 600;
// A column grows to its longest text up to this width; the user may widen it.
constexpr int MaxKolombreedte = 280;

enum TKolom { KolomAan, KolomDoor, KolomTot, KolomDoeleinden, KolomNaam };
// The index of the row's certificate in the store's Items, and the value
// "Geldig tot" sorts by.
constexpr int IndexRol = Qt::UserRole;
constexpr int SorteerRol = Qt::UserRole + 1;
constexpr int StoreRol = Qt::UserRole;

// Sorts dates as dates, everything else as the desktop's language sorts text.
class TCertificaatItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& AOther) const override
    {
        const int column = treeWidget() != nullptr ? treeWidget()->sortColumn() : KolomAan;
        if (column == KolomTot) {
            return data(column, SorteerRol).toDouble() < AOther.data(column, SorteerRol).toDouble();
        }
        return text(column).localeAwareCompare(AOther.text(column)) < 0;
    }
};

QAction* MaakActie(QWidget* AParent, const char* AName, const QString& AText, QStyle::StandardPixmap AIcon,
                   const QKeySequence& AShortcut, const QString& ATip)
{
    auto* action = new QAction(AParent->style()->standardIcon(AIcon), AText, AParent);
    action->setObjectName(QLatin1String(AName));
    action->setShortcut(AShortcut);
    action->setStatusTip(ATip);
    action->setToolTip(ATip);
    return action;
}

bool ZelfdeStore(const std::string& A, const std::string& B)
{
    return QString::fromStdString(A).compare(QString::fromStdString(B), Qt::CaseInsensitive) == 0;
}

}  // namespace

TFormCertificaatbeheer::TFormCertificaatbeheer(QWidget* AParent, NowFunction ANow)
    : QMainWindow(AParent), FNow(std::move(ANow))
{
    setObjectName(QStringLiteral("Certificaatbeheer"));
    setWindowTitle(QStringLiteral("Keurvink certificaatbeheer - ") + ToQt(LocatieTekst(Locatie)));
    FStore.SetStoreName("MY");
    MaakActies();
    MaakComponenten();
    resize(Breedte, Hoogte);
    WerkActiesBij();
}

TFormCertificaatbeheer::~TFormCertificaatbeheer() = default;

void TFormCertificaatbeheer::MaakActies()
{
    ImporterenActie = MaakActie(this, "ImporterenActie", QStringLiteral("&Importeren..."),
                                QStyle::SP_DialogOpenButton, QKeySequence(Qt::CTRL | Qt::Key_I),
                                QStringLiteral("Een certificaat uit een bestand (.pfx, .p12, .cer, .crt, .der, .pem) "
                                               "in de stores zetten"));
    ExporterenActie = MaakActie(this, "ExporterenActie", QStringLiteral("&Exporteren..."),
                                QStyle::SP_DialogSaveButton, QKeySequence(Qt::CTRL | Qt::Key_E),
                                QStringLiteral("Het gekozen certificaat naar een bestand schrijven"));
    VerwijderenActie = MaakActie(this, "VerwijderenActie", QStringLiteral("&Verwijderen"),
                                 QStyle::SP_DialogDiscardButton, QKeySequence::Delete,
                                 QStringLiteral("Het gekozen certificaat uit de store halen"));
    DetailsActie = MaakActie(this, "DetailsActie", QStringLiteral("&Details"), QStyle::SP_FileDialogInfoView,
                             QKeySequence(Qt::ALT | Qt::Key_Return),
                             QStringLiteral("Alle gegevens, de vingerafdrukken en de keten van het gekozen certificaat"));
    VernieuwenActie = MaakActie(this, "VernieuwenActie", QStringLiteral("Ver&nieuwen"), QStyle::SP_BrowserReload,
                                QKeySequence::Refresh, QStringLiteral("De stores opnieuw lezen"));
    SluitenActie = MaakActie(this, "SluitenActie", QStringLiteral("&Sluiten"), QStyle::SP_DialogCloseButton,
                             QKeySequence(Qt::CTRL | Qt::Key_Q), QStringLiteral("Het certificaatbeheer sluiten"));

    connect(ImporterenActie, &QAction::triggered, this, [this] { RunHandler([this] { ImporterenClick(); }); });
    connect(ExporterenActie, &QAction::triggered, this, [this] { RunHandler([this] { ExporterenClick(); }); });
    connect(VerwijderenActie, &QAction::triggered, this, [this] { RunHandler([this] { VerwijderenClick(); }); });
    connect(DetailsActie, &QAction::triggered, this, [this] { RunHandler([this] { DetailsClick(); }); });
    connect(VernieuwenActie, &QAction::triggered, this, [this] { RunHandler([this] { Vernieuwen(); }); });
    connect(SluitenActie, &QAction::triggered, this, &QWidget::close);

    QMenu* bestand = menuBar()->addMenu(QStringLiteral("&Bestand"));
    bestand->addAction(ImporterenActie);
    bestand->addAction(ExporterenActie);
    bestand->addSeparator();
    bestand->addAction(SluitenActie);
    QMenu* actie = menuBar()->addMenu(QStringLiteral("&Actie"));
    actie->addAction(DetailsActie);
    actie->addAction(VerwijderenActie);
    actie->addSeparator();
    actie->addAction(VernieuwenActie);

    QToolBar* toolBar = addToolBar(QStringLiteral("Certificaten"));
    toolBar->setObjectName(QStringLiteral("Werkbalk"));
    toolBar->setMovable(false);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolBar->addAction(ImporterenActie);
    toolBar->addAction(ExporterenActie);
    toolBar->addAction(VerwijderenActie);
    toolBar->addAction(DetailsActie);
    toolBar->addSeparator();
    toolBar->addAction(VernieuwenActie);
}

void TFormCertificaatbeheer::MaakComponenten()
{
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("Splitter"));
    splitter->setChildrenCollapsible(false);

    // A one-column tree rather than a list: it shortens a long name to the
    // pane's width ("..."), where a list would scroll sideways.
    StoresLijst = new QTreeWidget(splitter);
    StoresLijst->setObjectName(QStringLiteral("StoresLijst"));
    StoresLijst->setAccessibleName(QStringLiteral("Stores"));
    StoresLijst->setHeaderHidden(true);
    StoresLijst->setRootIsDecorated(false);
    StoresLijst->setUniformRowHeights(true);
    StoresLijst->setTextElideMode(Qt::ElideRight);
    StoresLijst->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    StoresLijst->setMinimumWidth(120);

    CertificatenLijst = new QTreeWidget(splitter);
    CertificatenLijst->setObjectName(QStringLiteral("CertificatenLijst"));
    CertificatenLijst->setAccessibleName(QStringLiteral("Certificaten"));
    CertificatenLijst->setHeaderLabels({QStringLiteral("Uitgegeven aan"), QStringLiteral("Uitgegeven door"),
                                        QStringLiteral("Geldig tot"), QStringLiteral("Beoogde doeleinden"),
                                        QStringLiteral("Vriendelijke naam")});
    CertificatenLijst->setRootIsDecorated(false);
    CertificatenLijst->setUniformRowHeights(true);
    CertificatenLijst->setAlternatingRowColors(true);
    CertificatenLijst->setSelectionMode(QAbstractItemView::SingleSelection);
    CertificatenLijst->setSortingEnabled(true);
    CertificatenLijst->sortByColumn(KolomAan, Qt::AscendingOrder);
    CertificatenLijst->setContextMenuPolicy(Qt::ActionsContextMenu);
    CertificatenLijst->addAction(DetailsActie);
    CertificatenLijst->addAction(ExporterenActie);
    CertificatenLijst->addAction(VerwijderenActie);
    CertificatenLijst->header()->setStretchLastSection(true);

    // Wide enough for "Vertrouwde basiscertificeringsinstanties" at the
    // size the window opens in; a smaller window takes a quarter of what it
    // loses from the stores and the rest from the certificates.
    const int storesWidth =
        StoresLijst->fontMetrics().horizontalAdvance(QStringLiteral("Vertrouwde basiscertificeringsinstanties")) +
        StoresLijst->style()->pixelMetric(QStyle::PM_SmallIconSize) + 40;
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 3);
    splitter->setSizes({storesWidth, Breedte - storesWidth});
    setCentralWidget(splitter);

    StatusLabel = new QLabel(this);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    statusBar()->addWidget(StatusLabel, 1);
    statusBar()->setSizeGripEnabled(true);

    connect(StoresLijst, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* ACurrent) {
        if (ACurrent == nullptr) {
            return;
        }
        const std::string name = FromQt(ACurrent->data(0, StoreRol).toString());
        if (!ZelfdeStore(name, FStore.StoreName())) {
            RunHandler([this, name] { KiesStore(name); });
        }
    });
    connect(CertificatenLijst, &QTreeWidget::itemSelectionChanged, this, [this] { WerkActiesBij(); });
    connect(CertificatenLijst, &QTreeWidget::itemActivated, this,
            [this] { RunHandler([this] { DetailsClick(); }); });
}

void TFormCertificaatbeheer::showEvent(QShowEvent* AEvent)
{
    QMainWindow::showEvent(AEvent);
    if (FGetoond || AEvent->spontaneous()) {
        return;
    }
    FGetoond = true;
    resize(FitOnScreen(size()));
    CentreOnScreen(*this);
    // Read once the window stands, so that an error box has it behind it.
    QTimer::singleShot(0, this, [this] { RunHandler([this] { Vernieuwen(); }); });
}

const std::string& TFormCertificaatbeheer::Storenaam() const
{
    return FStore.StoreName();
}

TclCertificate* TFormCertificaatbeheer::GekozenCertificaat()
{
    const QList<QTreeWidgetItem*> selected = CertificatenLijst->selectedItems();
    if (selected.isEmpty()) {
        return nullptr;
    }
    const int index = selected.first()->data(KolomAan, IndexRol).toInt();
    return index >= 0 && index < FStore.Items().Count() ? FStore.Items()[index] : nullptr;
}

void TFormCertificaatbeheer::KiesStore(const std::string& AStoreName)
{
    FStore.SetStoreName(AStoreName);
    Vernieuwen();
}

void TFormCertificaatbeheer::Vernieuwen()
{
    // The list and the certificates are read again; an error leaves both
    // empty rather than showing what may no longer be there.
    try {
        LeesStores();
        LeesCertificaten();
    } catch (const std::exception& error) {
        FStore.Close();
        CertificatenLijst->clear();
        StatusLabel->setText(QStringLiteral("De stores kunnen niet worden gelezen."));
        StatusLabel->setToolTip(QString());
        WerkActiesBij();
        ToonFout(QStringLiteral("De certificaten kunnen niet worden gelezen."), error);
    }
}

void TFormCertificaatbeheer::LeesStores()
{
    std::vector<std::string> names = Storenamen(Locatie);
    if (std::none_of(names.begin(), names.end(), [this](const auto& AName) { return ZelfdeStore(AName, FStore.StoreName()); })) {
        names.push_back(FStore.StoreName());
    }
    const QSignalBlocker quiet(StoresLijst);
    StoresLijst->clear();
    for (const auto& name : names) {
        auto* item = new QTreeWidgetItem(StoresLijst, {ToQt(StoreWeergavenaam(name))});
        item->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
        item->setData(0, StoreRol, ToQt(name));
        item->setToolTip(0, ToQt(StoreWeergavenaam(name)) + QStringLiteral(" (store ") + ToQt(name) + QLatin1Char(')'));
        if (ZelfdeStore(name, FStore.StoreName())) {
            StoresLijst->setCurrentItem(item);
        }
    }
}

void TFormCertificaatbeheer::LeesCertificaten()
{
    // The chosen certificate stays chosen when it is still there.
    TBytes chosen;
    if (const TclCertificate* certificate = GekozenCertificaat()) {
        chosen = certificate->Context()->Sha1();
    }
    const QSignalBlocker quiet(CertificatenLijst);
    CertificatenLijst->clear();
    const std::string name = FStore.StoreName();
    OpenStore(FStore, name, Locatie);
    CertificatenLijst->setSortingEnabled(false);
    for (int i = 0; i < FStore.Items().Count(); ++i) {
        const TclCertificate& certificate = *FStore.Items()[i];
        auto* item = new TCertificaatItem(CertificatenLijst);
        item->setText(KolomAan, ToQt(certificate.IssuedTo()));
        item->setText(KolomDoor, ToQt(certificate.IssuedBy()));
        item->setText(KolomTot, ToQt(FormatDateTime("dd-mm-yyyy", certificate.ValidTo())));
        item->setData(KolomTot, SorteerRol, certificate.ValidTo());
        item->setText(KolomDoeleinden, ToQt(Doeleinden(certificate)));
        item->setText(KolomNaam, ToQt(certificate.FriendlyName()));
        item->setData(KolomAan, IndexRol, i);
        const TSleutel key = SleutelVan(certificate);
        item->setIcon(KolomAan, key >= TSleutel::Aanwezig ? SleutelIcoon() : LeegIcoon());
        if (key != TSleutel::Geen) {
            item->setToolTip(KolomAan, QStringLiteral("Privésleutel: ") + ToQt(SleutelTekst(key, certificate)));
        }
    }
    CertificatenLijst->setSortingEnabled(true);
    // Fitted when another store is shown or the number of certificates
    // changed; a refresh that finds the same keeps what the user set.
    const auto fitted = std::make_pair(name, FStore.Items().Count());
    if (FKolommenGepastOp != fitted) {
        FKolommenGepastOp = fitted;
        for (const int column : {KolomAan, KolomDoor, KolomTot, KolomDoeleinden}) {
            CertificatenLijst->resizeColumnToContents(column);
            CertificatenLijst->setColumnWidth(column,
                                              std::min(CertificatenLijst->columnWidth(column), MaxKolombreedte));
        }
    }
    if (!chosen.empty()) {
        Kies(chosen);
    }
    const int count = FStore.Items().Count();
    QString status = ToQt(StoreWeergavenaam(name)) + QStringLiteral(": ") + QString::number(count) +
                     (count == 1 ? QStringLiteral(" certificaat") : QStringLiteral(" certificaten"));
    // A damaged entry is passed over; the status says so, its hint why.
    const std::vector<std::string> unreadable = OnleesbareCertificaten(FStore);
    QStringList reasons;
    for (const std::string& line : unreadable) {
        reasons << ToQt(line);
    }
    if (!unreadable.empty()) {
        status += QStringLiteral("; ") + QString::number(reasons.size()) +
                  (reasons.size() == 1 ? QStringLiteral(" beschadigd certificaat overgeslagen")
                                       : QStringLiteral(" beschadigde certificaten overgeslagen"));
    }
    StatusLabel->setText(status);
    StatusLabel->setToolTip(reasons.join(QStringLiteral("\n\n")));
    WerkActiesBij();
}

void TFormCertificaatbeheer::Kies(const TBytes& ASha1)
{
    for (int row = 0; row < CertificatenLijst->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = CertificatenLijst->topLevelItem(row);
        const int index = item->data(KolomAan, IndexRol).toInt();
        if (index < FStore.Items().Count() && FStore.Items()[index]->Context()->Sha1() == ASha1) {
            CertificatenLijst->setCurrentItem(item);
            return;
        }
    }
}

void TFormCertificaatbeheer::WerkActiesBij()
{
    const bool chosen = GekozenCertificaat() != nullptr;
    ExporterenActie->setEnabled(chosen);
    VerwijderenActie->setEnabled(chosen);
    DetailsActie->setEnabled(chosen);
}

}  // namespace keurvink
