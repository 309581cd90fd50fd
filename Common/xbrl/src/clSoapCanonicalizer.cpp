#include "keurvink/xbrl/clSoapCanonicalizer.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "clSoapCanonicalOutput.h"
#include "keurvink/xbrl/clSoapMessage.h"
#include "keurvink/xbrl/clSoapXmlUtils.h"

namespace keurvink {
namespace {

using c14n::TOutput;
using platform::TXmlAttribute;
using platform::TXmlNode;
using platform::TXmlNodeType;

struct TDeclaration {
    std::string_view Prefix;
    std::string_view Uri;
};

struct TAttribute {
    std::string_view Uri;
    std::string_view LocalName;
    std::string_view Prefix;
    std::string_view Value;
};

// One call's working data. String views point into the document, which
// the walk does not change.
class TExclusiveWalk {
public:
    TExclusiveWalk(TOutput& AOut, std::span<const std::string> AInclusivePrefixes, bool AWithComments,
                   const TXmlNode& AExcluded = {})
        : FOut(AOut), FInclusivePrefixes(AInclusivePrefixes), FWithComments(AWithComments), FExcluded(AExcluded)
    {
    }

    void Run(const TXmlNode& AStart)
    {
        if (AStart.NodeType() == TXmlNodeType::Element) {
            RenderSubtree(AStart);
        } else if (AStart.NodeType() == TXmlNodeType::Document) {
            RenderDocument(AStart);
        } else {
            RenderLeaf(AStart);
        }
    }

private:
    TOutput& FOut;
    std::span<const std::string> FInclusivePrefixes;
    bool FWithComments;
    // A subtree that is not part of the node set; null for none.
    TXmlNode FExcluded;
    // The binding each prefix has at the nearest output ancestor that wrote
    // one; a missing default namespace counts as "".
    std::unordered_map<std::string_view, std::string_view> FRendered;
    // How to undo, when an element ends, the bindings it wrote.
    struct TUndo {
        std::string_view Prefix;
        std::string_view Previous;
        bool HadPrevious;
    };
    std::vector<TUndo> FUndo;
    std::vector<TDeclaration> FDeclarations;
    std::vector<TAttribute> FAttributes;

    // A namespace the element uses, or has in its prefix list: written
    // unless the nearest output ancestor wrote the same binding.
    void Need(std::string_view APrefix, std::string_view AUri)
    {
        if (APrefix == "xml") {
            return;
        }
        const auto found = FRendered.find(APrefix);
        if (found != FRendered.end()) {
            if (found->second == AUri) {
                return;
            }
            FUndo.push_back({APrefix, found->second, true});
            found->second = AUri;
        } else {
            if (APrefix.empty() && AUri.empty()) {
                return;
            }
            FUndo.push_back({APrefix, {}, false});
            FRendered.emplace(APrefix, AUri);
        }
        FDeclarations.push_back({APrefix, AUri});
    }

    void Undo(std::size_t AMark)
    {
        while (FUndo.size() > AMark) {
            const TUndo& undo = FUndo.back();
            if (undo.HadPrevious) {
                FRendered[undo.Prefix] = undo.Previous;
            } else {
                FRendered.erase(undo.Prefix);
            }
            FUndo.pop_back();
        }
    }

    void RenderStartTag(const TXmlNode& AElement)
    {
        FDeclarations.clear();
        FAttributes.clear();
        for (const std::string& listed : FInclusivePrefixes) {
            const std::string_view prefix = listed == "#default" ? std::string_view() : std::string_view(listed);
            if (const auto uri = AElement.LookupNamespaceURI(prefix)) {
                Need(prefix, *uri);
            }
        }
        const std::string_view prefix = AElement.Prefix();
        Need(prefix, AElement.NamespaceURI());
        for (TXmlAttribute attribute = AElement.FirstAttribute(); attribute; attribute = attribute.Next()) {
            if (attribute.IsDeclaration()) {
                continue;
            }
            const std::string_view attributePrefix = attribute.Prefix();
            if (!attributePrefix.empty()) {
                Need(attributePrefix, attribute.NamespaceURI());
            }
            FAttributes.push_back({attribute.NamespaceURI(), attribute.LocalName(), attributePrefix, attribute.Value()});
        }
        std::sort(FDeclarations.begin(), FDeclarations.end(),
                  [](const TDeclaration& A, const TDeclaration& B) { return A.Prefix < B.Prefix; });
        std::sort(FAttributes.begin(), FAttributes.end(), [](const TAttribute& A, const TAttribute& B) {
            return A.Uri != B.Uri ? A.Uri < B.Uri : A.LocalName < B.LocalName;
        });

        FOut.Put('<');
        FOut.PutName(prefix, AElement.LocalName());
        for (const TDeclaration& declaration : FDeclarations) {
            FOut.Put(declaration.Prefix.empty() ? std::string_view(" xmlns=\"") : std::string_view(" xmlns:"));
            if (!declaration.Prefix.empty()) {
                FOut.Put(declaration.Prefix);
                FOut.Put("=\"");
            }
            // Namespace names are written as the document holds them: what
            // would need escaping is no URI, or held a reference, and is
            // refused before.
            FOut.Put(declaration.Uri);
            FOut.Put('"');
        }
        for (const TAttribute& attribute : FAttributes) {
            FOut.Put(' ');
            FOut.PutName(attribute.Prefix, attribute.LocalName);
            FOut.Put("=\"");
            FOut.PutEscapedAttribute(attribute.Value);
            FOut.Put('"');
        }
        FOut.Put('>');
    }

