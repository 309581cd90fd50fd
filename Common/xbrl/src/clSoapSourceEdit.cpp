/*
 * Turns additions made to a loaded XML tree into insertions in the text it came from, and applies
 * them. Watch remembers an element's children before anything is added, Declared and Leading queue
 * attribute text, and Plan compares the tree with those notes and yields pieces sorted by offset.
 * Splice and SpliceInPlace then need only the pieces and the text. The offsets count in the
 * unchanged source, so the pieces fit that exact text and no later state of it.
 */
#include "clSoapSourceEdit.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "clSoapCanonicalOutput.h"
#include "keurvink/xbrl/clSoapMessage.h"

namespace keurvink {

using platform::TXmlNode;
using platform::TXmlSourceRange;

namespace {

[[noreturn]] void RaiseNoPlace()
{
    throw EclSoapMessageError("The new header elements cannot be placed into the envelope text",
                              soaperror::RequestFormat);
}

// What goes into one loaded element: attributes right after its name and
// declarations at the end of its start tag, and the inserted children
// before and after its loaded ones.
struct TChange {
    // Offsets into the loaded text; its StartTagClose is also the key under which Plan files this
    // change.
    TXmlSourceRange Range;
    std::string Name;
    std::string Attributes;
    std::string Declarations;
    std::string Leading;
    std::string Trailing;
};

std::string AttributeText(const std::string& AName, std::string_view AValue)
{
    // The value ends up between double quotes, so it is escaped first; a quote inside it would
    // otherwise end the attribute.
    c14n::TOutput value;
    value.PutEscapedAttribute(AValue);
    return " " + AName + "=\"" + StringOfBytes(value.Take()) + "\"";
}

// Where the name of the element whose start tag closes at AStartTagClose
// ends: the tag's "<" is the last one before, since attribute values hold
// none, and the name follows it.
std::size_t NameEnd(const TTextSource& ASource, std::size_t AStartTagClose, std::size_t ANameSize)
{
    std::string buffer;
    // Reads backwards in windows that double until one holds the "<", so a usual tag costs one
    // small read. With the close at 1000 the first window covers 744 to 1000, the next 488 to
    // 1000.
    for (std::size_t window = 256;; window *= 2) {
        const std::size_t from = AStartTagClose > window ? AStartTagClose - window : 0;
        const std::string_view text = ASource.Read(from, AStartTagClose - from, buffer);
        if (const std::size_t found = text.rfind('<'); found != std::string_view::npos) {
            // For "<s:Header>" with its "<" at 10 this gives 10 + 1 + 8 = 19, the place just
            // behind the name.
            return from + found + 1 + ANameSize;
        }
        if (from == 0) {
            RaiseNoPlace();
        }
    }
}

}  // namespace

void TSourceEdit::Declared(TXmlNode AElement, std::string AName, std::string AValue)
{
    FDeclarations.push_back({AElement, std::move(AName), std::move(AValue), false});
}

void TSourceEdit::Leading(TXmlNode AElement, std::string AName, std::string AValue)
{
    FDeclarations.push_back({AElement, std::move(AName), std::move(AValue), true});
}

void TSourceEdit::Watch(TXmlNode AElement)
{
    // The list of children is the baseline Plan compares with; a child added before this call
    // counts as loaded and is not written to the text.
    FWatched.push_back({AElement, AElement.ChildNodes()});
}

std::vector<TSourceEdit::TPiece> TSourceEdit::Plan(const TTextSource& ASource) const
{
    const std::size_t sourceSize = ASource.Size();
    // Keyed by place, so that several declarations and watches on one element merge into a single
    // change.
    std::map<std::size_t, TChange> changes;  // by the place of the start tag's end
    auto changeOf = [&](const TXmlNode& AElement) -> TChange& {
        const auto range = AElement.SourceRange();
        if (!range || range->End > sourceSize) {
            RaiseNoPlace();
        }
        TChange& change = changes[range->StartTagClose];
        change.Range = *range;
        change.Name = AElement.NodeName();
        return change;
    };
    for (const auto& declaration : FDeclarations) {
        TChange& change = changeOf(declaration.Element);
        (declaration.Leading ? change.Attributes : change.Declarations) +=
            AttributeText(declaration.Name, declaration.Value);
    }
    for (const TWatched& watched : FWatched) {
        const auto& loaded = watched.Children;
        bool afterLoaded = false;
        std::string leading;
        std::string trailing;
        for (TXmlNode child = watched.Element.FirstChild(); child; child = child.NextSibling()) {
            if (std::find(loaded.begin(), loaded.end(), child) != loaded.end()) {
                // Only two places exist for new children, before all loaded ones or after them.
                // With A and B loaded, N A B and A B N can be written, but A N B raises when B is
                // reached.
                if (!trailing.empty()) {
                    RaiseNoPlace();
                }
                afterLoaded = true;
                continue;
            }
            (afterLoaded ? trailing : leading) += child.XmlInPlace();
        }
        if (!leading.empty() || !trailing.empty()) {
            TChange& change = changeOf(watched.Element);
            change.Leading += leading;
            change.Trailing += trailing;
        }
    }

    // Each change as pieces of text put at a place of the source.
    std::vector<TPiece> pieces;
    for (auto& [place, change] : changes) {
        if (!change.Attributes.empty()) {
            pieces.push_back({NameEnd(ASource, place, change.Name.size()), 0, std::move(change.Attributes)});
        }
        if (change.Range.IsEmptyElementTag()) {
            // "<h/>" becomes "<h>" children "</h>".
            std::string text = std::move(change.Declarations);
            std::size_t removed = 0;
            // With declarations alone nothing is removed: they go in before the "/>" and the tag
            // stays empty. With children, "<h/>" at offset 0 has its place at 2 and its End at 4,
            // so two characters are replaced.
            if (!change.Leading.empty() || !change.Trailing.empty()) {
                text += ">" + change.Leading + change.Trailing + "</" + change.Name + ">";
                removed = change.Range.End - place;
            }
            pieces.push_back({place, removed, std::move(text)});
            continue;
        }
        // The place is that of the ">", so declarations go before it and leading children one
        // further on.
        pieces.push_back({place, 0, std::move(change.Declarations)});
        pieces.push_back({place + 1, 0, std::move(change.Leading)});
        pieces.push_back({change.Range.EndTagStart, 0, std::move(change.Trailing)});
    }
    // An outer element's trailing piece lies behind the pieces of elements inside it, hence the
    // sort. It must be stable: in "<h></h>" the leading and trailing children share one offset and
    // have to keep that order.
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const TPiece& A, const TPiece& B) { return A.Offset < B.Offset; });
    return pieces;
}

