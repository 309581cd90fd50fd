// Paths over qualified names as written. The grammar is the part of XPath
// that the SOAP code uses:
//   path      := ("//" | "/")? step ("/" step)*
//   step      := ("*" | qname) predicate* | "@" qname      (the last step only)
//   predicate := "[" "@" qname ("=" quoted-text)? "]"
// A name test compares the prefix and local name as the document writes
// them; namespace URIs are never compared. "//" searches the whole
// document, whatever node is asked.
#include "XmlInternal.h"

namespace keurvink::platform {
namespace {

// Decides where the first step must lie: directly below the asked node, at the root element, or at
// any depth of the document.
enum class TStart { Context, Root, Anywhere };

// With Any set the other two fields stay empty and are not compared. Otherwise an empty Prefix
// matches only names written without one.
struct TNameTest {
    bool Any = false;
    std::string Prefix;
    std::string Local;
};

// HasValue separates [@a], which asks only that the attribute exists, from [@a=""], which asks for
// an empty value; Value is empty in both.
struct TPredicate {
    std::string Name;
    bool HasValue = false;
    std::string Value;
};

// The parser lets Attribute be true only in the last step, and then Predicates is empty.
struct TStep {
    bool Attribute = false;
    TNameTest Name;
    std::vector<TPredicate> Predicates;
};

// A parsed path has at least one step, which TSelection needs when it looks at the last one.
struct TPath {
    TStart Start = TStart::Context;
    std::vector<TStep> Steps;
};

// Recursive descent over one cursor: each method reads from FPos and leaves it behind what it
// took, and a mismatch throws through Fail. The text is only viewed and must outlive the parser,
// but the TPath owns its strings and may outlive both.
class TPathParser {
public:
    explicit TPathParser(std::string_view AText) : FText(AText) {}

    TPath Parse()
    {
        TPath path;
        // The longer token has to be tried first, as "/" would also match the start of "//".
        if (Take("//")) {
            path.Start = TStart::Anywhere;
        } else if (Take("/")) {
            path.Start = TStart::Root;
        }
        while (true) {
            path.Steps.push_back(Step());
            if (AtEnd()) {
                break;
            }
            // After a step that is not the last, exactly one slash and another step must follow.
            // This refuses "a/", "a//b" and anything behind an attribute step, such as "@a/b".
            if (!Take("/") || AtEnd() || Peek() == '/' || path.Steps.back().Attribute) {
                Fail();
            }
        }
        return path;
    }

private:
    std::string_view FText;
    std::size_t FPos = 0;

    [[noreturn]] void Fail() const
    {
        throw EXmlError("The path \"" + std::string(FText) + "\" is not supported (at position " +
                        std::to_string(FPos + 1) + ")");
    }

    bool AtEnd() const noexcept { return FPos >= FText.size(); }
    char Peek() const noexcept { return AtEnd() ? '\0' : FText[FPos]; }

    // Moves the cursor only on a match. Near the end substr returns a shorter piece, which then
    // compares unequal. FPos must not pass the text's size, since substr would throw inside a
    // noexcept method.
    bool Take(std::string_view AToken) noexcept
    {
        if (FText.substr(FPos, AToken.size()) == AToken) {
            FPos += AToken.size();
            return true;
        }
        return false;
    }

    void SkipBlanks() noexcept
    {
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t')) {
            ++FPos;
        }
    }

    std::string Name()
    {
        const std::size_t start = FPos;
        while (!AtEnd() && std::string_view("/[]@=\"' \t").find(Peek()) == std::string_view::npos) {
            ++FPos;
        }
        const std::string name(FText.substr(start, FPos - start));
        // The wildcard is not a qualified name, so it skips the check; callers decide whether it
        // is allowed.
        if (name != "*") {
            try {
                CheckQualifiedName(name);
            } catch (const EXmlError&) {
                // Back to the start of the name, so that the message points there: a bad name at
                // index 2 is reported at position 3.
                FPos = start;
                Fail();
            }
        }
        return name;
    }

