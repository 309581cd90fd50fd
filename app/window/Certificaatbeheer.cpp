// The certificate manager's window: its components, the list of stores and
// the certificates of the chosen store, or the revocation lists at hand.
#include "Certificaatbeheer.h"

#include <QAction>
#include <algorithm>
#include <QApplication>
#include <QColor>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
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

// Used for the title, the store names, the certificates and the revocation lists alike, so that
// all four speak of the same location.
constexpr auto Locatie = TclCertificateStoreLocation::slCurrentUser;

// The size the window opens in; it may be made as small as 640 x 480.
constexpr int Breedte = 1000;
constexpr int Hoogte = 600;
// A column grows to its longest text up to this width; the user may widen it.
constexpr int MaxKolombreedte = 280;

// These are column numbers and must keep the order of the headers given to MaakLijst in
// MaakComponenten. KolomAan also carries IndexRol, which ties a row to its certificate.
enum TKolom { KolomAan, KolomDoor, KolomTot, KolomDoeleinden, KolomNaam };
// Follows the headers of LijstenLijst in the same way; LijstKolomUitgever carries IndexRol there.
enum TLijstKolom { LijstKolomUitgever, LijstKolomVanaf, LijstKolomVolgende, LijstKolomIngetrokken };
// The index of the row's certificate in the store's Items (or of its list
// in the lists shown), and the value a date column sorts by.
constexpr int IndexRol = Qt::UserRole;
constexpr int SorteerRol = Qt::UserRole + 1;
// The same number as IndexRol, without a clash: this one is set only on the entries of
// StoresLijst. It keeps the store's own name, because the text shown is a display name.
constexpr int StoreRol = Qt::UserRole;
// Set on the entry of the store list that stands for the revocation lists.
constexpr int LijstenRol = Qt::UserRole + 1;

// Sorts by the sort value where a column's cells have one (dates, counts),
// everything else as the desktop's language sorts text.
class TCertificaatItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // Compares in the column the tree is sorted by, or the first column for an item outside a
    // tree. As text "02-01-2026" would come before "31-12-2025"; the sort value puts it after.
    bool operator<(const QTreeWidgetItem& AOther) const override
    {
        const int column = treeWidget() != nullptr ? treeWidget()->sortColumn() : KolomAan;
        // Only this item's cell is tested, so a column must have a sort value in all its rows or
        // in none. LeesLijsten and LeesCertificaten keep to that.
        if (data(column, SorteerRol).isValid()) {
            return data(column, SorteerRol).toDouble() < AOther.data(column, SorteerRol).toDouble();
        }
        return text(column).localeAwareCompare(AOther.text(column)) < 0;
    }
};

// A tree of rows with columns, sorted by the first, one row chosen at a time.
QTreeWidget* MaakLijst(QWidget* AParent, const char* AName, const QString& ALabel, const QStringList& AColumns)
{
    auto* list = new QTreeWidget(AParent);
    list->setObjectName(QLatin1String(AName));
    list->setAccessibleName(ALabel);
    list->setHeaderLabels(AColumns);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setAlternatingRowColors(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSortingEnabled(true);
    list->sortByColumn(0, Qt::AscendingOrder);
    // The last column takes the width that is left, which is why the code that fits columns skips
    // it.
    list->header()->setStretchLastSection(true);
    return list;
}

QString Datum(TDateTime AValue)
{
    // In this format mm is the month, so the minutes are written as nn.
    return ToQt(FormatDateTime("dd-mm-yyyy hh:nn", AValue));
}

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

// Ignores case, so "My" from the list of names and "MY" held by FStore count as one store.
bool ZelfdeStore(const std::string& A, const std::string& B)
{
    return QString::fromStdString(A).compare(QString::fromStdString(B), Qt::CaseInsensitive) == 0;
}

}  // namespace