std::string TSourceEdit::Splice(std::string_view ASource, const std::vector<TPiece>& APieces)
{
    return SplicedText(std::make_shared<TTextView>(ASource), APieces);
}

void TSourceEdit::SpliceInPlace(std::string& AText, const std::vector<TPiece>& APieces)
{
    std::size_t growth = 0;
    for (const TPiece& piece : APieces) {
        // True when the text up to here would shrink, so that a stretch had to move left; then a
        // new string is built instead. The test also keeps the unsigned running total from falling
        // below zero.
        if (piece.Text.size() + growth < piece.Removed) {
            AText = Splice(AText, APieces);
            return;
        }
        growth += piece.Text.size() - piece.Removed;
    }
    const std::size_t sourceEnd = AText.size();
    AText.resize(sourceEnd + growth);  // all that can fail, before any change
    char* const text = AText.data();
    std::size_t unmovedEnd = sourceEnd;
    // Going backwards, each stretch moves right over bytes already moved, which needs sorted
    // pieces that do not overlap. Putting X at 1 and YY at 3 into "abcd": growth is 3, "d" moves
    // to 6, YY goes to 4, "bc" moves to 2, X goes to 1, giving "aXbcYYd".
    for (auto piece = APieces.rbegin(); piece != APieces.rend(); ++piece) {
        const std::size_t after = piece->Offset + piece->Removed;
        std::memmove(text + after + growth, text + after, unmovedEnd - after);
        growth -= piece->Text.size() - piece->Removed;
        std::memcpy(text + piece->Offset + growth, piece->Text.data(), piece->Text.size());
        unmovedEnd = piece->Offset;
    }
}

}  // namespace keurvink
