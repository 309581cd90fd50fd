/*
 * Small helpers for reading and changing a document tree, with an empty node as the answer when
 * nothing is found.
 */
#include "keurvink/xbrl/clSoapXmlUtils.h"

#include <algorithm>
#include <cctype>

namespace keurvink {

// An empty AValue removes the attribute, so this cannot write an attribute with an empty value.
void SetXmlAttribute(platform::TXmlNode AElement, const std::string& AName, const std::string& AValue)
{
    if (AValue.empty()) {
        AElement.RemoveAttribute(AName);
    } else {
        AElement.SetAttribute(AName, AValue);
    }
}

// Looks at direct children only and ignores their namespace; use ChildElements where the namespace
// matters.
platform::TXmlNode FirstChildByLocalName(platform::TXmlNode AParent, std::string_view ALocalName)
{
    for (platform::TXmlNode child = AParent.FirstChild(); child; child = child.NextSibling()) {
        if (child.IsElement() && child.LocalName() == ALocalName) {
            return child;
        }
    }
    return {};
}

std::vector<platform::TXmlNode> ChildElements(const platform::TXmlNode& AParent, std::string_view ANamespace,
                                              std::string_view ALocalName)
{
    std::vector<platform::TXmlNode> found;
    for (platform::TXmlNode child = AParent.FirstChild(); child; child = child.NextSibling()) {
        if (child.IsElement() && child.LocalName() == ALocalName && child.NamespaceURI() == ANamespace) {
            found.push_back(child);
        }
    }
    return found;
}

// Steps in document order: first child, else next sibling, else the next sibling of the nearest
// ancestor that has one. In a(b(c), d) the element after c is d. The walk isn't confined to the
// subtree it started in.
platform::TXmlNode NextElement(platform::TXmlNode ANode)
{
    while (ANode) {
        if (platform::TXmlNode child = ANode.FirstChild()) {
            ANode = child;
        } else {
            while (ANode && !ANode.NextSibling()) {
                ANode = ANode.Parent();
            }
            if (ANode) {
                ANode = ANode.NextSibling();
            }
        }
        if (ANode && ANode.IsElement()) {
            return ANode;
        }
    }
    return {};
}

}  // namespace keurvink
