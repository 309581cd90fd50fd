#pragma once
// The canonical octets under construction: escaping rules and a buffer that
// either grows into the result or is handed on in pieces.
#include <cstdint>
#include <string_view>

#include "keurvink/Bytes.h"
#include "keurvink/xbrl/clSoapCanonicalizer.h"

namespace keurvink::c14n {

class TOutput {
public:
    // Without a sink the octets collect into Take()'s result; with one they
    // go to it in pieces of about PieceSize.
    explicit TOutput(const TclXmlC14NCanonicalizer::TOctetSink* ASink = nullptr) : FSink(ASink)
    {
        if (FSink != nullptr) {
            FBytes.reserve(PieceSize + 4096);
        }
    }

    void Put(std::string_view AText)
    {
        const TByteSpan bytes = ByteViewOf(AText);
        if (FSink != nullptr && bytes.size() >= PieceSize) {
            // A large text (a Base64 payload) goes to the sink as it stands.
            Flush();
            (*FSink)(bytes);
            return;
        }
        FBytes.insert(FBytes.end(), bytes.begin(), bytes.end());
        if (FSink != nullptr && FBytes.size() >= PieceSize) {
            Flush();
        }
    }
    void Put(char AChar) { Put(std::string_view(&AChar, 1)); }
    void PutName(std::string_view APrefix, std::string_view ALocalName)
    {
        if (!APrefix.empty()) {
            Put(APrefix);
            Put(':');
        }
        Put(ALocalName);
    }
    // Text: & < > and CR become references.
    void PutEscapedText(std::string_view AText);
    // A CDATA section's text as the parser of whole texts reads it: CR LF
    // and a lone CR are LF; then escaped as text.
    void PutCDataText(std::string_view AText);
    // Attribute values: & < " TAB LF CR become references.
    void PutEscapedAttribute(std::string_view AValue);

    // Hands what is left to the sink, or returns all octets.
    void Flush();
    TBytes Take() noexcept { return std::move(FBytes); }

private:
    static constexpr std::size_t PieceSize = 64 * 1024;
    const TclXmlC14NCanonicalizer::TOctetSink* FSink;
    TBytes FBytes;
};

}  // namespace keurvink::c14n
