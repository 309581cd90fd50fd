// The program: the main window, until it closes.
#include "KeurvinkApplication.h"
#include "KeurvinkMainForm.h"

int main(int argc, char** argv)
{
    keurvink::TKeurvinkApplication application(argc, argv);
    keurvink::TKeurvinkMainForm form;
    form.show();
    return application.exec();
}
