/*
 * Gives an element an identifier in the utility namespace, reusing the one it carries if there is
 * one. GiveWsuId draws an unused value through FreshId, settles on a prefix through
 * WsuPrefixInScope or FreePrefix, and then changes the document tree. Each attribute set in the
 * tree is also handed to the source edit when the element stands in the sender's text, so both
 * must be changed together to stay equal.
 */
#include "clSoapWsuId.h"

#include <cstdio>
#include <optional>
#include <random>

#include "clSoapEnvelope.h"
#include "clSoapSourceEdit.h"
#include "keurvink/xbrl/clSoapMessage.h"

namespace keurvink {

using platform::TXmlAttribute;
using platform::TXmlNode;

namespace {

// A prefix bound to the utility namespace at AElement, or nothing.
std::optional<std::string> WsuPrefixInScope(const TXmlNode& AElement)
{
    // Nearest declarations come first. With xmlns:u bound to the utility namespace on an ancestor
    // and u bound to urn:x closer by, the ancestor's attribute matches but the lookup from
    // AElement yields urn:x, so it is passed over.
    for (TXmlNode node = AElement; node && node.IsElement(); node = node.Parent()) {
        for (TXmlAttribute attribute = node.FirstAttribute(); attribute && attribute.IsDeclaration();
             attribute = attribute.Next()) {
            // A default declaration yields an empty prefix and is skipped, because an attribute
            // without a prefix is in no namespace.
            const std::string_view prefix = attribute.Prefix().empty() ? std::string_view() : attribute.LocalName();
            // A nearer declaration may have bound the prefix to another name.
            if (!prefix.empty() && attribute.Value() == soapns::WsuUtility &&
                AElement.LookupNamespaceURI(prefix) == std::optional<std::string_view>(soapns::WsuUtility)) {
                return std::string(prefix);
            }
        }
    }
    return std::nullopt;
}

// "wsu", or "wsu1", "wsu2" ... when the element sees that prefix bound to
// another namespace.
std::string FreePrefix(const TXmlNode& AElement)
{
    std::string prefix = "wsu";
    for (int n = 1; AElement.LookupNamespaceURI(prefix); ++n) {
        prefix = "wsu" + std::to_string(n);
    }
    return prefix;
}

std::string FreshId(const platform::TXmlDocument& ADocument, const std::string& AIdName)
{
    // Four draws of eight hex digits make "id-" plus 32 digits. The letters in front matter, since
    // an XML ID may not begin with a digit.
    std::random_device random;
    for (;;) {
        std::string id = "id-";
        for (int i = 0; i < 4; ++i) {
            char hex[9];
            std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(random()));
            id += hex;
        }
        if (FindIdentifiedElements(ADocument, {id}, AIdName).at(id).empty()) {
            return id;
        }
    }
}

}  // namespace

std::string GiveWsuId(TSourceEdit& AEdit, TXmlNode AElement, const std::string& AIdName, bool AInText)
{
    for (TXmlAttribute attribute = AElement.FirstAttribute(); attribute; attribute = attribute.Next()) {
        if (!attribute.IsDeclaration() && attribute.LocalName() == AIdName &&
            attribute.NamespaceURI() == soapns::WsuUtility) {
            return std::string(attribute.Value());
        }
    }
    const std::string id = FreshId(AElement.OwnerDocument(), AIdName);
    std::optional<std::string> prefix = WsuPrefixInScope(AElement);
    if (!prefix) {
        prefix = FreePrefix(AElement);
        AElement.SetAttribute("xmlns:" + *prefix, soapns::WsuUtility);
        if (AInText) {
            AEdit.Leading(AElement, "xmlns:" + *prefix, soapns::WsuUtility);
        }
    }
    const std::string name = *prefix + ":" + AIdName;
    AElement.SetAttribute(name, id);
    if (AInText) {
        AEdit.Leading(AElement, name, id);
    }
    return id;
}

}  // namespace keurvink
