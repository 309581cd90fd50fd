/*
 * Asks for a password in one field or, to protect a new file, in two that must match. The second
 * field, the message label and the chain box are created for Beschermen alone; otherwise their
 * pointers stay null, which the code that reads the answer tests for. In that mode every change of
 * text runs Controleer, which keeps OK disabled until the input is acceptable. After acceptance
 * the caller takes the password once, which empties the fields.
 */
#include "WachtwoordDialoog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "keurvink/CryptData.h"

namespace keurvink {
namespace {

QLineEdit* MaakVeld(QWidget* AParent, const char* AName)
{
    auto* edit = new QLineEdit(AParent);
    edit->setObjectName(QLatin1String(AName));
    // Hidden while typed; the password mode also keeps it out of the
    // clipboard and the undo history.
    edit->setEchoMode(QLineEdit::Password);
    edit->setMinimumWidth(240);
    // Four octets at most per character: the longest text still fits.
    edit->setMaxLength(static_cast<int>(TWachtwoord::MaxLengte / 4));
    return edit;
}

}  // namespace

TWachtwoordDialoog::TWachtwoordDialoog(QWidget* AParent, TDoel ADoel, const QString& AUitleg)
    : QDialog(AParent), FDoel(ADoel)
{
    setObjectName(QStringLiteral("WachtwoordDialoog"));
    setWindowTitle(ADoel == TDoel::Openen ? QStringLiteral("Wachtwoord van het PKCS#12-bestand")
                                          : QStringLiteral("Wachtwoord voor het PKCS#12-bestand"));
    auto* layout = new QVBoxLayout(this);
    auto* uitleg = new QLabel(AUitleg, this);
    uitleg->setObjectName(QStringLiteral("UitlegLabel"));
    uitleg->setWordWrap(true);
    layout->addWidget(uitleg);

    auto* form = new QFormLayout;
    WachtwoordEdit = MaakVeld(this, "WachtwoordEdit");
    form->addRow(QStringLiteral("&Wachtwoord:"), WachtwoordEdit);
    if (ADoel == TDoel::Beschermen) {
        HerhalingEdit = MaakVeld(this, "HerhalingEdit");
        form->addRow(QStringLiteral("&Bevestig wachtwoord:"), HerhalingEdit);
    }
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(this);
    OkKnop = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    OkKnop->setObjectName(QStringLiteral("OkKnop"));
    OkKnop->setDefault(true);
    buttons->addButton(QStringLiteral("Annuleren"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("AnnulerenKnop"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    if (ADoel == TDoel::Beschermen) {
        VerschilLabel = new QLabel(this);
        VerschilLabel->setObjectName(QStringLiteral("VerschilLabel"));
        layout->addWidget(VerschilLabel);
        KetenCheckBox = new QCheckBox(QStringLiteral("Alle certificaten van het certificeringspad &opnemen"), this);
        KetenCheckBox->setObjectName(QStringLiteral("KetenCheckBox"));
        layout->addWidget(KetenCheckBox);
        // Connected after the label exists, because Controleer writes to it and reads both fields
        // without testing for null.
        connect(WachtwoordEdit, &QLineEdit::textChanged, this, &TWachtwoordDialoog::Controleer);
        connect(HerhalingEdit, &QLineEdit::textChanged, this, &TWachtwoordDialoog::Controleer);
        // Nothing has been typed yet, so no signal has come: this call disables OK and shows the
        // first hint.
        Controleer();
    }
    layout->addWidget(buttons);
    // The dialog keeps to its layout's size hint, and so follows the label when its text changes.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Called for Beschermen only. With "ab" and an empty repeat, OK is disabled but no difference is
// reported, as the repeat has not been started; with "ab" and "ac" the difference is shown. Both
// empty count as equal, so the hint about the required password appears.
void TWachtwoordDialoog::Controleer()
{
    const bool leeg = WachtwoordEdit->text().isEmpty();
    const bool gelijk = WachtwoordEdit->text() == HerhalingEdit->text();
    OkKnop->setEnabled(!leeg && gelijk);
    VerschilLabel->setText(!gelijk && !HerhalingEdit->text().isEmpty()
                               ? QStringLiteral("De twee wachtwoorden zijn niet gelijk.")
                               : leeg ? QStringLiteral("Een PKCS#12-bestand met privésleutel krijgt altijd een wachtwoord.")
                                      : QString());
}

TWachtwoord TWachtwoordDialoog::NeemWachtwoord()
{
    QByteArray utf8 = WachtwoordEdit->text().toUtf8();
    TWachtwoord password;
    for (const char c : utf8) {
        password.VoegToe(c);
    }
    // The temporary octets are wiped after the copy and before the array releases its memory.
    SecureWipe(utf8.data(), static_cast<std::size_t>(utf8.size()));
    // From here a second call would return an empty password. Clearing also triggers Controleer
    // when protecting, which disables OK again.
    WachtwoordEdit->clear();
    if (HerhalingEdit != nullptr) {
        HerhalingEdit->clear();
    }
    return password;
}

bool TWachtwoordDialoog::MetKeten() const
{
    return KetenCheckBox != nullptr && KetenCheckBox->isChecked();
}

}  // namespace keurvink