    TNameTest NameTest()
    {
        TNameTest test;
        const std::string name = Name();
        if (name == "*") {
            test.Any = true;
        } else {
            std::string_view prefix;
            std::string_view local;
            SplitQualifiedName(name, prefix, local);
            test.Prefix = prefix;
            test.Local = local;
        }
        return test;
    }

    TStep Step()
    {
        TStep step;
        step.Attribute = Take("@");
        step.Name = NameTest();
        if (step.Attribute && step.Name.Any) {
            Fail();
        }
        // An attribute step takes no predicates; a "[" after it stays unread and makes Parse fail.
        while (!step.Attribute && Take("[")) {
            step.Predicates.push_back(Predicate());
        }
        return step;
    }

    // Reads on from behind the "[" and takes the closing "]". Blanks may stand around the name,
    // the "=" and the value, but not between "@" and the name.
    TPredicate Predicate()
    {
        TPredicate predicate;
        SkipBlanks();
        if (!Take("@")) {
            Fail();
        }
        predicate.Name = Name();
        if (predicate.Name == "*") {
            Fail();
        }
        SkipBlanks();
        if (Take("=")) {
            SkipBlanks();
            const char quote = Peek();
            if (quote != '\'' && quote != '"') {
                Fail();
            }
            ++FPos;
            // The value ends at the next quote of the kind that opened it, so 'a"b' holds a double
            // quote. There is no escape, and a value cannot contain both kinds.
            const std::size_t end = FText.find(quote, FPos);
            if (end == std::string_view::npos) {
                Fail();
            }
            predicate.HasValue = true;
            predicate.Value = FText.substr(FPos, end - FPos);
            FPos = end + 1;
            SkipBlanks();
        }
        if (!Take("]")) {
            Fail();
        }
        return predicate;
    }
};

bool NameMatches(const xmlNode* ANode, const TNameTest& ATest) noexcept
{
    return ATest.Any || (WrittenLocalName(ANode) == ATest.Local && WrittenPrefix(ANode) == ATest.Prefix);
}

// The name and all predicates must hold. Null and document nodes do not match, which stops
// ChainMatches when a path has more steps than the element has ancestors.
bool StepMatches(const xmlNode* AElement, const TStep& AStep) noexcept
{
    if (AElement == nullptr || AElement->type != XML_ELEMENT_NODE || !NameMatches(AElement, AStep.Name)) {
        return false;
    }
    for (const TPredicate& predicate : AStep.Predicates) {
        xmlNs* declaration = nullptr;
        xmlAttr* attribute = nullptr;
        if (!FindAttribute(AElement, predicate.Name, declaration, attribute)) {
            return false;
        }
        // A predicate can also test a namespace declaration, as in [@xmlns:s='u'], whereas a final
        // attribute step searches only the ordinary attributes.
        const std::string_view value = declaration != nullptr ? View(declaration->href) : AttributeValue(attribute);
        if (predicate.HasValue && value != predicate.Value) {
            return false;
        }
    }
    return true;
}

// Walks candidate elements in document order and checks each from the last step upwards. It keeps
// a reference to the path, which must live until Run returns; Run moves the result out, so it is
// meant for one call per object.
class TSelection {
public:
    TSelection(xmlNode* AContext, const TPath& APath, bool AFirstOnly)
        : FContext(AContext), FPath(APath), FFirstOnly(AFirstOnly)
    {
        // Counts the steps that name elements: 2 for "a/b/@c", 0 for "@c" alone.
        FElementSteps = APath.Steps.size() - (APath.Steps.back().Attribute ? 1 : 0);
    }

