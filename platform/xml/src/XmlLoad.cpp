// Loading text into a document: by default whitespace between elements is
// not kept; a document type declaration is always refused (so no DTD is
// read, no entity is declared or expanded and nothing is fetched), and
// large text nodes are accepted.
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <climits>

#include "XmlInternal.h"
#include "keurvink/TextSource.h"

namespace keurvink::platform {
namespace {

using ParserCtxtPtr = std::unique_ptr<xmlParserCtxt, XmlFree<&TLibXml::xmlFreeParserCtxt>>;

// XML_PARSE_HUGE lifts libxml2's limit of 10 MB per text node, which the
// Base64 payloads of large messages exceed. The other limits it lifts are
// those of entity expansion, which cannot happen without a DTD, and of the
// nesting depth, which StartElement enforces itself.
constexpr int ParseOptions = XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_IGNORE_ENC;

constexpr std::size_t SourceWindow = 200;

struct TLoad {
    const TTextSource& Source;
    TXmlParseError& Error;
    const TXmlLoadOptions& Options;
    TSourceRanges& Ranges;
    bool Failed = false;
    std::string Scratch;  // what Source reads into
};

TLoad& LoadOf(void* AContext)
{
    return *static_cast<TLoad*>(static_cast<xmlParserCtxtPtr>(AContext)->_private);
}

// The line ALine of the text (from 1), shortened to a window around
// AColumn when it is long; never cut inside a UTF-8 sequence.
std::string SourceLine(std::string_view AText, int ALine, int AColumn)
{
    std::size_t start = 0;
    for (int line = 1; line < ALine; ++line) {
        const std::size_t end = AText.find('\n', start);
        if (end == std::string_view::npos) {
            return {};
        }
        start = end + 1;
    }
    std::size_t end = AText.find('\n', start);
    std::string_view line = AText.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    if (line.size() > SourceWindow) {
        const std::size_t spot = AColumn > 0 ? static_cast<std::size_t>(AColumn - 1) : 0;
        std::size_t from = spot > SourceWindow / 2 ? spot - SourceWindow / 2 : 0;
        from = std::min(from, line.size() - SourceWindow);
        std::size_t to = from + SourceWindow;
        auto continuation = [&](std::size_t i) { return i < line.size() && (static_cast<unsigned char>(line[i]) & 0xC0) == 0x80; };
        while (continuation(from)) {
            ++from;
        }
        while (continuation(to)) {
            ++to;
        }
        line = line.substr(from, to - from);
    }
    return std::string(line);
}

void Fail(TLoad& ALoad, int ACode, std::string_view AReason, int ALine, int AColumn)
{
    if (ALoad.Failed) {
        return;
    }
    ALoad.Failed = true;
    std::string_view reason = AReason;
    // libxml2 ends its messages with a line break, some with a second line
    // of detail; keep the first.
    reason = reason.substr(0, reason.find('\n'));
    while (!reason.empty() && static_cast<unsigned char>(reason.back()) <= ' ') {
        reason.remove_suffix(1);
    }
    ALoad.Error.ErrorCode = ACode;
    ALoad.Error.Reason = std::string(reason);
    ALoad.Error.Line = ALine;
    ALoad.Error.LinePos = AColumn;
    // The line is a courtesy: a text that can no longer be read (a file
    // changed underneath) keeps its reason, and nothing is thrown through
    // the parser, which calls this.
    try {
        if (ALoad.Source.Size() <= INT_MAX) {
            ALoad.Error.SrcText = SourceLine(ReadAllText(ALoad.Source), ALine, AColumn);
        }
    } catch (const std::exception&) {
        ALoad.Error.SrcText.clear();
    }
}

void FailHere(xmlParserCtxtPtr AParser, int ACode, std::string_view AReason)
{
    const int line = AParser->input != nullptr ? AParser->input->line : 0;
    const int column = AParser->input != nullptr ? AParser->input->col : 0;
    Fail(LoadOf(AParser), ACode, AReason, line, column);
    LibXml().xmlStopParser(AParser);
}

void OnError(void* AContext, xmlErrorPtr AError)
{
    // Warnings (such as a relative namespace URI) do not stop a load.
    if (AError != nullptr && AError->level >= XML_ERR_ERROR) {
        Fail(LoadOf(AContext), AError->code, AError->message != nullptr ? AError->message : "", AError->line,
             AError->int2);
    }
}

void OnDocumentType(void* AContext, const xmlChar*, const xmlChar*, const xmlChar*)
{
    FailHere(static_cast<xmlParserCtxtPtr>(AContext), TXmlParseError::DtdProhibited,
             "A document type declaration (DTD) is not allowed");
}

void OnStartElement(void* AContext, const xmlChar* ALocalName, const xmlChar* APrefix, const xmlChar* AUri,
                    int ANamespaceCount, const xmlChar** ANamespaces, int AAttributeCount, int ADefaultedCount,
                    const xmlChar** AAttributes)
{
    LibXml().xmlSAX2StartElementNs(AContext, ALocalName, APrefix, AUri, ANamespaceCount, ANamespaces, AAttributeCount,
                                   ADefaultedCount, AAttributes);
    auto* parser = static_cast<xmlParserCtxtPtr>(AContext);
    if (parser->nodeNr > TXmlDocument::MaxDepth) {
        FailHere(parser, TXmlParseError::TooDeep,
                 "Elements are nested deeper than " + std::to_string(TXmlDocument::MaxDepth) + " levels");
        return;
    }
    TLoad& load = LoadOf(AContext);
    if (parser->nodeNr <= load.Options.SourceRangeDepth && parser->node != nullptr) {
        // The parser stands on the ">" or "/>" that closes the start tag.
        const auto offset = static_cast<std::size_t>(LibXml().xmlByteConsumed(parser));
        load.Ranges[parser->node] = TXmlSourceRange{offset, offset, offset};
    }
}

// Where the end tag that ends just before AEnd begins. The text is read
// back from AEnd in growing windows: an end tag may hold any amount of
// whitespace before its ">".
std::size_t EndTagStart(TLoad& ALoad, std::size_t AEnd)
{
    for (std::size_t window = 256;; window *= 2) {
        const std::size_t from = AEnd > window ? AEnd - window : 0;
        const std::string_view text = ALoad.Source.Read(from, AEnd - from, ALoad.Scratch);
        if (const std::size_t found = text.rfind("</"); found != std::string_view::npos) {
            return from + found;
        }
        if (from == 0) {
            return std::string_view::npos;
        }
    }
}

void OnEndElement(void* AContext, const xmlChar* ALocalName, const xmlChar* APrefix, const xmlChar* AUri)
{
    auto* parser = static_cast<xmlParserCtxtPtr>(AContext);
    TLoad& load = LoadOf(AContext);
    if (parser->node != nullptr) {
        if (const auto found = load.Ranges.find(parser->node); found != load.Ranges.end()) {
            // The parser stands just past the end tag, or past "/>".
            TXmlSourceRange& range = found->second;
            range.End = static_cast<std::size_t>(LibXml().xmlByteConsumed(parser));
            // Nothing may be thrown through the parser: a text that cannot
            // be read back ends the load as a failure.
            try {
                if (load.Source.Read(range.StartTagClose, 1, load.Scratch) != "/") {
                    range.EndTagStart = EndTagStart(load, range.End);
                }
            } catch (const std::exception& error) {
                FailHere(parser, XML_ERR_INTERNAL_ERROR, std::string("The text cannot be read back: ") + error.what());
            }
        }
    }
    LibXml().xmlSAX2EndElementNs(AContext, ALocalName, APrefix, AUri);
}

// Whether whitespace is kept below an element: its xml:space attribute
// says so, else its parent's rule holds.
bool PreservesSpace(xmlNode* AElement, bool AInherited)
{
    xmlChar* space = LibXml().xmlGetNsProp(AElement, reinterpret_cast<const xmlChar*>("space"), XML_XML_NAMESPACE);
    if (space == nullptr) {
        return AInherited;
    }
    const bool preserve = View(space) == "preserve" ? true : View(space) == "default" ? false : AInherited;
    LibXml().Free(space);
    return preserve;
}

// Drops the text nodes of whitespace alone, except where xml:space says
// "preserve".
void DropWhitespace(xmlDoc* ADoc)
{
    xmlNode* root = LibXml().xmlDocGetRootElement(ADoc);
    if (root == nullptr) {
        return;
    }
    struct TPending {
        xmlNode* Element;
        bool Preserve;
    };
    std::vector<TPending> pending{{root, PreservesSpace(root, false)}};
    while (!pending.empty()) {
        const TPending current = pending.back();
        pending.pop_back();
        xmlNode* child = current.Element->children;
        while (child != nullptr) {
            xmlNode* next = child->next;
            if (child->type == XML_TEXT_NODE && !current.Preserve && IsXmlWhitespace(View(child->content))) {
                LibXml().xmlUnlinkNode(child);
                LibXml().xmlFreeNode(child);
            } else if (child->type == XML_ELEMENT_NODE) {
                pending.push_back({child, PreservesSpace(child, current.Preserve)});
            }
            child = next;
        }
    }
}

void Prepare(xmlParserCtxtPtr AParser, TLoad& ALoad)
{
    AParser->_private = &ALoad;
    AParser->sax->serror = OnError;
    AParser->sax->internalSubset = OnDocumentType;
    AParser->sax->startElementNs = OnStartElement;
    if (ALoad.Options.SourceRangeDepth > 0) {
        AParser->sax->endElementNs = OnEndElement;
    }
    LibXml().xmlCtxtUseOptions(AParser, ParseOptions);
}

// Why a text does not load, as the parser of whole texts tells it: the
// parser of pieces names some faults differently ("Extra content" for an
// empty text).
void ReportFailure(std::string_view AText, TXmlParseError& AError)
{
    AError = {};
    TSourceRanges ranges;
    const TXmlLoadOptions options;
    const TTextView source(AText);
    TLoad load{source, AError, options, ranges, false, {}};
    ParserCtxtPtr parser(LibXml().xmlNewParserCtxt());
    if (parser == nullptr) {
        throw EXmlError("Out of memory while creating an XML parser");
    }
    Prepare(parser.get(), load);
    const XmlDocPtr doc(LibXml().xmlCtxtReadMemory(parser.get(), AText.data(), static_cast<int>(AText.size()), nullptr,
                                                   nullptr, ParseOptions));
    Fail(load, parser->errNo != 0 ? parser->errNo : XML_ERR_DOCUMENT_END, "The text is not well-formed XML", 0, 0);
}

}  // namespace

xmlDoc* ParseXmlText(const TTextSource& ASource, const TXmlLoadOptions& AOptions, TXmlParseError& AError,
                     TSourceRanges& ARanges)
{
    AError = {};
    ARanges.clear();
    TLoad load{ASource, AError, AOptions, ARanges, false, {}};
    const std::size_t size = ASource.Size();
    if (size > INT_MAX) {
        Fail(load, XML_ERR_NO_MEMORY, "The text is too large to load", 0, 0);
        return nullptr;
    }
    // Fed in pieces, so that the parser never holds a copy of the whole
    // text beside the caller's (or the file's) and the tree it builds.
    ParserCtxtPtr parser(LibXml().xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr));
    if (parser == nullptr) {
        throw EXmlError("Out of memory while creating an XML parser");
    }
    Prepare(parser.get(), load);
    constexpr std::size_t PieceSize = 256 * 1024;
    std::string buffer;
    std::size_t fed = 0;
    do {
        const std::string_view piece = ASource.Read(fed, PieceSize, buffer);
        const bool last = piece.size() < PieceSize || fed + piece.size() == size;
        if (LibXml().xmlParseChunk(parser.get(), piece.data(), static_cast<int>(piece.size()), last ? 1 : 0) != 0 &&
            parser->disableSAX != 0) {
            break;
        }
        fed += piece.size();
        if (last) {
            break;
        }
    } while (fed < size);
    XmlDocPtr doc(parser->myDoc);
    parser->myDoc = nullptr;
    if (doc == nullptr || parser->wellFormed == 0 || parser->nsWellFormed == 0 || load.Failed) {
        ARanges.clear();
        ReportFailure(ReadAllText(ASource), AError);
        return nullptr;
    }
    if (!AOptions.KeepWhitespace) {
        DropWhitespace(doc.get());
    }
    return doc.release();
}

}  // namespace keurvink::platform
