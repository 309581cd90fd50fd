/*
 * Fills a dialog with three tabs about one certificate: a summary, a list of its fields and its
 * chain. The constructor builds all the pages at once and nothing is read again later. It takes
 * the time once and hands it to the first two pages, so that both judge validity at the same
 * moment. An error while the chain is built becomes text on that page, so the other tabs stay
 * usable.
 */
#include "CertificaatDetails.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "CertificaatIconen.h"
#include "QtText.h"
#include "WindowPlacement.h"
#include "keurvink/Exception.h"
#include "keurvink/program/Gebruikersmelding.h"
#include "keurvink/program/CertificaatGegevens.h"
#include "keurvink/program/CertificaatKeten.h"
#include "keurvink/program/CertificaatSleutel.h"

namespace keurvink {
namespace {

// Makes a label that wraps long values and lets the user select and copy them with the mouse.
// Without AName it gets no object name.
QLabel* MaakLabel(const QString& AText, QWidget* AParent, const char* AName = nullptr)
{
    auto* label = new QLabel(AText, AParent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (AName != nullptr) {
        label->setObjectName(QLatin1String(AName));
    }
    return label;
}

// Gives a text a capital so that it can stand alone: "verlopen" becomes "Verlopen". The check for
// empty text is needed because there is no first character to change then.
QString Zin(const std::string& AText)
{
    QString text = ToQt(AText);
    if (!text.isEmpty()) {
        text[0] = text[0].toUpper();
    }
    return text;
}

// The first three cases share the ending that signing is not possible; the last two leave the
// switch for the sentence below it. There is no default, so a compiler can warn when TSleutel gets
// a value that is not handled here.
QString SleutelZin(TSleutel AKey)
{
    const QString cannotSign = QStringLiteral("; ondertekenen kan er niet mee.");
    switch (AKey) {
    case TSleutel::Geen: return QStringLiteral("Er hoort geen privésleutel bij dit certificaat") + cannotSign;
    case TSleutel::Ontbreekt: return QStringLiteral("De privésleutel van dit certificaat ontbreekt") + cannotSign;
    case TSleutel::PastNiet:
        return QStringLiteral("De gekoppelde privésleutel hoort niet bij dit certificaat") + cannotSign;
    case TSleutel::Aanwezig:
    case TSleutel::Exporteerbaar: break;
    }
    return QStringLiteral("U hebt een privésleutel die bij dit certificaat hoort.");
}

}  // namespace

TFormCertificaatDetails::TFormCertificaatDetails(QWidget* AParent, TclCertificateStore& AStore,
                                                 TclCertificate& ACertificate, NowFunction ANow)
    : QDialog(AParent)
{
    setObjectName(QStringLiteral("CertificaatDetails"));
    setWindowTitle(QStringLiteral("Certificaat - ") + ToQt(ACertificate.IssuedTo()));
    const TDateTime now = ANow();
    auto* layout = new QVBoxLayout(this);
    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("Tabbladen"));
    tabs->addTab(MaakAlgemeen(ACertificate, now), QStringLiteral("&Algemeen"));
    tabs->addTab(MaakDetails(ACertificate, now), QStringLiteral("&Details"));
    tabs->addTab(MaakPad(AStore, ACertificate), QStringLiteral("&Certificeringspad"));
    layout->addWidget(tabs);
    auto* buttons = new QDialogButtonBox(this);
    // The reject role makes the button emit rejected, so it closes the dialog in the same way as
    // Escape.
    QPushButton* close = buttons->addButton(QStringLiteral("&Sluiten"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("SluitenKnop"));
    close->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(FitOnScreen(QSize(560, 460)));
}

QWidget* TFormCertificaatDetails::MaakAlgemeen(TclCertificate& ACertificate, TDateTime ANow)
{
    // Made without a parent: the tab widget takes ownership in addTab, as it does for the other
    // two pages.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("Algemeen"));
    auto* layout = new QVBoxLayout(page);
    auto* title = MaakLabel(QStringLiteral("Certificaatgegevens"), page);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    title->setFont(bold);
    layout->addWidget(title);
    layout->addWidget(MaakLabel(QStringLiteral("Dit certificaat is bedoeld voor: ") + ToQt(Doeleinden(ACertificate)),
                                page, "DoeleindenLabel"));
    layout->addSpacing(layout->spacing() * 2);

    // A grid rather than a form layout: it gives a wrapped value the height
    // of all its lines.
    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    const std::pair<QString, QString> rows[] = {
        {QStringLiteral("Uitgegeven aan:"), ToQt(ACertificate.IssuedTo())},
        {QStringLiteral("Uitgegeven door:"), ToQt(ACertificate.IssuedBy())},
        {QStringLiteral("Geldig van:"), ToQt(FormatDateTime("dd-mm-yyyy", ACertificate.ValidFrom())) +
                                            QStringLiteral(" tot ") +
                                            ToQt(FormatDateTime("dd-mm-yyyy", ACertificate.ValidTo())) +
                                            QStringLiteral(" (") + ToQt(Geldigheid(ACertificate, ANow)) +
                                            QLatin1Char(')')},
    };
    for (const auto& [caption, value] : rows) {
        // An empty grid already reports one row, so the three pairs land in rows 1 to 3, each
        // below the last.
        const int row = grid->rowCount();
        grid->addWidget(new QLabel(caption, page), row, 0, Qt::AlignTop);
        grid->addWidget(MaakLabel(value, page), row, 1);
    }
    layout->addLayout(grid);
    layout->addSpacing(layout->spacing() * 2);

    // Whether this certificate can sign: the question the program answers.
    const TSleutel key = SleutelVan(ACertificate);
    auto* keyRow = new QHBoxLayout;
    auto* icon = new QLabel(page);
    // Relies on the order of TSleutel: Aanwezig and what follows it get the key, what comes before
    // it the warning. This must stay the same split as in SleutelZin, or picture and sentence
    // contradict each other.
    icon->setPixmap((key >= TSleutel::Aanwezig ? SleutelIcoon() : style()->standardIcon(QStyle::SP_MessageBoxWarning))
                        .pixmap(16, 16));
    keyRow->addWidget(icon, 0, Qt::AlignTop);
    keyRow->addWidget(MaakLabel(SleutelZin(key), page, "SleutelLabel"), 1);
    layout->addLayout(keyRow);
    layout->addStretch(1);
    return page;
}

QWidget* TFormCertificaatDetails::MaakDetails(TclCertificate& ACertificate, TDateTime ANow)
{
    auto* splitter = new QSplitter(Qt::Vertical);
    splitter->setObjectName(QStringLiteral("Details"));
    splitter->setChildrenCollapsible(false);
    auto* fields = new QTreeWidget(splitter);
    fields->setObjectName(QStringLiteral("VeldenLijst"));
    fields->setHeaderLabels({QStringLiteral("Veld"), QStringLiteral("Waarde")});
    fields->setRootIsDecorated(false);
    fields->setUniformRowHeights(true);
    fields->setAlternatingRowColors(true);
    for (const auto& field : Certificaatvelden(ACertificate, ANow)) {
        auto* item = new QTreeWidgetItem(fields, {ToQt(field.Naam), ToQt(field.Waarde)});
        // The column can cut a long value short; the hint shows it whole.
        item->setToolTip(1, ToQt(field.Waarde));
    }
    fields->resizeColumnToContents(0);
    // The whole value of the chosen field, to read and copy.
    auto* value = new QPlainTextEdit(splitter);
    value->setObjectName(QStringLiteral("WaardeTekst"));
    value->setReadOnly(true);
    // The value pane is the context of the connection, so the connection ends when the pane is
    // destroyed. Without a current row the pane is emptied.
    connect(fields, &QTreeWidget::currentItemChanged, value, [value](QTreeWidgetItem* ACurrent) {
        value->setPlainText(ACurrent != nullptr ? ACurrent->text(1) : QString());
    });
    // Comes after the connection above, so that the first field's value is shown at once. With no
    // fields at all, topLevelItem gives null and the pane stays empty.
    fields->setCurrentItem(fields->topLevelItem(0));
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    return splitter;
}

QWidget* TFormCertificaatDetails::MaakPad(TclCertificateStore& AStore, TclCertificate& ACertificate)
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("Certificeringspad"));
    auto* layout = new QVBoxLayout(page);
    auto* tree = new QTreeWidget(page);
    tree->setObjectName(QStringLiteral("KetenBoom"));
    tree->setHeaderLabels({QStringLiteral("Certificaat"), QStringLiteral("Status")});
    tree->setUniformRowHeights(true);
    layout->addWidget(tree);
    auto* result = MaakLabel(QString(), page, "KetenResultaat");
    layout->addWidget(result);
    // The tree and the result label already stand in the page, so after an error the page is still
    // whole: an empty tree with the reason below it.
    try {
        const TKeten chain = BouwKeten(AStore, ACertificate);
        // From the root down, each member under the one that issued it.
        QTreeWidgetItem* parent = nullptr;
        for (const auto& member : chain.Leden) {
            const QStringList texts{ToQt(member.UitgegevenAan), Zin(StatusZin(member.Status))};
            // The first member becomes the top of the tree and each next one hangs under the
            // member before it, so a chain of three is nested three levels deep.
            auto* item = parent == nullptr ? new QTreeWidgetItem(tree, texts) : new QTreeWidgetItem(parent, texts);
            // A status of 0 means nothing was found wrong, for a member here and for the whole
            // chain below.
            item->setIcon(0, style()->standardIcon(member.Status == 0 ? QStyle::SP_DialogApplyButton
                                                                      : QStyle::SP_MessageBoxWarning));
            item->setToolTip(0, ToQt(member.Beschrijving));
            item->setToolTip(1, Zin(StatusZin(member.Status)));
            parent = item;
        }
        tree->expandAll();
        // After the loop this is the last member, at the bottom of the chain; it is null when the
        // chain has no members.
        if (parent != nullptr) {
            tree->setCurrentItem(parent);
        }
        result->setText(chain.Status == 0
                            ? QStringLiteral("Certificaatstatus: de keten is in orde.")
                            : QStringLiteral("Certificaatstatus: de keten is niet in orde: ") +
                                  ToQt(StatusZin(chain.Status)) + QLatin1Char('.'));
    } catch (const std::exception& error) {
        result->setText(QStringLiteral("De keten kan niet worden opgebouwd: ") + ToQt(Gebruikersmelding(error)));
    }
    // Done after expandAll, because rows inside a collapsed member do not count toward the width.
    tree->resizeColumnToContents(0);
    return page;
}

}  // namespace keurvink