// The order matters: MaakComponenten puts the actions into the context menus, so MaakActies comes
// first, and WerkActiesBij looks at the lists, so it comes last. No store is read here; that waits
// for showEvent.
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
                                QStringLiteral("Een certificaat (.pfx, .p12, .cer, .crt, .der, .pem) of een "
                                               "intrekkingslijst (.crl) uit een bestand in de stores zetten"));
    ExporterenActie = MaakActie(this, "ExporterenActie", QStringLiteral("&Exporteren..."),
                                QStyle::SP_DialogSaveButton, QKeySequence(Qt::CTRL | Qt::Key_E),
                                QStringLiteral("Het gekozen certificaat naar een bestand schrijven"));
    VerwijderenActie = MaakActie(this, "VerwijderenActie", QStringLiteral("&Verwijderen"),
                                 QStyle::SP_DialogDiscardButton, QKeySequence::Delete,
                                 QStringLiteral("Het gekozen certificaat of de gekozen intrekkingslijst verwijderen"));
    DetailsActie = MaakActie(this, "DetailsActie", QStringLiteral("&Details"), QStyle::SP_FileDialogInfoView,
                             QKeySequence(Qt::ALT | Qt::Key_Return),
                             QStringLiteral("Alle gegevens, de vingerafdrukken en de keten van het gekozen certificaat"));
    VernieuwenActie = MaakActie(this, "VernieuwenActie", QStringLiteral("Ver&nieuwen"), QStyle::SP_BrowserReload,
                                QKeySequence::Refresh, QStringLiteral("De stores opnieuw lezen"));
    SluitenActie = MaakActie(this, "SluitenActie", QStringLiteral("&Sluiten"), QStyle::SP_DialogCloseButton,
                             QKeySequence(Qt::CTRL | Qt::Key_Q), QStringLiteral("Het certificaatbeheer sluiten"));

    // Menu, tool bar, context menu and shortcut share one QAction, so one connection serves them
    // all, and disabling the action in WerkActiesBij closes every route at once.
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

    // The certificates of the chosen store, or the revocation lists.
    Weergave = new QStackedWidget(splitter);
    Weergave->setObjectName(QStringLiteral("Weergave"));
    CertificatenLijst = MaakLijst(Weergave, "CertificatenLijst", QStringLiteral("Certificaten"),
                                  {QStringLiteral("Uitgegeven aan"), QStringLiteral("Uitgegeven door"),
                                   QStringLiteral("Geldig tot"), QStringLiteral("Beoogde doeleinden"),
                                   QStringLiteral("Vriendelijke naam")});
    // With this policy the tree shows its own actions as its context menu, in the order in which
    // they are added here.
    CertificatenLijst->setContextMenuPolicy(Qt::ActionsContextMenu);
    CertificatenLijst->addAction(DetailsActie);
    CertificatenLijst->addAction(ExporterenActie);
    CertificatenLijst->addAction(VerwijderenActie);
    LijstenLijst = MaakLijst(Weergave, "LijstenLijst", QStringLiteral("Intrekkingslijsten"),
                             {QStringLiteral("Uitgever"), QStringLiteral("Geldig vanaf"),
                              QStringLiteral("Volgende uiterlijk"), QStringLiteral("Ingetrokken")});
    LijstenLijst->setContextMenuPolicy(Qt::ActionsContextMenu);
    LijstenLijst->addAction(VerwijderenActie);
    Weergave->addWidget(CertificatenLijst);
    Weergave->addWidget(LijstenLijst);

    // Wide enough for "Vertrouwde basiscertificeringsinstanties" at the
    // size the window opens in; a smaller window takes a quarter of what it
    // loses from the stores and the rest from the certificates.
    const int storesWidth =
        StoresLijst->fontMetrics().horizontalAdvance(QStringLiteral("Vertrouwde basiscertificeringsinstanties")) +
        StoresLijst->style()->pixelMetric(QStyle::PM_SmallIconSize) + 40;
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 3);
    // The two widths add up to Breedte: if the stores need 320, the certificates start with 680.
    splitter->setSizes({storesWidth, Breedte - storesWidth});
    setCentralWidget(splitter);

    StatusLabel = new QLabel(this);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    // Added as a normal widget, so the status tip of an action covers it for a moment and the text
    // returns afterwards.
    statusBar()->addWidget(StatusLabel, 1);
    statusBar()->setSizeGripEnabled(true);

    connect(StoresLijst, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* ACurrent) {
        // There is no current entry to act on, as when the list has been emptied.
        if (ACurrent == nullptr) {
            return;
        }
        if (ACurrent->data(0, LijstenRol).toBool()) {
            // Choosing what is already shown does not read it again.
            if (!FToonLijsten) {
                RunHandler([this] { KiesIntrekkingslijsten(); });
            }
            return;
        }
        // Copied out first: KiesStore leads to LeesStores, which clears this list and deletes
        // ACurrent.
        const std::string name = FromQt(ACurrent->data(0, StoreRol).toString());
        // FStore keeps its store name while the revocation lists are shown, so going back to that
        // same store must still switch the view.
        if (FToonLijsten || !ZelfdeStore(name, FStore.StoreName())) {
            RunHandler([this, name] { KiesStore(name); });
        }
    });
    // For choices made by the user; the methods that fill the lists block these signals and call
    // WerkActiesBij themselves.
    connect(CertificatenLijst, &QTreeWidget::itemSelectionChanged, this, [this] { WerkActiesBij(); });
    connect(LijstenLijst, &QTreeWidget::itemSelectionChanged, this, [this] { WerkActiesBij(); });
    connect(CertificatenLijst, &QTreeWidget::itemActivated, this,
            [this] { RunHandler([this] { DetailsClick(); }); });
}

