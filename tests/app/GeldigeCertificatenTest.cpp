/*
 * Checks how TGeldigeCertificaten picks the currently valid certificates out of the personal store
 * and designates one of them by issuer and serial number. The tests fill the store first and then
 * call Init on a finder, after which its count, items and designated index are compared with what
 * was stored. Where validity dates matter, the finder gets a fixed clock, so the outcome does not
 * depend on the day of the run. The remaining tests cover calls before Init, indexes out of range,
 * a store that will not open and the collective-certificate option.
 */
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "TestFolders.h"
#include "keurvink/Exception.h"
#include "keurvink/program/GeldigeCertificaten.h"

namespace keurvink {
namespace {

// TDateTime counts in days, so one second is 1/86400 of a day.
constexpr TDateTime OneSecond = 1.0 / 86400;

// The exact counts and indexes expected below hold only if no certificates from an earlier test
// are left in the store, hence the new data home before each test.
class GeldigeCertificatenTest : public ::testing::Test {
protected:
    void SetUp() override { test::UseFreshDataHome(); }

    // A finder initialised at the fixed instant ANow.
    static std::unique_ptr<TGeldigeCertificaten> FinderAt(TDateTime ANow, const std::string& AUitgegevenDoor = "",
                                                          const std::string& ASerienummer = "")
    {
        // ANow is captured by value because the finder keeps using its clock after this function
        // has returned.
        auto finder = std::make_unique<TGeldigeCertificaten>([ANow] { return ANow; });
        finder->Init(false, AUitgegevenDoor, ASerienummer);
        return finder;
    }
};

TEST_F(GeldigeCertificatenTest, BothBoundsAreInclusiveAtFullPrecision)
{
    const auto root = test::MakeRoot("Test Root");
    test::AddToStore(test::MakeValidBetween("Praktijk", root, {0x01}, test::NoonUtc(2015, 9, 4),
                                            test::NoonUtc(2016, 9, 4)));
    // The bounds are read back from the store as TDateTime, so the "exactly" cases use the
    // reported values themselves and not a conversion made by the test.
    TclCertificateStore store;
    store.Open("MY");
    const TDateTime from = store.Items()[0]->ValidFrom();
    const TDateTime to = store.Items()[0]->ValidTo();

    // Adding 100 means 100 days, well inside the 366 days between the two bounds.
    const struct {
        const char* Case;
        TDateTime Now;
        int Count;
    } cases[] = {
        {"one second before ValidFrom", from - OneSecond, 0},
        {"exactly ValidFrom", from, 1},
        {"between the bounds", from + 100, 1},
        {"exactly ValidTo", to, 1},
        {"one second after ValidTo", to + OneSecond, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        const auto finder = FinderAt(c.Now);
        EXPECT_EQ(finder->Count(), c.Count);
        // Without an issuer and serial number nothing is designated, even when exactly one
        // certificate is valid.
        EXPECT_EQ(finder->TeGebruikenCertificaat(), -1);
    }
}

TEST_F(GeldigeCertificatenTest, KeepsValidCertificatesInStoreOrderAndDesignatesTheLastMatch)
{
    const auto one = test::MakeRoot("Uitgever Een");
    const auto two = test::MakeRoot("Uitgever Twee");
    const std::int64_t from = test::NoonUtc(2015, 1, 1);
    const std::int64_t to = test::NoonUtc(2017, 1, 1);
    // Store order: A, B, expired E, then D with A's issuer and serial number.
    test::AddToStore(test::MakeValidBetween("A", one, {0x01}, from, to));
    test::AddToStore(test::MakeValidBetween("B", two, {0x02}, from, to));
    // E ended in June 2015, before the clock's 1 January 2016, so it is left out and D moves up
    // from store position 3 to index 2.
    test::AddToStore(test::MakeValidBetween("E", two, {0x05}, from, test::NoonUtc(2015, 6, 1)));
    test::AddToStore(test::MakeValidBetween("D", one, {0x01}, from, to));
    const TDateTime now = test::LocalNoon(2016, 1, 1);

    const auto all = FinderAt(now);
    ASSERT_EQ(all->Count(), 3);
    EXPECT_EQ(all->GetItems(0)->IssuedTo(), "A");
    EXPECT_EQ(all->GetItems(1)->IssuedTo(), "B");
    EXPECT_EQ(all->GetItems(2)->IssuedTo(), "D");
    EXPECT_EQ(all->GetItems(1)->IssuedBy(), "Uitgever Twee");
    EXPECT_EQ(all->GetItems(1)->SerialNumber(), "02");

    // Designated is an index into the filtered list, not a store position. "Uitgever Een" with
    // "01" fits both A at 0 and D at 2, and the later one wins, giving 2.
    const struct {
        const char* Case;
        std::string Issuer;
        std::string Serial;
        int Designated;
    } cases[] = {
        {"a single match", "Uitgever Twee", "02", 1},
        {"two matches: the later one in store order", "Uitgever Een", "01", 2},
        {"issuer in other letter case", "uitgever twee", "02", -1},
        {"issuer with a trailing blank", "Uitgever Twee ", "02", -1},
        {"serial of another certificate", "Uitgever Twee", "01", -1},
        {"a match that has expired", "Uitgever Twee", "05", -1},
        {"both texts empty", "", "", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        const auto finder = FinderAt(now, c.Issuer, c.Serial);
        // The issuer and serial number only steer the designation; they never shorten the list.
        EXPECT_EQ(finder->Count(), 3);
        EXPECT_EQ(finder->TeGebruikenCertificaat(), c.Designated);
    }
}

TEST_F(GeldigeCertificatenTest, ReportsUseBeforeInitAndBadIndexes)
{
    TGeldigeCertificaten fresh;
    EXPECT_FALSE(fresh.VerzamelcertificaatGebruiken());
    EXPECT_EQ(fresh.TeGebruikenCertificaat(), -1);
    try {
        fresh.Count();
        // ADD_FAILURE records the failure without throwing or returning, so the handler below
        // cannot swallow it and the later checks still run.
        ADD_FAILURE() << "Count before Init";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "TGeldigeCertificaten is nog niet geinitialiseerd (Count).");
    }
    try {
        fresh.GetItems(0);
        ADD_FAILURE() << "GetItems before Init";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "TGeldigeCertificaten is nog niet geinitialiseerd (GetItems).");
    }

    const auto root = test::MakeRoot("Test Root");
    test::AddToStore(test::MakeEndEntity("Praktijk", root));
    TGeldigeCertificaten finder;
    finder.Init(false, "", "");
    ASSERT_EQ(finder.Count(), 1);
    // With one certificate only index 0 exists, so 1 is the first index past the end and -1 the
    // first below it.
    for (const int index : {1, -1}) {
        try {
            finder.GetItems(index);
            ADD_FAILURE() << "index " << index;
        } catch (const EListError& error) {
            EXPECT_EQ(error.Message(), "List index out of bounds (" + std::to_string(index) + ")");
        }
    }
    EXPECT_THROW(finder.SetTeGebruikenCertificaat(1), EListError);
    // A refused index must leave the earlier designation, here still none, untouched.
    EXPECT_EQ(finder.TeGebruikenCertificaat(), -1);
    finder.SetTeGebruikenCertificaat(0);
    EXPECT_EQ(finder.TeGebruikenCertificaat(), 0);
}

TEST_F(GeldigeCertificatenTest, AStoreThatCannotBeOpenedNamesTheStep)
{
    test::BreakPersonalStore();
    TGeldigeCertificaten finder;
    try {
        finder.Init(false, "", "");
        FAIL() << "Init on a broken store";
    } catch (const Exception& error) {
        // Only the start is compared, blanks and line break included, because the rest of the
        // message comes from the store.
        const std::string prefix = " TGeldigeCertificaten.Init  fout bij FCertStore.Open(MY)\r\n";
        EXPECT_EQ(error.Message().substr(0, prefix.size()), prefix);
        EXPECT_GT(error.Message().size(), prefix.size()) << "the store's own message follows";
    }
    // After a failed Init the finder counts as initialised but empty: Count gives 0 here, where it
    // throws on a finder that never saw Init.
    EXPECT_EQ(finder.Count(), 0);
}

TEST_F(GeldigeCertificatenTest, TheCollectiveCertificateIsNotAvailableYet)
{
    TGeldigeCertificaten finder;
    EXPECT_THROW(finder.Init(true, "", ""), Exception);
    // The choice is recorded before Init throws, so it can still be read afterwards.
    EXPECT_TRUE(finder.VerzamelcertificaatGebruiken());
}

}  // namespace
}  // namespace keurvink
