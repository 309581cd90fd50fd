// Any bytes as a certificate's encoding where the store reads the fields of
// its index without parsing it whole: an entry of an older store file being
// brought up to date, or a certificate of the system's bundle. The fields
// must lie inside the bytes and agree with the index made of them; nothing
// may crash, read past the bytes or leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "CertIndex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace keurvink::platform;
    const keurvink::TByteSpan der(AData, ASize);
    auto inside = [&](keurvink::TByteSpan AField) {
        return AField.data() >= AData && AField.data() + AField.size() <= AData + ASize;
    };
    const auto index = CertIndexOf(der);
    if (const auto fields = TbsFieldsOf(der)) {
        if (!inside(fields->Serial) || !inside(fields->Issuer) || !inside(fields->Subject)) {
            std::abort();
        }
        const TNameKey issuer(fields->Issuer);
        const TNameKey subject(fields->Subject);
        if (subject.Valid() != index.has_value() || (index && index->SubjectHash != subject.Hash())) {
            std::abort();
        }
    } else if (index) {
        std::abort();
    }
    const TNameKey asName(der);
    return 0;
}
