#include "clSoapSourceEdit.h"

#include <algorithm>
#include <cstring>
#include <map>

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

// What goes into one loaded element: declarations for its start tag, and
// the inserted children before and after its loaded ones.
struct TChange {
    TXmlSourceRange Range;
    std::string Name;
    std::string Declarations;
    std::string Leading;
    std::string Trailing;
};

}  // namespace

void TSourceEdit::Declared(TXmlNode AElement, std::string AName, std::string AValue)
{
    FDeclarations.push_back({AElement, std::move(AName), std::move(AValue)});
}

void TSourceEdit::Watch(TXmlNode AElement)
{
    FWatched.push_back({AElement, AElement.ChildNodes()});
}

std::vector<TSourceEdit::TPiece> TSourceEdit::Plan(std::size_t ASourceSize) const
{
    std::map<std::size_t, TChange> changes;  // by the place of the start tag's end
    auto changeOf = [&](const TXmlNode& AElement) -> TChange& {
        const auto range = AElement.SourceRange();
        if (!range || range->End > ASourceSize) {
            RaiseNoPlace();
        }
        TChange& change = changes[range->StartTagClose];
        change.Range = *range;
        change.Name = AElement.NodeName();
        return change;
    };
    for (const auto& declaration : FDeclarations) {
        changeOf(declaration.Element).Declarations += " " + declaration.Name + "=\"" + declaration.Value + "\"";
    }
    for (const TWatched& watched : FWatched) {
        const auto& loaded = watched.Children;
        bool afterLoaded = false;
        std::string leading;
        std::string trailing;
        for (TXmlNode child = watched.Element.FirstChild(); child; child = child.NextSibling()) {
            if (std::find(loaded.begin(), loaded.end(), child) != loaded.end()) {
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
        if (change.Range.IsEmptyElementTag()) {
            // "<h/>" becomes "<h>" children "</h>".
            std::string text = std::move(change.Declarations);
            std::size_t removed = 0;
            if (!change.Leading.empty() || !change.Trailing.empty()) {
                text += ">" + change.Leading + change.Trailing + "</" + change.Name + ">";
                removed = change.Range.End - place;
            }
            pieces.push_back({place, removed, std::move(text)});
            continue;
        }
        pieces.push_back({place, 0, std::move(change.Declarations)});
        pieces.push_back({place + 1, 0, std::move(change.Leading)});
        pieces.push_back({change.Range.EndTagStart, 0, std::move(change.Trailing)});
    }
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
    for (auto piece = APieces.rbegin(); piece != APieces.rend(); ++piece) {
        const std::size_t after = piece->Offset + piece->Removed;
        std::memmove(text + after + growth, text + after, unmovedEnd - after);
        growth -= piece->Text.size() - piece->Removed;
        std::memcpy(text + piece->Offset + growth, piece->Text.data(), piece->Text.size());
        unmovedEnd = piece->Offset;
    }
}

}  // namespace keurvink
