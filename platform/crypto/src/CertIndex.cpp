#include "CertIndex.h"

#include "OpenSsl.h"

namespace keurvink::platform {
namespace {

// Reads one DER header at APos; returns the content's offset and length.
bool ReadDerHeader(TByteSpan ADer, std::size_t& APos, std::uint8_t& ATag, std::size_t& ALength)
{
    if (APos + 2 > ADer.size()) {
        return false;
    }
    ATag = ADer[APos++];
    std::size_t length = ADer[APos++];
    if (length & 0x80) {
        const std::size_t count = length & 0x7F;
        if (count == 0 || count > sizeof(std::size_t) || APos + count > ADer.size()) {
            return false;
        }
        length = 0;
        for (std::size_t i = 0; i < count; ++i) {
            length = (length << 8) | ADer[APos++];
        }
    }
    if (length > ADer.size() - APos) {
        return false;
    }
    ALength = length;
    return true;
}

constexpr std::uint8_t Sequence = 0x30;
constexpr std::uint8_t Integer = 0x02;
constexpr std::uint8_t ExplicitVersion = 0xA0;

}  // namespace

std::optional<TTbsFields> TbsFieldsOf(TByteSpan ADer)
{
    std::size_t pos = 0;
    std::uint8_t tag = 0;
    std::size_t length = 0;
    if (!ReadDerHeader(ADer, pos, tag, length) || tag != Sequence ||  // Certificate
        !ReadDerHeader(ADer, pos, tag, length) || tag != Sequence ||  // TBSCertificate
        !ReadDerHeader(ADer, pos, tag, length)) {
        return std::nullopt;
    }
    if (tag == ExplicitVersion) {
        pos += length;
        if (!ReadDerHeader(ADer, pos, tag, length)) {
            return std::nullopt;
        }
    }
    if (tag != Integer) {
        return std::nullopt;
    }
    TTbsFields fields;
    fields.Serial = ADer.subspan(pos, length);
    pos += length;
    // The signature algorithm, the issuer, the validity, the subject.
    TByteSpan* wanted[] = {nullptr, &fields.Issuer, nullptr, &fields.Subject};
    for (TByteSpan* field : wanted) {
        const std::size_t start = pos;
        if (!ReadDerHeader(ADer, pos, tag, length) || tag != Sequence) {
            return std::nullopt;
        }
        pos += length;
        if (field != nullptr) {
            *field = ADer.subspan(start, pos - start);
        }
    }
    return fields;
}

TNameKey::TNameKey(TByteSpan ANameDer)
{
    const unsigned char* in = ANameDer.data();
    FName.reset(::d2i_X509_NAME(nullptr, &in, static_cast<long>(ANameDer.size())));
    int ok = 0;
    if (FName) {
        FHash = static_cast<std::int64_t>(::X509_NAME_hash_ex(FName.get(), nullptr, nullptr, &ok));
    }
    FValid = ok == 1;
    ::ERR_clear_error();
}

bool TNameKey::IsSubjectOf(const X509* ACertificate) const
{
    return FValid && ::X509_NAME_cmp(::X509_get_subject_name(ACertificate), FName.get()) == 0;
}

std::optional<TCertIndex> CertIndexOf(TByteSpan ADer)
{
    const auto fields = TbsFieldsOf(ADer);
    if (!fields) {
        return std::nullopt;
    }
    const TNameKey subject(fields->Subject);
    if (!subject.Valid()) {
        return std::nullopt;
    }
    TCertIndex index;
    index.SubjectHash = subject.Hash();
    index.Issuer.assign(fields->Issuer.begin(), fields->Issuer.end());
    index.Serial.assign(fields->Serial.begin(), fields->Serial.end());
    return index;
}

}  // namespace keurvink::platform
