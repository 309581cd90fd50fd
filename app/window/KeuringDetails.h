#pragma once
// The Details of the test step: every check of the pre-flight check with
// its outcome and what to do, coloured as the memo colours them. Shows the
// values it is given and nothing else.
#include <QDialog>

#include "keurvink/program/Keuring.h"

class QTableWidget;

namespace keurvink {

class TFormKeuringDetails : public QDialog {
    Q_OBJECT
public:
    TFormKeuringDetails(QWidget* AParent, const TKeuring& AKeuring);

    QTableWidget* Tabel() const noexcept { return FTabel; }

private:
    QTableWidget* FTabel = nullptr;
};

}  // namespace keurvink
