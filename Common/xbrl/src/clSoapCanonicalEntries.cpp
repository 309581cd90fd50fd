/*
 * Renders attributes and namespace declarations as text, keeps them sorted and escapes values and
 * text for the canonical form. MakeEntry builds an entry with its value already escaped, and
 * TSortedSet orders entries by that finished text. TOutput collects the octets and escapes element
 * text by a rule of its own, which differs from the one for attributes.
 */
#include "clSoapCanonicalEntries.h"

#include <algorithm>
#include <array>

namespace keurvink::c14n {
namespace {

constexpr std::array<bool, 256> Table(std::string_view ASpecial)
{
    std::array<bool, 256> table{};
    for (const char c : ASpecial) {
        table[static_cast<unsigned char>(c)] = true;
    }
    return table;
}

// A quote, TAB or LF stays as it is in text but not in an attribute; for ">" it is the other way
// round.
constexpr std::array<bool, 256> TextSpecial = Table("&<>\r");
constexpr std::array<bool, 256> AttributeSpecial = Table("&<\"\t\r\n");

}  // namespace

// The binary search needs the entries in order, so the text of an entry in the set must not be
// changed through Entries.
void TSortedSet::Add(TEntry AEntry)
{
    // Lower bound by collation; an equal entry there means the set has it.
    auto position = std::partition_point(FEntries.begin(), FEntries.end(), [&](const TEntry& AExisting) {
        return FCollation.Compare(AExisting.Text, AEntry.Text) < 0;
    });
    if (position != FEntries.end() && FCollation.Compare(position->Text, AEntry.Text) == 0) {
        return;
    }
    FEntries.insert(position, std::move(AEntry));
}

// Goes through the entries one by one because they are sorted by their whole text, not by the name
// part alone.
const TEntry* TSortedSet::FindByNamePart(std::string_view AName) const
{
    for (const TEntry& entry : FEntries) {
        if (FCollation.Compare(entry.NamePart(), AName) == 0) {
            return &entry;
        }
    }
    return nullptr;
}

void TSortedSet::FillKeys()
{
    for (TEntry& entry : FEntries) {
        // A key already there is kept, so a repeated call computes only those of new entries.
        if (entry.Key.empty()) {
            entry.Key = FCollation.SortKey(entry.Text);
        }
    }
}

TEntry MakeEntry(std::string_view APrefix, std::string_view ALocalName, std::string_view AValue)
{
    TEntry entry;
    // The 4 extra characters are the colon, the equals sign and two quotes; escapes may still make
    // the text grow. Prefix "a", name "b" and value "x<y" give a:b="x&lt;y" with a NameLength of
    // 3.
    entry.Text.reserve(APrefix.size() + ALocalName.size() + AValue.size() + 4);
    if (!APrefix.empty()) {
        entry.Text += APrefix;
        entry.Text += ':';
    }
    entry.Text += ALocalName;
    entry.NameLength = entry.Text.size();
    entry.Text += "=\"";
    AppendEscapedAttribute(entry.Text, AValue);
    entry.Text += '"';
    return entry;
}

bool IsDeclarationName(std::string_view AName) noexcept
{
    constexpr std::string_view xmlns = "xmlns";
    if (AName.size() < xmlns.size()) {
        return false;
    }
    for (std::size_t i = 0; i < xmlns.size(); ++i) {
        const char c = AName[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != xmlns[i]) {
            return false;
        }
    }
    return true;
}

void AppendEscapedAttribute(std::string& AOut, std::string_view AValue)
{
    std::size_t start = 0;
    for (std::size_t i = 0; i < AValue.size(); ++i) {
        const char c = AValue[i];
        if (!AttributeSpecial[static_cast<unsigned char>(c)]) {
            continue;
        }
        // Copies the run of plain characters since the last special one in one go. For "a<b" that
        // is "a", then the reference, and the "b" follows after the loop.
        AOut.append(AValue, start, i - start);
        switch (c) {
        case '&':
            AOut += "&amp;";
            break;
        case '<':
            AOut += "&lt;";
            break;
        case '"':
            AOut += "&quot;";
            break;
        case '\t':
            AOut += "&#x9;";
            break;
        case '\r':
            AOut += "&#xD;";
            break;
        default:
            AOut += "&#xA;";
            break;
        }
        start = i + 1;
    }
    AOut.append(AValue, start, std::string_view::npos);
}

void TOutput::PutEscapedText(std::string_view AText)
{
    std::size_t start = 0;
    const std::size_t size = AText.size();
    for (std::size_t i = 0; i < size; ++i) {
        const char c = AText[i];
        if (!TextSpecial[static_cast<unsigned char>(c)]) {
            continue;
        }
        Put(AText.substr(start, i - start));
        switch (c) {
        case '&':
            Put("&amp;");
            break;
        case '<':
            Put("&lt;");
            break;
        case '>':
            Put("&gt;");
            break;
        default:
            // A CR right before an LF disappears; the LF is copied as it is.
            if (i + 1 >= size || AText[i + 1] != '\n') {
                Put("&#xD;");
            }
            break;
        }
        start = i + 1;
    }
    Put(AText.substr(start));
}

}  // namespace keurvink::c14n
