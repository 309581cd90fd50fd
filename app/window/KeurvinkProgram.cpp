#include "KeurvinkProgram.h"

#include <cstring>

#include "Certificaatbeheer.h"
#include "KeurvinkApplication.h"
#include "KeurvinkMainForm.h"
#include "keurvink/program/FileUtils.h"

namespace keurvink {

int KeurvinkMain(int argc, char** argv)
{
    TKeurvinkApplication application(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], CertificaatbeheerOptie) == 0) {
        TFormCertificaatbeheer manager;
        manager.show();
        return application.exec();
    }
    TKeurvinkMainForm form;
    form.show();
    return application.exec();
}

}  // namespace keurvink
