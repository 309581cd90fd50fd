#include "clSoapCanonicalOutput.h"

#include <array>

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

// Copies runs of plain characters in one piece and replaces the others.
void PutEscaped(TOutput& AOut, std::string_view AText, const std::array<std::string_view, 256>& ATable)
{
    std::size_t start = 0;
    for (std::size_t i = 0; i < AText.size(); ++i) {
        const std::string_view reference = ATable[static_cast<unsigned char>(AText[i])];
        if (reference.empty()) {
            continue;
        }
        AOut.Put(AText.substr(start, i - start));
        AOut.Put(reference);
        start = i + 1;
    }
    AOut.Put(AText.substr(start));
}

}  // namespace

void TOutput::PutEscapedText(std::string_view AText)
{
    PutEscaped(*this, AText, TextTable);
}

void TOutput::PutEscapedAttribute(std::string_view AValue)
{
    PutEscaped(*this, AValue, AttributeTable);
}

void TOutput::Flush()
{
    if (FSink != nullptr && !FBytes.empty()) {
        (*FSink)(FBytes);
        FBytes.clear();
    }
}

}  // namespace keurvink::c14n