    std::vector<xmlNode*> Run()
    {
        if (FPath.Start == TStart::Context) {
            RunBelowContext();
        } else {
            // The walk starts at the document node, so the asked node only tells which document to
            // search, and nodes not linked into the tree are not found.
            xmlNode* document = reinterpret_cast<xmlNode*>(FContext->doc);
            for (xmlNode* node = document->children; node != nullptr && !Done(); node = NextInSubtree(node, document)) {
                if (node->type == XML_ELEMENT_NODE) {
                    Consider(node);
                }
            }
        }
        return std::move(FFound);
    }

private:
    xmlNode* FContext;
    const TPath& FPath;
    bool FFirstOnly;
    std::size_t FElementSteps = 0;
    std::vector<xmlNode*> FFound;

    bool Done() const noexcept { return FFirstOnly && !FFound.empty(); }

    // The context's descendants exactly as deep as the element steps.
    void RunBelowContext()
    {
        // A lone "@c" reads the attributes of the asked node itself, so that node must be an
        // element.
        if (FElementSteps == 0) {
            if (FContext->type == XML_ELEMENT_NODE) {
                Consider(FContext);
            }
            return;
        }
        if (FContext->type != XML_ELEMENT_NODE && FContext->type != XML_DOCUMENT_NODE) {
            return;
        }
        // Children of the context have depth 1. For "a/b" the walk goes down to depth 2, tests the
        // elements there and does not enter them.
        std::size_t depth = 1;
        xmlNode* node = FContext->children;
        while (node != nullptr && !Done()) {
            if (node->type == XML_ELEMENT_NODE && depth == FElementSteps) {
                Consider(node);
            }
            if (node->type == XML_ELEMENT_NODE && depth < FElementSteps && node->children != nullptr) {
                node = node->children;
                ++depth;
                continue;
            }
            // Climbs to the nearest ancestor with a following sibling. Reaching the context ends
            // the walk before its own next is read; otherwise the search would run on into the
            // context's siblings.
            while (node != nullptr && node->next == nullptr) {
                node = node->parent;
                --depth;
                if (node == FContext) {
                    node = nullptr;
                }
            }
            if (node != nullptr) {
                node = node->next;
            }
        }
    }

    // Whether AElement ends a chain of parents that the element steps match,
    // starting where the path starts.
    bool ChainMatches(const xmlNode* AElement) const noexcept
    {
        const xmlNode* node = AElement;
        // Counts down from the last element step while climbing. For "/a/b" the element is tested
        // against b and its parent against a, which leaves node at the grandparent; that must be
        // the document.
        for (std::size_t i = FElementSteps; i-- > 0;) {
            if (!StepMatches(node, FPath.Steps[i])) {
                return false;
            }
            node = node->parent;
        }
        switch (FPath.Start) {
        case TStart::Anywhere:
            return true;
        case TStart::Root:
            return node != nullptr && node->type == XML_DOCUMENT_NODE;
        case TStart::Context:
            return node == FContext;
        }
        return false;
    }

    // Adds the element itself, or, when the path ends in an attribute step, its matching
    // attributes. These are returned as xmlNode pointers, and their type field tells them from
    // elements.
    void Consider(xmlNode* AElement)
    {
        if (!ChainMatches(AElement)) {
            return;
        }
        if (FElementSteps == FPath.Steps.size()) {
            FFound.push_back(AElement);
            return;
        }
        const TNameTest& test = FPath.Steps.back().Name;
        for (xmlAttr* attribute = AElement->properties; attribute != nullptr && !Done(); attribute = attribute->next) {
            if (NameMatches(reinterpret_cast<const xmlNode*>(attribute), test)) {
                FFound.push_back(reinterpret_cast<xmlNode*>(attribute));
            }
        }
    }
};

}  // namespace

// Parsing comes first, so an unsupported path throws even when the context is null; a valid one
// then gives an empty list.
std::vector<xmlNode*> SelectPath(xmlNode* AContext, std::string_view APath, bool AFirstOnly)
{
    const TPath path = TPathParser(APath).Parse();
    if (AContext == nullptr) {
        return {};
    }
    return TSelection(AContext, path, AFirstOnly).Run();
}

}  // namespace keurvink::platform
