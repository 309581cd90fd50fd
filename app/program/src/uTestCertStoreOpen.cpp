/*
 * Creates and opens the "MY" store as a trial and reports through AMessage, which is set before
 * each step so that a failure shows how far it got.
 */
#include "keurvink/program/uTestCertStoreOpen.h"

#include <memory>

#include "keurvink/Exception.h"
#include "keurvink/cert/clCertificateStore.h"

namespace keurvink {

void TestCertStoreOpen(std::string& AMessage)
{
    try {
        AMessage = "TclCertificateStore.Create(nil)";
        const auto store = std::make_unique<TclCertificateStore>();
        AMessage = "FCertStore.Open(\"MY\")";
        store->Open("MY");
        AMessage = "Openen van de certificate-store is gelukt.";
    } catch (const std::exception& error) {
        // Appended, so the failed step stays in front.
        AMessage += "\r\n" + ErrorMessage(error);
    }
}

}  // namespace keurvink
