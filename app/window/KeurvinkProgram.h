#pragma once

namespace keurvink {

// The program body: the main window until it closes, or with the argument
// CertificaatbeheerOptie (FileUtils) the certificate manager until it closes.
int KeurvinkMain(int argc, char** argv);

}  // namespace keurvink