void TFormCertificaatbeheer::showEvent(QShowEvent* AEvent)
{
    QMainWindow::showEvent(AEvent);
    // Spontaneous events come from the window system, for instance when a minimised window is
    // restored. Size, place and first reading belong to the first real show only.
    if (FGetoond || AEvent->spontaneous()) {
        return;
    }
    FGetoond = true;
    // Fitted before it is centred, as the centre depends on the final size.
    resize(FitOnScreen(size()));
    CentreOnScreen(*this);
    // Read once the window stands, so that an error box has it behind it.
    QTimer::singleShot(0, this, [this] { RunHandler([this] { Vernieuwen(); }); });
}

const std::string& TFormCertificaatbeheer::Storenaam() const
{
    return FStore.StoreName();
}

// Gives one of FStore's own items, not a copy, so do not hold on to it across a refresh. While the
// revocation lists are shown the result is null, even if a row is still selected in the hidden
// list.
TclCertificate* TFormCertificaatbeheer::GekozenCertificaat()
{
    const QList<QTreeWidgetItem*> selected = CertificatenLijst->selectedItems();
    if (FToonLijsten || selected.isEmpty()) {
        return nullptr;
    }
    // Sorting moves the rows, so the row number says nothing about the place in Items; the index
    // stored in the row does.
    const int index = selected.first()->data(KolomAan, IndexRol).toInt();
    // A row can be older than the items now in the store; an index outside them gives null.
    return index >= 0 && index < FStore.Items().Count() ? FStore.Items()[index] : nullptr;
}

void TFormCertificaatbeheer::KiesStore(const std::string& AStoreName)
{
    // Name and flag are set before Vernieuwen, which uses them to choose the page and what to
    // read.
    FStore.SetStoreName(AStoreName);
    FToonLijsten = false;
    Vernieuwen();
}

void TFormCertificaatbeheer::KiesIntrekkingslijsten()
{
    FToonLijsten = true;
    Vernieuwen();
}

// Returns a copy, so the result stays usable when LeesLijsten replaces FLijsten. It is empty
// unless the revocation lists are shown and a row is selected.
std::optional<platform::TCrlInfo> TFormCertificaatbeheer::GekozenLijst() const
{
    const QList<QTreeWidgetItem*> selected = LijstenLijst->selectedItems();
    if (!FToonLijsten || selected.isEmpty()) {
        return std::nullopt;
    }
    const int index = selected.first()->data(LijstKolomUitgever, IndexRol).toInt();
    if (index < 0 || static_cast<std::size_t>(index) >= FLijsten.size()) {
        return std::nullopt;
    }
    return FLijsten[static_cast<std::size_t>(index)];
}

