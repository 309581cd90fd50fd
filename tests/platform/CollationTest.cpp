#include <gtest/gtest.h>

#include <algorithm>

#include "keurvink/platform/Collation.h"

namespace keurvink::platform {
namespace {

TEST(Collation, IgnoresLetterCaseAndOrdersAsTheLocaleDoes)
{
    // The test main pins the C locale: that must still ignore letter case.
    const TCollation& user = TCollation::User();
    const TCollation dutch("nl_NL");
    for (const TCollation* collation : {&user, &dutch}) {
        EXPECT_EQ(collation->Compare("wsu:Id=\"IdBody\"", "WSU:ID=\"idbody\""), 0);
        EXPECT_NE(collation->Compare("e", "\xC3\xA9"), 0);  // accents count
        std::vector<std::string> texts = {"b", "xmlns=\"u\"", "B2", "xmlns:a=\"u\"", "1", "_x", "a"};
        std::stable_sort(texts.begin(), texts.end(),
                         [&](const std::string& A, const std::string& B) { return collation->Compare(A, B) < 0; });
        EXPECT_EQ(texts, (std::vector<std::string>{"_x", "1", "a", "b", "B2", "xmlns:a=\"u\"", "xmlns=\"u\""}));
        EXPECT_EQ(collation->SortKey("Algorithm"), collation->SortKey("ALGORITHM"));
        EXPECT_LT(collation->SortKey("URI"), collation->SortKey("ValueType"));
    }
    EXPECT_EQ(user.Locale(), "root");
}

}  // namespace
}  // namespace keurvink::platform
