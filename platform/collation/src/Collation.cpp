#include "keurvink/platform/Collation.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <cstdlib>
#include <vector>

#include "keurvink/CFree.h"
#include "keurvink/Exception.h"

namespace keurvink::platform {
namespace {

// The locale name of the user's collation settings, in the POSIX form
// ("nl_NL.UTF-8@euro"), reduced to what ICU understands ("nl_NL"); empty
// for C and POSIX.
std::string UserLocaleName()
{
    std::string name;
    for (const char* variable : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            name = value;
            break;
        }
    }
    name = name.substr(0, name.find_first_of(".@"));
    if (name == "C" || name == "POSIX") {
        return {};
    }
    return name;
}

int Clamp(std::string_view AText)
{
    // ICU takes int32 lengths; the texts compared here are attribute texts.
    return AText.size() > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(AText.size());
}

}  // namespace

struct TCollation::TCollator {
    std::unique_ptr<UCollator, CFree<&::ucol_close>> Handle;
};

const TCollation& TCollation::User()
{
    static const std::unique_ptr<TCollation> user = [] {
        try {
            return std::make_unique<TCollation>(UserLocaleName());
        } catch (const Exception&) {
            // A locale ICU does not know still sorts, in the root order.
            return std::make_unique<TCollation>(std::string());
        }
    }();
    return *user;
}

TCollation::TCollation(const std::string& ALocale) : FCollator(std::make_unique<TCollator>())
{
    UErrorCode status = U_ZERO_ERROR;
    FCollator->Handle.reset(::ucol_open(ALocale.empty() ? "" : ALocale.c_str(), &status));
    if (U_FAILURE(status)) {
        throw Exception("Cannot open the collation of locale \"" + ALocale + "\": " + ::u_errorName(status));
    }
    // Secondary strength: base letters and accents count, letter case does not.
    ::ucol_setStrength(FCollator->Handle.get(), UCOL_SECONDARY);
    const char* actual = ::ucol_getLocaleByType(FCollator->Handle.get(), ULOC_ACTUAL_LOCALE, &status);
    FLocale = (actual == nullptr || *actual == '\0') ? "root" : actual;
}

TCollation::~TCollation() = default;

int TCollation::Compare(std::string_view A, std::string_view B) const
{
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = ::ucol_strcollUTF8(FCollator->Handle.get(), A.data(), Clamp(A), B.data(), Clamp(B), &status);
    return static_cast<int>(result);
}

std::string TCollation::SortKey(std::string_view AText) const
{
    std::vector<UChar> units(AText.size() + 1);
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    ::u_strFromUTF8WithSub(units.data(), static_cast<int32_t>(units.size()), &length, AText.data(), Clamp(AText), 0xFFFD,
                           nullptr, &status);
    std::string key(static_cast<std::size_t>(length) * 2 + 16, '\0');
    int32_t size = ::ucol_getSortKey(FCollator->Handle.get(), units.data(), length,
                                     reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
    if (static_cast<std::size_t>(size) > key.size()) {
        key.resize(static_cast<std::size_t>(size));
        size = ::ucol_getSortKey(FCollator->Handle.get(), units.data(), length, reinterpret_cast<uint8_t*>(key.data()),
                                 size);
    }
    // The key ends with a zero byte that belongs to no comparison.
    key.resize(size > 0 ? static_cast<std::size_t>(size - 1) : 0);
    return key;
}

}  // namespace keurvink::platform
