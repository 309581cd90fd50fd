#include "keurvink/xbrl/clSoapCanonicalizer.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "clSoapCanonicalEntries.h"

namespace keurvink {
namespace {

using c14n::TEntry;
using c14n::TOutput;
using c14n::TSortedSet;
using platform::TCollation;
using platform::TXmlAttribute;
using platform::TXmlNode;
using platform::TXmlNodeType;

// The next node after ANode inside ARoot's subtree, in document order.
TXmlNode NextInSubtree(TXmlNode ANode, const TXmlNode& ARoot)
{
    if (TXmlNode child = ANode.FirstChild()) {
        return child;
    }
    while (ANode != ARoot) {
        if (TXmlNode sibling = ANode.NextSibling()) {
            return sibling;
        }
        ANode = ANode.Parent();
    }
    return {};
}

// One call's working data. The declarations in scope are kept as a count
// per collation key, pushed when an element with children is entered and
// popped when it is left, so that no set is copied per child.
class TCanonicalWalk {
public:
    explicit TCanonicalWalk(const TCollation& ACollation)
        : FCollation(ACollation),
          FInherited(ACollation),
          FRootDeclarations(ACollation),
          FRootAttributes(ACollation),
          FDeclarations(ACollation),
          FAttributes(ACollation)
    {
    }

    TBytes Run(const TXmlNode& AStart)
    {
        switch (AStart.NodeType()) {
        case TXmlNodeType::Text:
        case TXmlNodeType::CData:
            FOut.PutEscapedText(AStart.NodeValue());
            break;
        case TXmlNodeType::Element:
            RenderRoot(AStart);
            break;
        case TXmlNodeType::Document:
            if (const TXmlNode root = AStart.OwnerDocument().DocumentElement()) {
                RenderRoot(root);
            }
            break;
        case TXmlNodeType::ProcessingInstruction:
            RenderInstruction(AStart);
            break;
        default:
            break;
        }
        return FOut.Take();
    }

private:
    const TCollation& FCollation;
    TOutput FOut;
    // S: the declarations of the start element and its ancestors.
    TSortedSet FInherited;
    TSortedSet FRootDeclarations;
    TSortedSet FRootAttributes;
    // N and A of the element at hand (below the start element).
    TSortedSet FDeclarations;
    TSortedSet FAttributes;
    // P of the element at hand.
    std::vector<std::string_view> FUsedHere;
    // U: prefixes used without a declaration on the element that uses them.
    std::vector<std::string> FUndeclared;
    std::unordered_set<std::string> FUndeclaredSeen;
    // Declarations in scope, by collation key, with the number of levels
    // that hold each.
    std::unordered_map<std::string, int> FInScope;
    std::vector<std::string> FScopeStack;
    std::string FProbe;

    void RenderRoot(const TXmlNode& ARoot)
    {
        CollectInherited(ARoot);
        FOut.Reserve(EstimatedSize(ARoot));
        Collect(ARoot, FRootDeclarations, FRootAttributes);
        NoteUndeclared(FRootDeclarations);
        RenderChildren(ARoot);
        DeclareUndeclaredOnRoot();
        std::string startTag = "<" + ARoot.NodeName();
        for (const TSortedSet* set : {&FRootDeclarations, &FRootAttributes}) {
            for (const TEntry& entry : set->Entries()) {
                startTag += ' ';
                startTag += entry.Text;
            }
        }
        startTag += '>';
        FOut.Prepend(startTag);
        PutEndTag(ARoot);
    }

    // Step 1: every xmlns attribute of the start element and its ancestors.
    void CollectInherited(const TXmlNode& ARoot)
    {
        for (TXmlNode element = ARoot; element.IsElement(); element = element.Parent()) {
            for (TXmlAttribute attribute = element.FirstAttribute(); attribute; attribute = attribute.Next()) {
                TEntry entry = c14n::MakeEntry(attribute.Prefix(), attribute.LocalName(), attribute.Value());
                if (c14n::IsDeclarationName(entry.NamePart())) {
                    FInherited.Add(std::move(entry));
                }
            }
        }
        FInherited.FillKeys();
        for (const TEntry& entry : FInherited.Entries()) {
            ++FInScope[entry.Key];
        }
    }

    // The size of the canonical form without escapes, to reserve the
    // output once instead of growing it by copies.
    std::size_t EstimatedSize(const TXmlNode& ARoot) const
    {
        std::size_t size = 0;
        for (const TEntry& entry : FInherited.Entries()) {
            size += entry.Text.size() + 1;
        }
        for (TXmlNode node = ARoot; node; node = NextInSubtree(node, ARoot)) {
            if (node.IsElement()) {
                size += 2 * (node.Prefix().size() + node.LocalName().size()) + 6;
                for (TXmlAttribute attribute = node.FirstAttribute(); attribute; attribute = attribute.Next()) {
                    size += attribute.Prefix().size() + attribute.LocalName().size() + attribute.Value().size() + 5;
                }
            } else {
                size += node.NodeValue().size();
            }
        }
        return size;
    }

    // Render steps 1 and 2: P, N and A of an element.
    void Collect(const TXmlNode& AElement, TSortedSet& ADeclarations, TSortedSet& AAttributes)
    {
        FUsedHere.clear();
        ADeclarations.Clear();
        AAttributes.Clear();
        if (!AElement.Prefix().empty()) {
            FUsedHere.push_back(AElement.Prefix());
        }
        for (TXmlAttribute attribute = AElement.FirstAttribute(); attribute; attribute = attribute.Next()) {
            TEntry entry = c14n::MakeEntry(attribute.Prefix(), attribute.LocalName(), attribute.Value());
            if (c14n::IsDeclarationName(entry.NamePart())) {
                ADeclarations.Add(std::move(entry));
            } else {
                if (!attribute.Prefix().empty()) {
                    FUsedHere.push_back(attribute.Prefix());
                }
                AAttributes.Add(std::move(entry));
            }
        }
    }

