#include "keurvink/xbrl/clSoapCanonicalizer.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "clSoapCanonicalOutput.h"
#include "keurvink/xbrl/clSoapMessage.h"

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
    TExclusiveWalk(TOutput& AOut, std::span<const std::string> AInclusivePrefixes, const TXmlNode& AExcluded = {})
        : FOut(AOut), FInclusivePrefixes(AInclusivePrefixes), FExcluded(AExcluded)
    {
    }

    void Run(const TXmlNode& AStart)
    {
        switch (AStart.NodeType()) {
        case TXmlNodeType::Text:
        case TXmlNodeType::CData:
            FOut.PutEscapedText(AStart.NodeValue());
            break;
        case TXmlNodeType::Element:
            RenderSubtree(AStart);
            break;
        case TXmlNodeType::Document:
            if (const TXmlNode root = AStart.OwnerDocument().DocumentElement()) {
                RenderSubtree(root);
            }
            break;
        case TXmlNodeType::ProcessingInstruction:
            RenderInstruction(AStart);
            break;
        default:
            break;
        }
    }

private:
    TOutput& FOut;
    std::span<const std::string> FInclusivePrefixes;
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
            // Namespace names are written as the document holds them: every
            // libxml2-based verifier does so (a parsed "&amp;" is held as
            // "&#38;"), and anything that would need escaping is no URI and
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

    void RenderInstruction(const TXmlNode& AInstruction)
    {
        FOut.Put("<?");
        FOut.Put(AInstruction.LocalName());
        if (!AInstruction.NodeValue().empty()) {
            FOut.Put(' ');
            FOut.Put(AInstruction.NodeValue());
        }
        FOut.Put("?>");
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
                switch (node.NodeType()) {
                case TXmlNodeType::Text:
                case TXmlNodeType::CData:
                    FOut.PutEscapedText(node.NodeValue());
                    break;
                case TXmlNodeType::Element: {
                    const std::size_t mark = FUndo.size();
                    RenderStartTag(node);
                    if (const TXmlNode child = node.FirstChild()) {
                        open.push_back({node, mark});
                        node = child;
                        continue;
                    }
                    PutEndTag(node);
                    Undo(mark);
                    break;
                }
                case TXmlNodeType::ProcessingInstruction:
                    RenderInstruction(node);
                    break;
                default:
                    // Comments are not part of the canonical form.
                    break;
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

void CheckNamespaces(const platform::TXmlNode& ARootNode)
{
    if (!ARootNode) {
        return;
    }
    if (const auto relative = ARootNode.OwnerDocument().FindRelativeNamespace()) {
        throw EclSoapMessageError("The document declares the relative namespace URI \"" + *relative +
                                      "\", for which no canonical form exists",
                                  soaperror::RelativeNamespace);
    }
}

}  // namespace

TBytes TclXmlC14NCanonicalizer::Canonicalize(const platform::TXmlNode& ARootNode,
                                             std::span<const std::string> AInclusivePrefixes) const
{
    CheckNamespaces(ARootNode);
    TOutput out;
    TExclusiveWalk(out, AInclusivePrefixes).Run(ARootNode);
    return out.Take();
}

void TclXmlC14NCanonicalizer::Canonicalize(const platform::TXmlNode& ARootNode,
                                           std::span<const std::string> AInclusivePrefixes, const TOctetSink& ASink,
                                           const platform::TXmlNode& AExcluded) const
{
    CheckNamespaces(ARootNode);
    TOutput out(&ASink);
    TExclusiveWalk(out, AInclusivePrefixes, AExcluded).Run(ARootNode);
    out.Flush();
}

}  // namespace keurvink
