// The writable properties of a certificate's platform context: the link to
// its private key, the friendly name and the enhanced key usage.
#include <algorithm>

#include "keurvink/Strings.h"
#include "keurvink/cert/clCertificate.h"
#include "keurvink/platform/CertInfo.h"
#include "keurvink/platform/Keys.h"

namespace keurvink {

void TclCertificate::SetPrivateKey(const std::string& AName, const std::string& ACSP, std::uint32_t AKeySpec)
{
    platform::TKeyProvInfo info;
    info.ContainerName = AName;
    info.ProviderName = ACSP;
    info.ProviderType = platform::ProvRsaFull;
    info.Flags = 0;
    info.KeySpec = AKeySpec;
    platform::SetKeyProvInfo(*FCertContext, info);
}

void TclCertificate::SetPrivateKey(const std::string& AName, const std::string& ACSP, TclCertificateKeyType AKeyType)
{
    SetPrivateKey(AName, ACSP, KeySpecOf(AKeyType));
}

void TclCertificate::SetFriendlyName(const std::string& AValue)
{
    if (AValue == FFriendlyName) {
        return;
    }
    FFriendlyName = AValue;
    // An empty name leaves no friendly-name property at all.
    FCertContext->SetProperty(platform::PropFriendlyName,
                              AValue.empty() ? std::nullopt : std::optional<TBytes>(platform::EncodeFriendlyName(AValue)));
}

void TclCertificate::SetUsage(const std::string& AValue)
{
    if (AValue == FUsage) {
        return;
    }
    FUsage = AValue;
    // "," and ";" separate usages as line breaks do; two in a row give an
    // empty entry, one at the end none.
    std::string lines = AValue;
    std::replace_if(lines.begin(), lines.end(), [](char c) { return c == ',' || c == ';'; }, '\n');
    platform::SetEnhancedKeyUsage(*FCertContext, SplitLines(lines));
    ReadUsage();
}

}  // namespace keurvink