void TFormCertificaatbeheer::Vernieuwen()
{
    // The list and the certificates are read again; an error leaves both
    // empty rather than showing what may no longer be there.
    try {
        // The store list is rebuilt on every refresh, so stores that were added or removed show up
        // as well.
        LeesStores();
        Weergave->setCurrentWidget(FToonLijsten ? LijstenLijst : CertificatenLijst);
        if (FToonLijsten) {
            LeesLijsten();
        } else {
            LeesCertificaten();
        }
    } catch (const std::exception& error) {
        // Items, rows and FLijsten are emptied together, so that no row is left that points to
        // something gone.
        FStore.Close();
        CertificatenLijst->clear();
        LijstenLijst->clear();
        FLijsten.clear();
        StatusLabel->setText(QStringLiteral("De stores kunnen niet worden gelezen."));
        StatusLabel->setToolTip(QString());
        // With nothing left to choose, this disables exporting, deleting and details.
        WerkActiesBij();
        // Comes last, when the window already shows the emptied state.
        ToonFout(QStringLiteral("De certificaten kunnen niet worden gelezen."), error);
    }
}

void TFormCertificaatbeheer::LeesStores()
{
    std::vector<std::string> names = Storenamen(Locatie);
    // The store in use may be absent from the names found. It is added then, so that it can be
    // shown as the current entry and chosen again.
    if (std::none_of(names.begin(), names.end(), [this](const auto& AName) { return ZelfdeStore(AName, FStore.StoreName()); })) {
        names.push_back(FStore.StoreName());
    }
    // Without this, clear and setCurrentItem would reach the handler in MaakComponenten, which
    // could start another refresh in the middle of this one. It lasts until the method returns.
    const QSignalBlocker quiet(StoresLijst);
    StoresLijst->clear();
    for (const auto& name : names) {
        auto* item = new QTreeWidgetItem(StoresLijst, {ToQt(StoreWeergavenaam(name))});
        item->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
        // The handler reads the store's own name from here; the display name cannot be used to
        // open a store.
        item->setData(0, StoreRol, ToQt(name));
        item->setToolTip(0, ToQt(StoreWeergavenaam(name)) + QStringLiteral(" (store ") + ToQt(name) + QLatin1Char(')'));
        if (!FToonLijsten && ZelfdeStore(name, FStore.StoreName())) {
            StoresLijst->setCurrentItem(item);
        }
    }
    // The revocation lists at hand, after the stores.
    auto* lists = new QTreeWidgetItem(StoresLijst, {QStringLiteral("Intrekkingslijsten")});
    lists->setIcon(0, style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    // This entry has no StoreRol, which is why the handler tests LijstenRol first.
    lists->setData(0, LijstenRol, true);
    lists->setToolTip(0, QStringLiteral("De intrekkingslijsten (CRL's) waarmee de ketencontrole werkt"));
    if (FToonLijsten) {
        StoresLijst->setCurrentItem(lists);
    }
}

void TFormCertificaatbeheer::LeesLijsten()
{
    // The chosen list stays chosen when it is still there.
    const std::optional<platform::TCrlInfo> chosen = GekozenLijst();
    const QSignalBlocker quiet(LijstenLijst);
    LijstenLijst->clear();
    // This path does not call OpenStore, which is handed the location in LeesCertificaten, so it
    // is set here.
    FStore.SetStoreLocation(Locatie);
    FLijsten = FStore.RevocationLists();
    // Taken once, so that every list is judged at the same moment.
    const TDateTime now = FNow();
    // With sorting on, a row could move each time a cell of the sorted column is filled. It is
    // switched on again after the loop, which sorts once.
    LijstenLijst->setSortingEnabled(false);
    int expired = 0;
    for (std::size_t i = 0; i < FLijsten.size(); ++i) {
        const platform::TCrlInfo& list = FLijsten[i];
        auto* item = new TCertificaatItem(LijstenLijst);
        item->setText(LijstKolomUitgever, ToQt(list.Issuer));
        item->setToolTip(LijstKolomUitgever, ToQt(list.IssuerName));
        // The place in FLijsten, which keeps its order when the rows are sorted; GekozenLijst
        // reads it back.
        item->setData(LijstKolomUitgever, IndexRol, static_cast<int>(i));
        item->setText(LijstKolomVanaf, Datum(LijstUitgegevenOp(list)));
        item->setData(LijstKolomVanaf, SorteerRol, LijstUitgegevenOp(list));
        const std::optional<TDateTime> next = LijstVolgendeUiterlijk(list);
        item->setText(LijstKolomVolgende, next ? Datum(*next) : QStringLiteral("(geen)"));
        // A list without a next date gets 0, so in ascending order it comes before those with a
        // date. Leaving the value out would make operator< compare this row by its text.
        item->setData(LijstKolomVolgende, SorteerRol, next.value_or(0));
        item->setText(LijstKolomIngetrokken, QString::number(list.RevokedCount));
        // As text "10" would come before "9"; as numbers 9 comes first.
        item->setData(LijstKolomIngetrokken, SorteerRol, static_cast<double>(list.RevokedCount));
        item->setTextAlignment(LijstKolomIngetrokken, Qt::AlignRight | Qt::AlignVCenter);
        // An out-of-date list says nothing the chain check takes: marked in red.
        if (IsLijstVerlopen(list, now)) {
            ++expired;
            // The added word does not disturb the order, because this column sorts by its sort
            // value.
            item->setText(LijstKolomVolgende, item->text(LijstKolomVolgende) + QStringLiteral(" (verlopen)"));
            for (int column = 0; column < LijstenLijst->columnCount(); ++column) {
                item->setForeground(column, QColor(Qt::red));
            }
            item->setToolTip(LijstKolomVolgende, QStringLiteral("Deze lijst is verlopen: haal een nieuwe op bij de "
                                                                "uitgever en importeer die."));
        }
        // Recognised by file name, as its index can differ after the lists are read again.
        if (chosen && chosen->FileName == list.FileName) {
            LijstenLijst->setCurrentItem(item);
        }
    }
    LijstenLijst->setSortingEnabled(true);
    for (const int column : {LijstKolomUitgever, LijstKolomVanaf, LijstKolomVolgende}) {
        LijstenLijst->resizeColumnToContents(column);
        // A column that needs 350 is held at 280; one that needs 150 keeps 150.
        LijstenLijst->setColumnWidth(column, std::min(LijstenLijst->columnWidth(column), MaxKolombreedte));
    }
    const auto count = static_cast<int>(FLijsten.size());
    QString status = QStringLiteral("Intrekkingslijsten: ") + QString::number(count) +
                     (count == 1 ? QStringLiteral(" lijst") : QStringLiteral(" lijsten"));
    // Three lists with one out of date give "Intrekkingslijsten: 3 lijsten, waarvan 1 verlopen".
    if (expired > 0) {
        status += QStringLiteral(", waarvan ") + QString::number(expired) + QStringLiteral(" verlopen");
    }
    StatusLabel->setText(status);
    // Removes the hint about damaged certificates that LeesCertificaten may have left.
    StatusLabel->setToolTip(QString());
    // The signal blocker held back the selection changes, so the actions are brought up to date by
    // hand.
    WerkActiesBij();
}

void TFormCertificaatbeheer::LeesCertificaten()
{
    // The chosen certificate stays chosen when it is still there.
    TBytes chosen;
    // Remembered by its SHA-1 fingerprint before the rows are cleared and the store is reopened,
    // since neither an item pointer nor an index can be relied on after that.
    if (const TclCertificate* certificate = GekozenCertificaat()) {
        chosen = certificate->Context()->Sha1();
    }
    // Keeps the clearing and the new choice below from running WerkActiesBij halfway, while rows
    // and items do not match yet.
    const QSignalBlocker quiet(CertificatenLijst);
    CertificatenLijst->clear();
    // A copy of its own, so that the name handed to OpenStore does not hang on FStore while that
    // is being reopened.
    const std::string name = FStore.StoreName();
    OpenStore(FStore, name, Locatie);
    // Off while the rows are filled, for the same reason as in LeesLijsten.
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
        // The place in Items, by which GekozenCertificaat and Kies find the certificate again
        // after sorting.
        item->setData(KolomAan, IndexRol, i);
        const TSleutel key = SleutelVan(certificate);
        // Relies on the order of TSleutel, like the icon in the details window.
        item->setIcon(KolomAan, key >= TSleutel::Aanwezig ? SleutelIcoon() : LeegIcoon());
        // A key that is missing or does not match gets the empty icon too, so only this hint tells
        // it from a certificate without a key.
        if (key != TSleutel::Geen) {
            item->setToolTip(KolomAan, QStringLiteral("Privésleutel: ") + ToQt(SleutelTekst(key, certificate)));
        }
    }
    CertificatenLijst->setSortingEnabled(true);
    // Fitted when another store is shown or the number of certificates
    // changed; a refresh that finds the same keeps what the user set.
    const auto fitted = std::make_pair(name, FStore.Items().Count());
    // Three certificates in "MY" give the pair ("MY", 3). A refresh that finds three again leaves
    // the widths alone; a fourth makes the pair differ and fits the columns anew.
    if (FKolommenGepastOp != fitted) {
        FKolommenGepastOp = fitted;
        for (const int column : {KolomAan, KolomDoor, KolomTot, KolomDoeleinden}) {
            CertificatenLijst->resizeColumnToContents(column);
            CertificatenLijst->setColumnWidth(column,
                                              std::min(CertificatenLijst->columnWidth(column), MaxKolombreedte));
        }
    }
    // Empty when nothing was chosen. It comes after OpenStore and the loop, because Kies compares
    // the new rows with the new items.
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
    // Two damaged entries add "; 2 beschadigde certificaten overgeslagen"; they are not part of
    // the count before it.
    if (!unreadable.empty()) {
        status += QStringLiteral("; ") + QString::number(reasons.size()) +
                  (reasons.size() == 1 ? QStringLiteral(" beschadigd certificaat overgeslagen")
                                       : QStringLiteral(" beschadigde certificaten overgeslagen"));
    }
    StatusLabel->setText(status);
    // One reason per paragraph. Without damaged entries the joined text is empty, which clears an
    // earlier hint.
    StatusLabel->setToolTip(reasons.join(QStringLiteral("\n\n")));
    WerkActiesBij();
}

// Walks the rows in the order shown and selects the first whose certificate has this fingerprint.
// If the certificate is gone, nothing is selected and no error follows.
void TFormCertificaatbeheer::Kies(const TBytes& ASha1)
{
    for (int row = 0; row < CertificatenLijst->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = CertificatenLijst->topLevelItem(row);
        const int index = item->data(KolomAan, IndexRol).toInt();
        // The index is checked before it is used, so a row without a matching item is passed over.
        if (index < FStore.Items().Count() && FStore.Items()[index]->Context()->Sha1() == ASha1) {
            CertificatenLijst->setCurrentItem(item);
            return;
        }
    }
}

// To be called after every change of selection, of the rows or of the page shown. Both lookups
// test FToonLijsten, so at most one of them finds something: a certificate enables all three
// actions, a revocation list only deleting.
void TFormCertificaatbeheer::WerkActiesBij()
{
    const bool chosen = GekozenCertificaat() != nullptr;
    ExporterenActie->setEnabled(chosen);
    VerwijderenActie->setEnabled(chosen || GekozenLijst().has_value());
    DetailsActie->setEnabled(chosen);
}

}  // namespace keurvink
