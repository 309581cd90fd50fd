#pragma once
// The password of a PKCS#12 file: asked once to open one, and twice (with
// the choice to add the chain) to protect a new one. The dialog only asks;
// the certificate manager decides what to do with the answer.
#include <QDialog>

#include "keurvink/program/Wachtwoord.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace keurvink {

class TWachtwoordDialoog : public QDialog {
    Q_OBJECT
public:
    enum class TDoel {
        Openen,     // one field; any text, the empty one too
        Beschermen  // two fields that must agree and may not be empty
    };

    // AUitleg is the sentence above the fields.
    TWachtwoordDialoog(QWidget* AParent, TDoel ADoel, const QString& AUitleg);

    // The password typed; the fields are emptied. Read it once, after Accepted.
    TWachtwoord NeemWachtwoord();
    // Beschermen only: whether the certificate's chain goes along.
    bool MetKeten() const;

private:
    void Controleer();

    TDoel FDoel;
    QLineEdit* WachtwoordEdit = nullptr;
    QLineEdit* HerhalingEdit = nullptr;
    QLabel* VerschilLabel = nullptr;
    QCheckBox* KetenCheckBox = nullptr;
    QPushButton* OkKnop = nullptr;
};

}  // namespace keurvink
