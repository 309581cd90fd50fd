#pragma once
// Writing a changed envelope back by inserting what was added into the text
// it was loaded from, so that everything else stays byte for byte as the
// sender wrote it: whitespace, comments, quoting, references, empty-element
// tags, the payload.
#include <string>
#include <string_view>
#include <vector>

#include "keurvink/platform/XmlDom.h"

namespace keurvink {

class TSourceEdit {
public:
    // An element that came from the text (and whose place the load kept),
    // before anything is added to it: children it gains afterwards are
    // written into the text, before or after all of its present ones.
    void Watch(platform::TXmlNode AElement);
    // A namespace declaration just set on an element that came from the
    // text, written after the element's own attributes.
    void Declared(platform::TXmlNode AElement, std::string AName, std::string AValue);
    // An attribute (or declaration) just set on an element that came from
    // the text, written right after the element's name, before the
    // sender's attributes: a reader that takes an element's first Id
    // attribute takes this one.
    void Leading(platform::TXmlNode AElement, std::string AName, std::string AValue);

    // Pieces of text to put at places of ASource (the text the document was
    // loaded from), in the order of their places; attribute values escaped.
    // Raises EclSoapMessageError when an insertion has no place in the text.
    using TPiece = TTextPiece;
    std::vector<TPiece> Plan(const TTextSource& ASource) const;
    // ASource with the pieces put in; needs no document, so that the tree
    // can be gone before the new text is made.
    static std::string Splice(std::string_view ASource, const std::vector<TPiece>& APieces);
    // The same in AText itself: where no stretch of the text moves left
    // (the pieces add at least what they remove before it), the text grows
    // once and its stretches move back to front, so a large message is not
    // copied. Changes AText completely or, raising, not at all.
    static void SpliceInPlace(std::string& AText, const std::vector<TPiece>& APieces);

private:
    struct TDeclaration {
        platform::TXmlNode Element;
        std::string Name;
        std::string Value;
        bool Leading = false;
    };
    struct TWatched {
        platform::TXmlNode Element;
        std::vector<platform::TXmlNode> Children;
    };
    std::vector<TWatched> FWatched;
    std::vector<TDeclaration> FDeclarations;
};

}  // namespace keurvink
