#include "clSoapCanonicalOutput.h"

#include <array>
#include <cstring>

namespace keurvink::c14n {
namespace {

struct TEscape {
    char Special;
    std::string_view Reference;
};

constexpr TEscape TextEscapes[] = {{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'\r', "&#xD;"}};
constexpr TEscape AttributeEscapes[] = {{'&', "&amp;"}, {'<', "&lt;"},   {'"', "&quot;"},
                                        {'\t', "&#x9;"}, {'\n', "&#xA;"}, {'\r', "&#xD;"}};

template <std::size_t N>
constexpr std::array<std::string_view, 256> Table(const TEscape (&AEscapes)[N])
{
    std::array<std::string_view, 256> table{};
    for (const TEscape& escape : AEscapes) {
        table[static_cast<unsigned char>(escape.Special)] = escape.Reference;
    }
    return table;
}

constexpr auto TextTable = Table(TextEscapes);
constexpr auto AttributeTable = Table(AttributeEscapes);

// Where the next character that needs a reference stands, from AFrom on
// (AText's size when none does). Sixteen bytes are tested at a time: the
// payloads of large messages are long runs of plain Base64.
template <std::size_t N>
std::size_t NextSpecial(std::string_view AText, std::size_t AFrom, const TEscape (&AEscapes)[N])
{
    using TChunk = unsigned char __attribute__((vector_size(16)));
    std::size_t i = AFrom;
    for (; i + sizeof(TChunk) <= AText.size(); i += sizeof(TChunk)) {
        TChunk chunk;
        std::memcpy(&chunk, AText.data() + i, sizeof chunk);
        TChunk hits{};
        for (const TEscape& escape : AEscapes) {
            hits |= static_cast<TChunk>(chunk == static_cast<unsigned char>(escape.Special));
        }
        std::uint64_t halves[2];
        std::memcpy(halves, &hits, sizeof halves);
        if ((halves[0] | halves[1]) != 0) {
            break;
        }
    }
    for (; i < AText.size(); ++i) {
        for (const TEscape& escape : AEscapes) {
            if (AText[i] == escape.Special) {
                return i;
            }
        }
    }
    return AText.size();
}

// Copies runs of plain characters in one piece and replaces the others.
template <std::size_t N>
void PutEscaped(TOutput& AOut, std::string_view AText, const TEscape (&AEscapes)[N],
                const std::array<std::string_view, 256>& ATable)
{
    std::size_t start = 0;
    for (std::size_t i = NextSpecial(AText, 0, AEscapes); i < AText.size(); i = NextSpecial(AText, i + 1, AEscapes)) {
        AOut.Put(AText.substr(start, i - start));
        AOut.Put(ATable[static_cast<unsigned char>(AText[i])]);
        start = i + 1;
    }
    AOut.Put(AText.substr(start));
}

}  // namespace

void TOutput::PutEscapedText(std::string_view AText)
{
    PutEscaped(*this, AText, TextEscapes, TextTable);
}

void TOutput::PutCDataText(std::string_view AText)
{
    for (std::size_t cr = AText.find('\r'); cr != std::string_view::npos; cr = AText.find('\r')) {
        PutEscapedText(AText.substr(0, cr));
        AText.remove_prefix(cr + 1);
        // The LF of a pair is written with the text after it.
        if (!AText.starts_with('\n')) {
            Put('\n');
        }
    }
    PutEscapedText(AText);
}

void TOutput::PutEscapedAttribute(std::string_view AValue)
{
    PutEscaped(*this, AValue, AttributeEscapes, AttributeTable);
}

void TOutput::Flush()
{
    if (FSink != nullptr && !FBytes.empty()) {
        (*FSink)(FBytes);
        FBytes.clear();
    }
}

}  // namespace keurvink::c14n
