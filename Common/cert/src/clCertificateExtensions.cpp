#include "keurvink/cert/clCertificateExtensions.h"

#include "keurvink/Exception.h"
#include "keurvink/platform/CertInfo.h"

namespace keurvink {

TclCertificateExtension::~TclCertificateExtension() = default;

TByteSpan TclCertificateExtension::AssignValue(TBytes AEncoded)
{
    FExtValue = TclCryptData(std::move(AEncoded));
    return FExtValue.Bytes();
}

void TclKeyUsageExtension::GetExtension(platform::TCertExtension& AExtension)
{
    const TByteSpan value = AssignValue(platform::EncodeKeyUsage(static_cast<std::uint8_t>(FUsage & 0xFF)));
    AExtension = {platform::OidKeyUsage, true, TBytes(value.begin(), value.end())};
}

void TclEnhancedKeyUsageExtension::GetExtension(platform::TCertExtension& AExtension)
{
    const TByteSpan value = AssignValue(platform::EncodeEnhancedKeyUsage(FUsage->Lines()));
    AExtension = {platform::OidEnhancedKeyUsageExtension, false, TBytes(value.begin(), value.end())};
}

void TclBasicConstraintsExtension::GetExtension(platform::TCertExtension& AExtension)
{
    const TByteSpan value = AssignValue(platform::EncodeBasicConstraints(FCertificateAuthority));
    AExtension = {platform::OidBasicConstraints, true, TBytes(value.begin(), value.end())};
}

TclCertificateExtensions::~TclCertificateExtensions() = default;

void TclCertificateExtensions::Add(std::unique_ptr<TclCertificateExtension> AItem)
{
    FrgExtension.clear();
    FList.push_back(std::move(AItem));
}

void TclCertificateExtensions::Clear()
{
    FrgExtension.clear();
    FList.clear();
}

TclCertificateExtension* TclCertificateExtensions::GetItems(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Count()) {
        throw EListError::IndexOutOfBounds(AIndex);
    }
    return FList[static_cast<std::size_t>(AIndex)].get();
}

std::span<const platform::TCertExtension> TclCertificateExtensions::Extension()
{
    FrgExtension.clear();
    if (Count() < 1) {
        return {};
    }
    std::vector<platform::TCertExtension> records(FList.size());
    for (std::size_t i = 0; i < FList.size(); ++i) {
        FList[i]->GetExtension(records[i]);
    }
    FrgExtension = std::move(records);
    return FrgExtension;
}

}  // namespace keurvink
