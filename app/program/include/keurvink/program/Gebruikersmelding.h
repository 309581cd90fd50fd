#pragma once
// What an error means for the user. The certificate, SOAP and platform
// components speak English, as their callers elsewhere expect; the user of
// the window and of keurvink-cli reads Dutch that says what happened and
// what to do, with the component's technical text after it for the
// helpdesk. The kind of failure decides keurvink-cli's exit code.
#include <exception>
#include <string>

namespace keurvink {

enum class TFoutsoort {
    Controle,  // the check itself failed: the key cannot sign, the server refused the upload
    Invoer,    // usage, a setting, a file or message that cannot be read, a failed write
    Netwerk    // the server or the network cannot be reached
};

TFoutsoort FoutsoortVan(const std::exception& AError);

// The message to show. A component's error becomes a Dutch sentence with
// what to do, followed by the component's own text in brackets (or on the
// next lines when it spans several); the program's own messages, already
// Dutch, are given as they are.
std::string Gebruikersmelding(const std::exception& AError);

// Whether the error says that the certificate's private key cannot sign:
// it is missing, damaged or does not belong to the certificate.
bool IsSleutelfout(const std::exception& AError);

// ADutch followed by the technical text ATechnisch: in brackets on the same
// line, or on the lines below when it has line breaks of its own.
std::string MetTechnischeTekst(const std::string& ADutch, const std::string& ATechnisch);

}  // namespace keurvink
