#pragma once
// The details of one certificate: a summary, every decoded field with the
// fingerprints, and the chain of trust with the status of each member.
// Only shows; the fields and the chain come from the program's modules.
#include <QDialog>

#include "keurvink/DateTime.h"
#include "keurvink/cert/clCertificateStore.h"

class QTreeWidget;

namespace keurvink {

class TFormCertificaatDetails : public QDialog {
    Q_OBJECT
public:
    // The certificate belongs to AStore, whose Verify builds the chain; both
    // must outlive the dialog.
    TFormCertificaatDetails(QWidget* AParent, TclCertificateStore& AStore, TclCertificate& ACertificate,
                            NowFunction ANow);

private:
    QWidget* MaakAlgemeen(TclCertificate& ACertificate, TDateTime ANow);
    QWidget* MaakDetails(TclCertificate& ACertificate, TDateTime ANow);
    QWidget* MaakPad(TclCertificateStore& AStore, TclCertificate& ACertificate);
};

}  // namespace keurvink
