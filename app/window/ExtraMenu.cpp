// The menu "Extra": the certificate manager and a bare test of opening the
// personal store.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "KeurvinkMainForm.h"
#include "Memo.h"
#include "QtText.h"
#include "keurvink/program/FileUtils.h"
#include "keurvink/program/uTestCertStoreOpen.h"

namespace keurvink {

void TKeurvinkMainForm::mniStartWindowsCertificaatbeheerClick()
{
    ShellOpen("certmgr.msc");
}

void TKeurvinkMainForm::mniOpenCertStoreClick()
{
    std::string message;
    TestCertStoreOpen(message);
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), ToQt(message), QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("MessageBox"));
    box.exec();
    ZoekresultaatMemo->AddLine(ToQt(message));
    ResultaatDoorgevenButton->setEnabled(true);
}

}  // namespace keurvink
