/*
 * Finds the serial number, issuer and subject in a certificate's DER without decoding the whole
 * certificate, and builds from them the index entry used for look-ups. TbsFieldsOf walks the
 * headers and returns views into the caller's bytes; IndexOf copies issuer and serial out of those
 * views and adds the subject hash. That hash comes from a parsed name, either made here through
 * TNameKey or taken from a certificate that is parsed already. Bytes of another shape lead to
 * nullopt rather than an error.
 */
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
    // With the top bit set, the low seven bits count the length octets that follow: 82 01 0A gives
    // count 2 and length 0x010A, which is 266.
    if (length & 0x80) {
        const std::size_t count = length & 0x7F;
        // A count of 0 is the indefinite form, which DER does not allow. The upper bound keeps the
        // shifts below from losing high octets.
        if (count == 0 || count > sizeof(std::size_t) || APos + count > ADer.size()) {
            return false;
        }
        length = 0;
        for (std::size_t i = 0; i < count; ++i) {
            length = (length << 8) | ADer[APos++];
        }
    }
    // APos is at most the size here, so the subtraction cannot wrap, whereas adding a huge length
    // to APos could.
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
    // Reading a header leaves pos at the content, so two reads in a row step into the nested
    // sequence. The third reads the first field inside it.
    if (!ReadDerHeader(ADer, pos, tag, length) || tag != Sequence ||  // Certificate
        !ReadDerHeader(ADer, pos, tag, length) || tag != Sequence ||  // TBSCertificate
        !ReadDerHeader(ADer, pos, tag, length)) {
        return std::nullopt;
    }
    // The version is optional, as version 1 is the default and is then left out. Without it the
    // header just read is already the serial number's.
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
        // Taken before the header is read, so that the view covers the whole Name encoding and not
        // only its content.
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

namespace {

// OpenSSL's hash of the name's canonical form; none when it cannot be made.
std::optional<std::int64_t> NameHashOf(const X509_NAME* AName)
{
    int ok = 0;
    const unsigned long hash = AName != nullptr ? ::X509_NAME_hash_ex(AName, nullptr, nullptr, &ok) : 0;
    ::ERR_clear_error();
    return ok == 1 ? std::optional<std::int64_t>(static_cast<std::int64_t>(hash)) : std::nullopt;
}

std::optional<TCertIndex> IndexOf(const TTbsFields& AFields, std::optional<std::int64_t> ASubjectHash)
{
    if (!ASubjectHash) {
        return std::nullopt;
    }
    TCertIndex index;
    index.SubjectHash = *ASubjectHash;
    index.Issuer.assign(AFields.Issuer.begin(), AFields.Issuer.end());
    index.Serial.assign(AFields.Serial.begin(), AFields.Serial.end());
    return index;
}

}  // namespace

TNameKey::TNameKey(TByteSpan ANameDer)
{
    const unsigned char* in = ANameDer.data();
    // A failed parse leaves FName null, for which NameHashOf gives no hash, so the key becomes
    // invalid.
    FName.reset(::d2i_X509_NAME(nullptr, &in, static_cast<long>(ANameDer.size())));
    const auto hash = NameHashOf(FName.get());
    FValid = hash.has_value();
    FHash = hash.value_or(0);
}

bool TNameKey::IsSubjectOf(const X509* ACertificate) const
{
    // FValid has to be tested first, because FName may be null in an invalid key.
    return FValid && ::X509_NAME_cmp(::X509_get_subject_name(ACertificate), FName.get()) == 0;
}

std::optional<TCertIndex> CertIndexOf(TByteSpan ADer)
{
    const auto fields = TbsFieldsOf(ADer);
    if (!fields) {
        return std::nullopt;
    }
    const TNameKey subject(fields->Subject);
    return IndexOf(*fields, subject.Valid() ? std::optional<std::int64_t>(subject.Hash()) : std::nullopt);
}

std::optional<TCertIndex> CertIndexOf(TByteSpan ADer, const X509* AParsed)
{
    const auto fields = TbsFieldsOf(ADer);
    return fields ? IndexOf(*fields, NameHashOf(::X509_get_subject_name(AParsed))) : std::nullopt;
}

}  // namespace keurvink::platform
