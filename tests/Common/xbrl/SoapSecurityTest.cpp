#include <gtest/gtest.h>

#include "keurvink/xbrl/clSoapSecurity.h"

namespace keurvink {
namespace {

TEST(SoapSecurityValues, SettersNotifyOnlyOnChangeAssignAndClearNever)
{
    TclSoapTimestamp timestamp;
    int changes = 0;
    timestamp.OnChange = [&](TObject*) { ++changes; };
    timestamp.SetCreated("c");
    timestamp.SetCreated("c");
    timestamp.SetExpires("e");
    timestamp.SetID("t");
    EXPECT_EQ(changes, 3);
    TclSoapTimestamp copy;
    copy.Assign(timestamp);
    EXPECT_EQ(copy.Created(), "c");
    EXPECT_EQ(copy.Expires(), "e");
    EXPECT_EQ(copy.ID(), "t");
    timestamp.Clear();
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(timestamp.Created(), "");

    TclBinarySecurityToken token;
    token.OnChange = [&](TObject*) { ++changes; };
    token.SetKeyID("k");
    token.Clear();
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(token.KeyID(), "X509KeyId");
    EXPECT_THROW(token.Assign(timestamp), EConvertError);
    try {
        timestamp.Assign(token);
    } catch (const EConvertError& error) {
        EXPECT_EQ(error.Message(), "Cannot assign a TclBinarySecurityToken to a TclSoapTimestamp");
    }
}

TEST(SoapSecurityValues, AddressListFindsByExactNameAndId)
{
    TclSoapAddressList list;
    int changes = 0;
    list.OnChange = [&](TObject*) { ++changes; };
    list.AddItem("Action", "IdAction", "urn:act");
    list.AddItem("To", "IdTo", "urn:to");
    EXPECT_EQ(changes, 8);
    EXPECT_EQ(list.ItemByName("To"), list.Items(1));
    EXPECT_EQ(list.ItemByName("to"), nullptr);
    EXPECT_EQ(list.ItemById("IdAction"), list.Items(0));
    EXPECT_EQ(list.ItemById("idaction"), nullptr);

    TclSoapAddressList copy;
    copy.Assign(list);
    ASSERT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy.Items(1)->Value(), "urn:to");
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_THROW(list.Items(0), EListError);
}

}  // namespace
}  // namespace keurvink