    void PutEndTag(const TXmlNode& AElement)
    {
        FOut.Put("</");
        FOut.PutName(AElement.Prefix(), AElement.LocalName());
        FOut.Put('>');
    }

    // A node without children; false for one that is not part of the form
    // (an attribute, a comment in the form without comments).
    bool RenderLeaf(const TXmlNode& ANode)
    {
        switch (ANode.NodeType()) {
        case TXmlNodeType::Text:
            FOut.PutEscapedText(ANode.NodeValue());
            return true;
        case TXmlNodeType::CData:
            FOut.PutCDataText(ANode.NodeValue());
            return true;
        case TXmlNodeType::ProcessingInstruction:
            FOut.Put("<?");
            FOut.Put(ANode.LocalName());
            if (!ANode.NodeValue().empty()) {
                FOut.Put(' ');
                FOut.Put(ANode.NodeValue());
            }
            FOut.Put("?>");
            return true;
        case TXmlNodeType::Comment:
            if (!FWithComments) {
                return false;
            }
            FOut.Put("<!--");
            FOut.Put(ANode.NodeValue());
            FOut.Put("-->");
            return true;
        default:
            return false;
        }
    }

    // The document element with the instructions and comments around it:
    // one before it is followed by a line feed, one after it preceded by
    // one. The document's own text (declaration, whitespace) is not part
    // of the form.
    void RenderDocument(const TXmlNode& ADocument)
    {
        bool afterRoot = false;
        for (TXmlNode child = ADocument.FirstChild(); child; child = child.NextSibling()) {
            if (child.IsElement()) {
                RenderSubtree(child);
                afterRoot = true;
                continue;
            }
            if (child.NodeType() != TXmlNodeType::ProcessingInstruction &&
                (child.NodeType() != TXmlNodeType::Comment || !FWithComments)) {
                continue;
            }
            if (afterRoot) {
                FOut.Put('\n');
            }
            RenderLeaf(child);
            if (!afterRoot) {
                FOut.Put('\n');
            }
        }
    }

    // The element and everything below it, in document order, without
    // recursion.
    void RenderSubtree(const TXmlNode& ARoot)
    {
        struct TOpen {
            TXmlNode Element;
            std::size_t UndoMark;
        };
        std::vector<TOpen> open;
        TXmlNode node = ARoot;
        while (true) {
            while (node) {
                if (FExcluded && node == FExcluded) {
                    if (node == ARoot) {
                        return;
                    }
                    node = node.NextSibling();
                    continue;
                }
                if (node.IsElement()) {
                    const std::size_t mark = FUndo.size();
                    RenderStartTag(node);
                    if (const TXmlNode child = node.FirstChild()) {
                        open.push_back({node, mark});
                        node = child;
                        continue;
                    }
                    PutEndTag(node);
                    Undo(mark);
                } else {
                    RenderLeaf(node);
                }
                if (node == ARoot) {
                    return;
                }
                node = node.NextSibling();
            }
            if (open.empty()) {
                return;
            }
            const TOpen closing = open.back();
            open.pop_back();
            PutEndTag(closing.Element);
            Undo(closing.UndoMark);
            if (closing.Element == ARoot) {
                return;
            }
            node = closing.Element.NextSibling();
        }
    }
};

}  // namespace

void TclXmlC14NCanonicalizer::CheckNamespaces(const platform::TXmlDocument& ADocument)
{
    if (const auto relative = ADocument.FindRelativeNamespace()) {
        throw EclSoapMessageError("The document declares the relative namespace URI \"" + *relative +
                                      "\", for which no canonical form exists",
                                  soaperror::RelativeNamespace);
    }
    // A parsed "&amp;" (or "&#38;") in a namespace name is held as "&#38;"
    // by libxml2 and as "&" by the others; a literal "&" cannot stand in an
    // attribute, so every "&" held there came from a reference.
    for (TXmlNode element = ADocument.DocumentElement(); element; element = NextElement(element)) {
        for (TXmlAttribute attribute = element.FirstAttribute(); attribute && attribute.IsDeclaration();
             attribute = attribute.Next()) {
            if (attribute.Value().find('&') != std::string_view::npos) {
                throw EclSoapMessageError("The document declares the namespace name \"" +
                                              std::string(attribute.Value()) +
                                              "\", written with a reference, for which verifiers compute "
                                              "different canonical forms",
                                          soaperror::RelativeNamespace);
            }
        }
    }
}

TBytes TclXmlC14NCanonicalizer::Canonicalize(const platform::TXmlNode& ARootNode,
                                             std::span<const std::string> AInclusivePrefixes) const
{
    if (ARootNode) {
        CheckNamespaces(ARootNode.OwnerDocument());
    }
    TOutput out;
    TExclusiveWalk(out, AInclusivePrefixes, FWithComments).Run(ARootNode);
    return out.Take();
}

void TclXmlC14NCanonicalizer::Canonicalize(const platform::TXmlNode& ARootNode,
                                           std::span<const std::string> AInclusivePrefixes, const TOctetSink& ASink,
                                           const platform::TXmlNode& AExcluded) const
{
    if (ARootNode) {
        CheckNamespaces(ARootNode.OwnerDocument());
    }
    TOutput out(&ASink);
    TExclusiveWalk(out, AInclusivePrefixes, FWithComments, AExcluded).Run(ARootNode);
    out.Flush();
}

}  // namespace keurvink
