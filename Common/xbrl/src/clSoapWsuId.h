#pragma once
// The wsu Id by which a reference names an element to sign, given to the
// element when it has none.
#include <string>

#include "keurvink/platform/XmlDom.h"

namespace keurvink {

class TSourceEdit;

// AElement's wsu Id (AIdName in the utility namespace, any prefix). One it
// lacks is given now, a fresh value that no element carries, also beside a
// plain Id: verifiers that register both refuse one value twice. The
// utility namespace is declared on AElement, under a prefix free there,
// when no prefix in scope names it. AInText: the element stands in the
// sender's text, where AEdit puts the new attributes into its start tag,
// right after its name (xmlsec1 registers only the first Id attribute of
// an element), and nowhere else.
std::string GiveWsuId(TSourceEdit& AEdit, platform::TXmlNode AElement, const std::string& AIdName, bool AInText);

}  // namespace keurvink
