#pragma once
// Small helpers on the DOM shared by the security elements, signing and
// verification.
#include <string>
#include <string_view>
#include <vector>

#include "keurvink/platform/XmlDom.h"

namespace keurvink {

// Sets the attribute, or removes it when the value is empty.
void SetXmlAttribute(platform::TXmlNode AElement, const std::string& AName, const std::string& AValue);
// The first child element whose local name is exactly ALocalName (any
// prefix); a null handle when there is none.
platform::TXmlNode FirstChildByLocalName(platform::TXmlNode AParent, std::string_view ALocalName);
// The child elements of AParent with that namespace and local name.
std::vector<platform::TXmlNode> ChildElements(const platform::TXmlNode& AParent, std::string_view ANamespace,
                                              std::string_view ALocalName);
// The next element after ANode in document order, descendants first; a null
// handle after the document's last element.
platform::TXmlNode NextElement(platform::TXmlNode ANode);

}  // namespace keurvink
