/*
 * Turns one finished TKeuring into a read-only table with a row per result, a label per message
 * below it and one closing button. The constructor does all the work: it reads AKeuring once and
 * stores no reference to it, so later changes to the check do not reach an open dialog. KleurVan
 * gives the three cells of a row one text colour, chosen by the outcome.
 */
#include "KeuringDetails.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "QtText.h"
#include "WindowColours.h"

namespace keurvink {
namespace {

QColor KleurVan(TKeuroordeel AOordeel, const QPalette& APalette)
{
    switch (AOordeel) {
    case TKeuroordeel::Error: return kleur::KeurFout;
    case TKeuroordeel::Warning: return kleur::KeurWaarschuwing;
    // An Ok or Unknown outcome keeps the palette's ordinary text colour. Without a default label,
    // a compiler that warns about unhandled enumerators points here when TKeuroordeel grows.
    case TKeuroordeel::Ok:
    case TKeuroordeel::Unknown: break;
    }
    return APalette.color(QPalette::Text);
}

}  // namespace

TFormKeuringDetails::TFormKeuringDetails(QWidget* AParent, const TKeuring& AKeuring) : QDialog(AParent)
{
    setObjectName(QStringLiteral("KeuringDetails"));
    setWindowTitle(QStringLiteral("Keuring van het certificaat"));
    auto* layout = new QVBoxLayout(this);
    auto* uitleg = new QLabel(
        QStringLiteral("Zo zal Digipoort het certificaat beoordelen. Een fout moet worden opgelost voordat Digipoort "
                       "berichten aanneemt; een waarschuwing vraagt binnenkort aandacht."),
        this);
    uitleg->setWordWrap(true);
    layout->addWidget(uitleg);

    FTabel = new QTableWidget(static_cast<int>(AKeuring.Resultaten.size()), 3, this);
    FTabel->setObjectName(QStringLiteral("KeuringTabel"));
    FTabel->setHorizontalHeaderLabels({QStringLiteral("Punt"), QStringLiteral("Uitkomst"), QStringLiteral("Toelichting")});
    FTabel->verticalHeader()->hide();
    FTabel->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FTabel->setSelectionMode(QAbstractItemView::NoSelection);
    FTabel->setWordWrap(true);
    // The table was made with one row per result, so the same index is valid in both: four results
    // give rows 0 to 3, and an empty check gives none.
    for (int row = 0; row < FTabel->rowCount(); ++row) {
        const TKeurresultaat& resultaat = AKeuring.Resultaten[static_cast<std::size_t>(row)];
        const QColor kleur = KleurVan(resultaat.Oordeel, palette());
        const QString cells[] = {ToQt(Omschrijving(resultaat.Punt)), ToQt(Omschrijving(resultaat.Oordeel)),
                                 ToQt(resultaat.Toelichting)};
        for (int column = 0; column < 3; ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            item->setForeground(kleur);
            // The table takes ownership of the item, which has no parent until then.
            FTabel->setItem(row, column, item);
        }
    }
    FTabel->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    FTabel->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    // Takes the width the first two columns leave; longer text wraps, and its row grows in height.
    FTabel->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    FTabel->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(FTabel);

    for (const std::string& melding : AKeuring.Meldingen) {
        auto* regel = new QLabel(ToQt(melding), this);
        regel->setWordWrap(true);
        layout->addWidget(regel);
    }

    auto* knoppen = new QDialogButtonBox(this);
    // AcceptRole makes the box emit accepted on a click, which the connection below needs to close
    // the dialog.
    QPushButton* sluiten = knoppen->addButton(QStringLiteral("Sluiten"), QDialogButtonBox::AcceptRole);
    sluiten->setObjectName(QStringLiteral("SluitenButton"));
    connect(knoppen, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(knoppen);
    resize(820, 520);
}

}  // namespace keurvink
