/*
 * Guards names and text before they enter a libxml2 tree, and takes qualified names apart. The
 * Check functions return nothing and refuse by throwing EXmlError, so a caller runs them before it
 * changes anything. CheckQualifiedName checks the characters first and then leaves the grammar of
 * names to libxml2. The Written functions cope with both forms of a node's name: split, with the
 * prefix in the namespace, or whole, while the node has none.
 */
#include <cstdio>

#include "XmlInternal.h"

namespace keurvink::platform {
namespace {

std::string CodePointText(char32_t ACodePoint)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(ACodePoint));
    return buffer;
}

// The characters of the XML 1.0 Char production.
bool IsXmlChar(char32_t ACodePoint) noexcept
{
    return ACodePoint == 0x9 || ACodePoint == 0xA || ACodePoint == 0xD || (ACodePoint >= 0x20 && ACodePoint <= 0xD7FF) ||
           (ACodePoint >= 0xE000 && ACodePoint <= 0xFFFD) || (ACodePoint >= 0x10000 && ACodePoint <= 0x10FFFF);
}

}  // namespace

std::string_view WrittenPrefix(const xmlNode* ANode) noexcept
{
    if (ANode->ns != nullptr) {
        return View(ANode->ns->prefix);
    }
    // Without a namespace the name still holds the whole written form: "ds:Signature" gives "ds",
    // and a name without a colon gives an empty prefix.
    const std::string_view name = View(ANode->name);
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
}

std::string_view WrittenLocalName(const xmlNode* ANode) noexcept
{
    const std::string_view name = View(ANode->name);
    if (ANode->ns != nullptr) {
        return name;
    }
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

void SplitQualifiedName(std::string_view AName, std::string_view& APrefix, std::string_view& ALocal) noexcept
{
    // Cuts at the first colon and judges nothing: "a:b:c" gives "a" and "b:c". Both results point
    // into the storage of AName.
    const std::size_t colon = AName.find(':');
    if (colon == std::string_view::npos) {
        APrefix = {};
        ALocal = AName;
    } else {
        APrefix = AName.substr(0, colon);
        ALocal = AName.substr(colon + 1);
    }
}

void CheckQualifiedName(std::string_view AName)
{
    // Must come first: it refuses a zero byte, at which the zero-terminated string handed to
    // libxml2 would end early.
    CheckCharacters(AName);
    const std::string name(AName);
    if (name.empty() || LibXml().xmlValidateQName(X(name), 0) != 0) {
        throw EXmlError("\"" + name + "\" is not a valid XML name");
    }
}

void CheckCharacters(std::string_view AText)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(AText.data());
    const std::size_t size = AText.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead >= 0x20 && lead < 0x80) {
            ++i;
            continue;
        }
        char32_t codePoint = lead;
        std::size_t length = 1;
        // The lead byte gives the length and the top bits. E2 82 AC starts as 0x2, becomes 0x82
        // and ends as 0x20AC.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            codePoint = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            codePoint = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            codePoint = lead & 0x07;
        } else if (lead >= 0x80) {
            throw EXmlError("The text is not valid UTF-8");
        }
        if (i + length > size) {
            throw EXmlError("The text is not valid UTF-8");
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) {
                throw EXmlError("The text is not valid UTF-8");
            }
            codePoint = (codePoint << 6) | (bytes[i + k] & 0x3F);
        }
        // Overlong forms and UTF-16 surrogates are not UTF-8.
        const bool overlong = (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
        if (overlong || (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) {
            throw EXmlError("The text is not valid UTF-8");
        }
        // Control characters below 0x20 arrive here with length 1. U+FFFE is well-formed UTF-8 but
        // is refused here as well.
        if (!IsXmlChar(codePoint)) {
            throw EXmlError("The text holds the character " + CodePointText(codePoint) + ", which XML cannot carry");
        }
        i += length;
    }
}

void CheckLength(std::string_view AText)
{
    // The largest value of a 32-bit int, the type in which libxml2 takes lengths.
    if (AText.size() > 0x7FFFFFFF) {
        throw EXmlError("The text is too long for one XML node");
    }
}

bool IsXmlWhitespace(std::string_view AText) noexcept
{
    // Empty text counts as whitespace, so a caller that needs a character must test the size
    // itself.
    for (const char c : AText) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            return false;
        }
    }
    return true;
}

}  // namespace keurvink::platform
