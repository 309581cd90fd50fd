/*
 * Answers the help and version options on standard output, or else creates the application object
 * and runs one of two windows until the event loop ends. Only the first argument is looked at, and
 * an unknown one opens the main window.
 */
#include "KeurvinkProgram.h"

#include <cstdio>
#include <cstring>

#include "Certificaatbeheer.h"
#include "KeurvinkApplication.h"
#include "KeurvinkMainForm.h"
#include "keurvink/program/FileUtils.h"
#include "keurvink/program/ProgrammaHulp.h"

namespace keurvink {

int KeurvinkMain(int argc, char** argv)
{
    // Answered before any window or display is needed.
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(KeurvinkHulp, stdout);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("keurvink %s\n", KEURVINK_VERSION);
        return 0;
    }
    TKeurvinkApplication application(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], CertificaatbeheerOptie) == 0) {
        // Declared after the application object and so destroyed before it, as Qt requires of
        // widgets.
        TFormCertificaatbeheer manager;
        manager.show();
        return application.exec();
    }
    TKeurvinkMainForm form;
    form.show();
    return application.exec();
}

}  // namespace keurvink
