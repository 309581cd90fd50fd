// Verification of arbitrary bytes as a signed message: no crash, no leak,
// no hang, whatever the message claims; an accepted message must really be
// signed by the expected certificate, so random bytes never pass; a refused
// one keeps its XML as it was; and no error but our own comes out (a
// standard library error, a logic error, ends the run). On the way, the
// decoder's promise about texts that need no decoding is checked.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "TestPki.h"
#include "keurvink/platform/XmlDom.h"
#include "keurvink/xbrl/clSoapMessage.h"

namespace {

std::unique_ptr<keurvink::TclCertificate> TheExpected;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Store look-ups go to a folder of the run's own, never a real home.
    char folder[] = "/tmp/keurvink-fuzz-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        std::abort();
    }
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
        ::setenv(name, folder, 1);
    }
    const keurvink::TBytes der = keurvink::test::MakeRoot("Fuzz Signer").Der();
    TheExpected = std::make_unique<keurvink::TclCertificate>(der.data(), static_cast<int>(der.size()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    const std::string_view bytes(reinterpret_cast<const char*>(AData), ASize);
    // A text said to need no decoding must come out of decoding as it went
    // in (or be refused as not UTF-8): the signer uses such a file as it stands.
    const bool asWritten = keurvink::platform::IsDecodedAsWritten(bytes.substr(0, 4096));
    std::string text;
    try {
        text = keurvink::platform::DecodeXmlText({AData, ASize});
    } catch (const keurvink::platform::EXmlError&) {
        return 0;
    }
    if (asWritten && text != bytes) {
        __builtin_trap();
    }
    keurvink::TclSoapMessage message;
    const keurvink::TclXmlItem* item = message.AddXmlData(text);
    message.VerifyStrict = (ASize & 1) != 0;
    message.OnGetCertificate = [](keurvink::TObject*, keurvink::TclCertificate*& ACertificate,
                                  keurvink::TclCertificateList*, bool&) { ACertificate = TheExpected.get(); };
    try {
        message.Verify();
    } catch (const keurvink::Exception&) {
        if (item->XmlData() != text) {
            __builtin_trap();
        }
        return 0;
    }
    // Nothing but a signature of the expected key could pass, and the
    // fuzzer has no such key.
    __builtin_trap();
    return 0;
}