    const std::string& DeclarationName(std::string_view APrefix)
    {
        FProbe.assign("xmlns:");
        FProbe.append(APrefix);
        return FProbe;
    }

    // Render step 4: the prefixes of P that the element does not declare
    // itself join U.
    void NoteUndeclared(const TSortedSet& ADeclarations)
    {
        for (const std::string_view prefix : FUsedHere) {
            if (!ADeclarations.Empty() && ADeclarations.FindByNamePart(DeclarationName(prefix)) != nullptr) {
                continue;
            }
            const auto [seen, isNew] = FUndeclaredSeen.emplace(prefix);
            if (!isNew) {
                continue;
            }
            auto position = std::partition_point(FUndeclared.begin(), FUndeclared.end(), [&](const std::string& AOther) {
                return FCollation.Compare(AOther, prefix) < 0;
            });
            if (position == FUndeclared.end() || FCollation.Compare(*position, prefix) != 0) {
                FUndeclared.insert(position, *seen);
            }
        }
    }

    // Render step 6: the prefixes of U that the start element does not
    // declare itself are declared there from S.
    void DeclareUndeclaredOnRoot()
    {
        for (const std::string& prefix : FUndeclared) {
            const std::string& name = DeclarationName(prefix);
            if (FRootDeclarations.FindByNamePart(name) != nullptr) {
                continue;
            }
            if (const TEntry* inherited = FInherited.FindByNamePart(name)) {
                FRootDeclarations.Add(*inherited);
            }
        }
    }

    // The start tag of an element below the start element (render steps 1
    // to 4 and the first half of 7); returns how many declarations it put
    // in scope for its children.
    std::size_t RenderStartTag(const TXmlNode& AElement, bool AHasChildren)
    {
        Collect(AElement, FDeclarations, FAttributes);
        std::size_t pushed = 0;
        if (!FDeclarations.Empty()) {
            // Step 3: declarations equal to one in scope are not written again.
            FDeclarations.FillKeys();
            auto& entries = FDeclarations.Entries();
            std::erase_if(entries, [&](const TEntry& AEntry) { return FInScope.contains(AEntry.Key); });
            if (AHasChildren) {
                for (const TEntry& entry : entries) {
                    ++FInScope[entry.Key];
                    FScopeStack.push_back(entry.Key);
                    ++pushed;
                }
            }
        }
        NoteUndeclared(FDeclarations);
        FOut.Put("<");
        FOut.PutName(AElement.Prefix(), AElement.LocalName());
        for (const TSortedSet* set : {&FDeclarations, &FAttributes}) {
            for (const TEntry& entry : set->Entries()) {
                FOut.Put(" ");
                FOut.Put(entry.Text);
            }
        }
        FOut.Put(">");
        return pushed;
    }

    void PutEndTag(const TXmlNode& AElement)
    {
        FOut.Put("</");
        FOut.PutName(AElement.Prefix(), AElement.LocalName());
        FOut.Put(">");
    }

    void PopScope(std::size_t ACount)
    {
        for (std::size_t i = 0; i < ACount; ++i) {
            auto found = FInScope.find(FScopeStack.back());
            if (--found->second == 0) {
                FInScope.erase(found);
            }
            FScopeStack.pop_back();
        }
    }

    void RenderInstruction(const TXmlNode& AInstruction)
    {
        FOut.Put("<?");
        FOut.Put(AInstruction.LocalName());
        if (!AInstruction.NodeValue().empty()) {
            FOut.Put(" ");
            FOut.Put(AInstruction.NodeValue());
        }
        FOut.Put("?>");
    }

    // Render step 5 for the whole subtree below the start element, in
    // document order, without recursion.
    void RenderChildren(const TXmlNode& ARoot)
    {
        struct TOpen {
            TXmlNode Element;
            std::size_t Pushed;
        };
        std::vector<TOpen> open;
        TXmlNode node = ARoot.FirstChild();
        while (true) {
            while (node) {
                switch (node.NodeType()) {
                case TXmlNodeType::Text:
                case TXmlNodeType::CData:
                    FOut.PutEscapedText(node.NodeValue());
                    break;
                case TXmlNodeType::Element: {
                    const TXmlNode child = node.FirstChild();
                    const std::size_t pushed = RenderStartTag(node, static_cast<bool>(child));
                    if (child) {
                        open.push_back({node, pushed});
                        node = child;
                        continue;
                    }
                    PutEndTag(node);
                    break;
                }
                case TXmlNodeType::ProcessingInstruction:
                    RenderInstruction(node);
                    break;
                default:
                    // Comments are not part of the canonical form.
                    break;
                }
                node = node.NextSibling();
            }
            if (open.empty()) {
                return;
            }
            const TOpen closing = open.back();
            open.pop_back();
            PopScope(closing.Pushed);
            PutEndTag(closing.Element);
            node = closing.Element.NextSibling();
        }
    }
};

}  // namespace

TBytes TclXmlC14NCanonicalizer::Canonicalize(const platform::TXmlNode& ARootNode) const
{
    TCanonicalWalk walk(TCollation::User());
    return walk.Run(ARootNode);
}

}  // namespace keurvink
