// c14n-10mb: the canonical form of the body of a 10 MB SOAP message (a
// large Base64 payload and a few thousand small elements), ours against
// libxml2's exclusive canonicalization of the same subtree. Both sides
// start from a parsed document and end with the octets in an owned buffer.
//
// Counters: peak_MB is the most memory allocated at once during one
// canonicalization (C++ and libxml2 allocations alike, the result
// included); peak_per_input is that divided by the message's size.
#include <benchmark/benchmark.h>
#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/xmlmemory.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>

#include "keurvink/CFree.h"
#include "keurvink/xbrl/clSoapCanonicalizer.h"

namespace {

// --- counting every allocation, of C++ and of libxml2 ---

std::atomic<long long> TheCurrent{0};
// The highest TheCurrent has been since PeakDuring last set this.
std::atomic<long long> ThePeak{0};

// Adds a change, negative for a release, and raises the peak if the new total exceeds it. A failed
// exchange reloads peak, so the loop ends as soon as another thread has stored a value at least as
// high.
void Count(long long ADelta)
{
    const long long now = TheCurrent.fetch_add(ADelta, std::memory_order_relaxed) + ADelta;
    long long peak = ThePeak.load(std::memory_order_relaxed);
    while (now > peak && !ThePeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void* CountedMalloc(std::size_t ASize)
{
    void* block = std::malloc(ASize);
    if (block != nullptr) {
        // Counts the block's real size, not the size asked for: the same figure can be read again
        // on release, so the sums balance without storing a size beside each block.
        Count(static_cast<long long>(::malloc_usable_size(block)));
    }
    return block;
}

void CountedFree(void* ABlock)
{
    if (ABlock != nullptr) {
        // The size must be read while the block still exists.
        Count(-static_cast<long long>(::malloc_usable_size(ABlock)));
        std::free(ABlock);
    }
}

void* CountedRealloc(void* ABlock, std::size_t ASize)
{
    // Read before the call, since realloc may free the old block. If realloc fails, the old block
    // stays allocated and the count stays as it was.
    const long long before = ABlock != nullptr ? static_cast<long long>(::malloc_usable_size(ABlock)) : 0;
    void* block = std::realloc(ABlock, ASize);
    if (block != nullptr) {
        Count(static_cast<long long>(::malloc_usable_size(block)) - before);
    }
    return block;
}

char* CountedStrdup(const char* AText)
{
    const std::size_t size = std::strlen(AText) + 1;
    // Allocated through CountedMalloc because libxml2 releases the copy through CountedFree, which
    // subtracts its size.
    auto* copy = static_cast<char*>(CountedMalloc(size));
    if (copy != nullptr) {
        std::memcpy(copy, AText, size);
    }
    return copy;
}

// The most memory held at once while AWork runs, above what was held
// before it.
template <class TWork>
long long PeakDuring(TWork&& AWork)
{
    const long long before = TheCurrent.load();
    // The peak restarts at the present level: with 30 MB held before and a highest total of 55 MB,
    // the result is 25 MB. Work that allocates nothing gives 0.
    ThePeak.store(before);
    AWork();
    return ThePeak.load() - before;
}

// --- the message ---

constexpr std::size_t MessageSize = 10 * 1024 * 1024;
constexpr int SmallElements = 4000;

// Builds the same message on every run, as the generator starts from a fixed state. The escaped
// characters in the small elements give both canonicalizers text and attributes to escape again.
std::string Message()
{
    std::string body = "<aanleverRequest xmlns=\"http://example.nl/digipoort/aanleverservice/1.2/\">"
                       "<berichtsoort>Omzetbelasting</berichtsoort><aanleverkenmerk>OB-2015-0042</aanleverkenmerk>"
                       "<gegevens>";
    for (int i = 0; i < SmallElements; ++i) {
        body += "<post nr=\"" + std::to_string(i) + "\" soort=\"omzet &amp; btw\"><bedrag>" + std::to_string(i * 37) +
                "</bedrag><omschrijving>regel " + std::to_string(i) + " &lt;hoog&gt;</omschrijving></post>";
    }
    body += "</gegevens><berichtInhoud><mimeType>application/xml</mimeType><bestandsnaam>aangifte.xbrl"
            "</bestandsnaam><inhoud>";
    std::string message =
        "<?xml version=\"1.0\"?>\r\n<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\">"
        "<soapenv:Header/><soapenv:Body xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/"
        "oasis-200401-wss-wssecurity-utility-1.0.xsd\" wsu:Id=\"IdBody\">" +
        body;
    const std::string tail = "</inhoud></berichtInhoud></aanleverRequest></soapenv:Body></soapenv:Envelope>";
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t column = 0;
    unsigned state = 12345;
    // Each pass adds exactly one octet, a line break included, so the finished message with its
    // tail is exactly MessageSize, 10,485,760 octets.
    while (message.size() + tail.size() < MessageSize) {
        if (column == 76) {
            message += '\n';
            column = 0;
            continue;
        }
        // Unsigned arithmetic wraps around by definition. The index comes from the higher bits, as
        // the low bits of such a generator repeat in short cycles; it runs from 0 to 63.
        state = state * 1103515245 + 12345;
        message += alphabet[(state >> 16) % 64];
        ++column;
    }
    return message + tail;
}

// --- libxml2's side ---

using XmlDocPtr = std::unique_ptr<xmlDoc, keurvink::CFree<&::xmlFreeDoc>>;

// Searches depth first in document order and compares the local name only, without the prefix or
// namespace. Returns null when no element matches.
xmlNode* FindBody(xmlNode* ANode)
{
    for (; ANode != nullptr; ANode = ANode->next) {
        if (ANode->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(ANode->name), "Body") == 0) {
            return ANode;
        }
        if (xmlNode* body = FindBody(ANode->children)) {
            return body;
        }
    }
    return nullptr;
}

// The subtree as a visibility rule: the fastest way to hand libxml2 a
// subtree (a node set is searched linearly for every node).
int InSubtree(void* ARoot, xmlNodePtr ANode, xmlNodePtr AParent)
{
    // For a namespace declaration libxml2 passes a structure that has no parent link of a node, so
    // the climb starts at the element given as AParent.
    const xmlNode* node = (ANode == nullptr || ANode->type == XML_NAMESPACE_DECL) ? AParent : ANode;
    if (node != nullptr && node->type == XML_ATTRIBUTE_NODE) {
        node = node->parent;
    }
    for (; node != nullptr; node = node->parent) {
        if (node == ARoot) {
            return 1;
        }
    }
    return 0;
}

// Returns an empty buffer when canonicalization fails, which Prepare then sees as a difference
// from our form.
keurvink::TBytes LibxmlCanonical(xmlDoc* ADoc, xmlNode* ABody)
{
    xmlOutputBufferPtr output = ::xmlAllocOutputBuffer(nullptr);
    // No list of inclusive prefixes, and 0 leaves comments out.
    const int written = ::xmlC14NExecute(ADoc, InSubtree, ABody, XML_C14N_EXCLUSIVE_1_0, nullptr, 0, output);
    const auto* content = ::xmlOutputBufferGetContent(output);
    // Copied because closing the output frees its content. For a moment both exist, and the peak
    // includes both.
    keurvink::TBytes bytes(content, content + (written < 0 ? 0 : ::xmlOutputBufferGetSize(output)));
    ::xmlOutputBufferClose(output);
    return bytes;
}

// The parsed documents stay here for the whole run, as TheirBody points into Theirs. Text also
// supplies the message size for the counters.
struct TInput {
    std::string Text;
    keurvink::platform::TXmlDocument Ours;
    keurvink::platform::TXmlNode OurBody;
    XmlDocPtr Theirs;
    xmlNode* TheirBody = nullptr;
};

TInput& Input()
{
    static TInput input;
    return input;
}

// Parses the message once for each side and compares the two results before anything is timed. Any
// failure throws, so no benchmark runs on unequal work.
void Prepare()
{
    TInput& input = Input();
    input.Text = Message();
    if (!input.Ours.LoadXml(input.Text)) {
        throw std::runtime_error("the message does not load: " + input.Ours.ParseError().Reason);
    }
    input.OurBody = input.Ours.SelectSingleNode("//soapenv:Body");
    // XML_PARSE_HUGE lifts the parser's limit on the size of a single text node, which matters for
    // the payload; XML_PARSE_NONET forbids network access.
    input.Theirs.reset(::xmlReadMemory(input.Text.data(), static_cast<int>(input.Text.size()), nullptr, "UTF-8",
                                       XML_PARSE_HUGE | XML_PARSE_NONET));
    input.TheirBody = FindBody(input.Theirs->children);
    const keurvink::TBytes ours = keurvink::TclXmlC14NCanonicalizer().Canonicalize(input.OurBody);
    const keurvink::TBytes theirs = LibxmlCanonical(input.Theirs.get(), input.TheirBody);
    if (ours != theirs) {
        throw std::runtime_error("the two canonical forms differ: the comparison would be unfair");
    }
}

void Report(benchmark::State& AState, long long APeak)
{
    AState.counters["peak_MB"] = static_cast<double>(APeak) / (1024.0 * 1024.0);
    AState.counters["peak_per_input"] = static_cast<double>(APeak) / static_cast<double>(Input().Text.size());
    // The rate is based on the whole message, not just the body, so both sides divide by the same
    // size.
    AState.SetBytesProcessed(static_cast<long long>(AState.iterations()) * static_cast<long long>(Input().Text.size()));
}

void CanonicalOurs(benchmark::State& AState)
{
    const keurvink::TclXmlC14NCanonicalizer canonicalizer;
    // The peak is taken in a separate run before the timed loop. The timed runs still pay for the
    // counting, as the allocation functions are replaced for the whole program.
    const long long peak = PeakDuring([&] { benchmark::DoNotOptimize(canonicalizer.Canonicalize(Input().OurBody)); });
    for (auto _ : AState) {
        benchmark::DoNotOptimize(canonicalizer.Canonicalize(Input().OurBody));
    }
    Report(AState, peak);
}

void CanonicalLibxml2(benchmark::State& AState)
{
    // Measured in the same way as our side, with the copy into an owned buffer included.
    const long long peak =
        PeakDuring([&] { benchmark::DoNotOptimize(LibxmlCanonical(Input().Theirs.get(), Input().TheirBody)); });
    for (auto _ : AState) {
        benchmark::DoNotOptimize(LibxmlCanonical(Input().Theirs.get(), Input().TheirBody));
    }
    Report(AState, peak);
}

}  // namespace

void* operator new(std::size_t ASize)
{
    // A request for zero octets must still yield a distinct block, while malloc(0) may return
    // null, which would be taken here for lack of memory.
    if (void* block = CountedMalloc(ASize == 0 ? 1 : ASize)) {
        return block;
    }
    throw std::bad_alloc();
}

void* operator new[](std::size_t ASize)
{
    return operator new(ASize);
}

void operator delete(void* ABlock) noexcept
{
    CountedFree(ABlock);
}

void operator delete[](void* ABlock) noexcept
{
    CountedFree(ABlock);
}

// The size passed in is ignored: CountedFree subtracts the usable size, the figure that was added
// on allocation.
void operator delete(void* ABlock, std::size_t) noexcept
{
    CountedFree(ABlock);
}

void operator delete[](void* ABlock, std::size_t) noexcept
{
    CountedFree(ABlock);
}

int main(int argc, char** argv)
{
    // Before libxml2 allocates anything.
    ::xmlMemSetup(CountedFree, CountedMalloc, CountedRealloc, CountedStrdup);
    // Preparation stays outside the benchmarks, so parsing is not timed. An error ends the program
    // with code 1 before any benchmark is registered.
    try {
        Prepare();
    } catch (const std::exception& error) {
        std::cerr << "c14n-10mb: " << error.what() << "\n";
        return 1;
    }
    benchmark::RegisterBenchmark("c14n-10mb/ours", CanonicalOurs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("c14n-10mb/libxml2", CanonicalLibxml2)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
