// The program: the main window, or the certificate manager, until it closes.
#include "KeurvinkProgram.h"

int main(int argc, char** argv)
{
    return keurvink::KeurvinkMain(argc, argv);
}
