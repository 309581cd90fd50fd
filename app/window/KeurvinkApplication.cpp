/*
 * Sets up the application object and turns an error that leaves an event handler into a message
 * box. notify passes event delivery through RunHandler, which hands a caught error to
 * ShowException, and MessageOf makes the text from it.
 */
#include "KeurvinkApplication.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>

#include "QtText.h"
#include "keurvink/Exception.h"
#include "keurvink/program/Gebruikersmelding.h"

namespace keurvink {
namespace {

QString MessageOf(std::exception_ptr AError)
{
    try {
        // An exception_ptr does not reveal its type, so the error is thrown again for the catch
        // clauses to sort. AError must not be null.
        std::rethrow_exception(AError);
    } catch (const std::exception& error) {
        return ToQt(Gebruikersmelding(error));
    } catch (...) {
        return QStringLiteral("Onbekende fout");
    }
}

}  // namespace

TKeurvinkApplication::TKeurvinkApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Keurvink"));
    setApplicationVersion(QStringLiteral(KEURVINK_VERSION));
    // The program speaks Dutch whatever the desktop's language, so Qt's own
    // texts (file dialogs, standard buttons, edit menus) do too, where the
    // translations are installed.
    auto* translator = new QTranslator(this);
    if (translator->load(QLocale(QLocale::Dutch, QLocale::Netherlands), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // When loading fails, nothing is installed and Qt's texts stay in their source language.
        installTranslator(translator);
    }
}

bool TKeurvinkApplication::notify(QObject* AReceiver, QEvent* AEvent)
{
    // Stays false when delivery throws, so the event then counts as not handled.
    bool handled = false;
    RunHandler([&] { handled = QApplication::notify(AReceiver, AEvent); });
    return handled;
}

void ShowException(std::exception_ptr AError)
{
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), MessageOf(AError), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.exec();
}

}  // namespace keurvink
