#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace keurvink::platform {

// Compares texts the way a user of a locale sorts words, with letter case
// ignored: "Id" and "ID" are equal, accents still count, and punctuation
// sorts before digits and digits before letters. Texts are UTF-8; invalid
// sequences compare as U+FFFD.
class TCollation {
public:
    // The collation of the user's locale, taken from LC_ALL, LC_COLLATE or
    // LANG in that order. The C and POSIX locales name no language; they
    // get the root order of the Unicode collation, the order every
    // Latin-script locale shares for the ASCII texts of XML names.
    static const TCollation& User();

    // The collation of a locale such as "nl_NL"; an empty name is the root
    // order. Raises Exception when ICU cannot open it.
    explicit TCollation(const std::string& ALocale);
    ~TCollation();
    TCollation(const TCollation&) = delete;
    TCollation& operator=(const TCollation&) = delete;

    // Negative, zero or positive as A sorts before, equal to or after B.
    int Compare(std::string_view A, std::string_view B) const;

    // A byte string whose plain byte order is the order of Compare: equal
    // texts have equal keys. Lets callers hash texts by this equality.
    std::string SortKey(std::string_view AText) const;

    // The locale whose rules are in use ("root" for the root order).
    const std::string& Locale() const noexcept { return FLocale; }

private:
    struct TCollator;
    std::unique_ptr<TCollator> FCollator;
    std::string FLocale;
};

}  // namespace keurvink::platform
