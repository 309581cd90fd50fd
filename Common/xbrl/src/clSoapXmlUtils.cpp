#include "keurvink/xbrl/clSoapXmlUtils.h"

#include <algorithm>
#include <cctype>

namespace keurvink {

void SetXmlAttribute(platform::TXmlNode AElement, const std::string& AName, const std::string& AValue)
{
    if (AValue.empty()) {
        AElement.RemoveAttribute(AName);
    } else {
        AElement.SetAttribute(AName, AValue);
    }
}

platform::TXmlNode FirstChildByLocalName(platform::TXmlNode AParent, std::string_view ALocalName)
{
    for (platform::TXmlNode child = AParent.FirstChild(); child; child = child.NextSibling()) {
        if (child.IsElement() && child.LocalName() == ALocalName) {
            return child;
        }
    }
    return {};
}

}  // namespace keurvink
