// utf8-encode-10mb and utf8-decode-10mb: the translator's own UTF-8 coder
// against glibc iconv on the same 10 MB of mixed text (Dutch prose with
// accents and the euro sign, Cyrillic, Greek, Japanese and Chinese). The text
// stays inside the Basic Multilingual Plane, where both coders write the
// same bytes; the set-up checks that they do.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <bit>
#include <iostream>
#include <memory>
#include <string>

#include "keurvink/CFree.h"
#include "keurvink/charset/clTranslator.h"

namespace {

using TIconvPtr = std::unique_ptr<void, keurvink::CFree<&::iconv_close>>;

// The byte order is spelled out because glibc's plain "UTF-16" puts a byte-order mark in front of
// its output, and the decoded text would then differ from TheText.
constexpr const char* NativeUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
// Counts bytes of UTF-8, not UTF-16 units.
constexpr std::size_t TextBytes = 10 * 1024 * 1024;

std::u16string TheText;
keurvink::TBytes TheUtf8;
// Opened once in Prepare, so the timed loops do not include iconv_open.
TIconvPtr TheEncoder;
TIconvPtr TheDecoder;

std::u16string MixedText()
{
    const std::u16string paragraph =
        u"Geachte heer/mevrouw, hierbij ontvangt u de aangifte omzetbelasting over het derde kwartaal. "
        u"Caf\u00E9, co\u00F6rdinatie, \u00E9\u00E9n, ru\u00EFne, na\u00EFef: \u20AC 1.234,56.\r\n"
        u"\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440! "
        u"\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC \u03BA\u03B5\u03AF\u03BC\u03B5\u03BD\u03B1. "
        u"\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8\u3001\u4E2D\u6587\u6587\u672C\u3002\r\n";
    const std::size_t paragraphBytes = keurvink::TclTranslator::TranslateToUtf8(paragraph).size();
    std::u16string text;
    text.reserve(paragraph.size() * (TextBytes / paragraphBytes + 1));
    // Adds whole paragraphs until the target is reached, so no character is cut. If a paragraph
    // took 300 bytes, 34,953 of them would give 10,485,900 bytes, and the reserve above allows for
    // exactly that many.
    for (std::size_t bytes = 0; bytes < TextBytes; bytes += paragraphBytes) {
        text += paragraph;
    }
    return text;
}

TIconvPtr OpenIconv(const char* ATo, const char* AFrom)
{
    const iconv_t handle = ::iconv_open(ATo, AFrom);
    // iconv_open signals failure with -1, not null, so this is tested before the handle gets an
    // owner that would close it.
    if (handle == reinterpret_cast<iconv_t>(-1)) {
        throw std::runtime_error("iconv_open failed");
    }
    return TIconvPtr(handle);
}

// One whole conversion with iconv into an output allocated once for the
// longest result, then cut to length: the way a caller of iconv would do it.
template <class TOutput>
TOutput IconvConvert(iconv_t AHandle, const void* AInput, std::size_t AInputBytes, std::size_t AMaxOutputUnits)
{
    // The size is in units of TOutput and must cover the longest result, as the buffer does not
    // grow. Filling it with zeros is part of the measured time.
    TOutput output(AMaxOutputUnits, 0);
    ::iconv(AHandle, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(static_cast<const char*>(AInput));
    std::size_t inLeft = AInputBytes;
    char* out = reinterpret_cast<char*>(output.data());
    std::size_t outLeft = output.size() * sizeof(output[0]);
    // iconv moves in and out forward and lowers both counts. It returns -1 for invalid or cut-off
    // input and also for a full output.
    if (::iconv(AHandle, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)) {
        throw std::runtime_error("iconv failed");
    }
    // outLeft is in bytes: of 100 char16_t units with 60 bytes left, 100 - 30 = 70 are kept.
    output.resize(output.size() - outLeft / sizeof(output[0]));
    return output;
}

keurvink::TBytes IconvEncode()
{
    // Three bytes per unit is enough: a single unit takes at most 3 bytes, and a surrogate pair
    // takes 4 for its two units.
    return IconvConvert<keurvink::TBytes>(TheEncoder.get(), TheText.data(), TheText.size() * sizeof(char16_t),
                                         TheText.size() * 3);
}

std::u16string IconvDecode()
{
    // One unit per byte is enough, since a sequence of 1 to 3 bytes gives one unit and one of 4
    // bytes gives two.
    return IconvConvert<std::u16string>(TheDecoder.get(), TheUtf8.data(), TheUtf8.size(), TheUtf8.size());
}

void Prepare()
{
    TheText = MixedText();
    // Has to follow TheText, and supplies the input of both decoding benchmarks.
    TheUtf8 = keurvink::TclTranslator::TranslateToUtf8(TheText);
    TheEncoder = OpenIconv("UTF-8", NativeUtf16);
    TheDecoder = OpenIconv(NativeUtf16, "UTF-8");
    // TheUtf8 comes from the translator, so comparing it with iconv's encoding checks one coder
    // against the other; both decoders must then return the original text.
    if (IconvEncode() != TheUtf8 || IconvDecode() != TheText ||
        keurvink::TclTranslator::TranslateFromUtf8(TheUtf8) != TheText) {
        throw std::runtime_error("the coders disagree on the benchmark text");
    }
}

void EncodeOurs(benchmark::State& AState)
{
    for (auto _ : AState) {
        // The result is a temporary, so allocating and freeing it is timed here as it is for
        // iconv.
        benchmark::DoNotOptimize(keurvink::TclTranslator::TranslateToUtf8(TheText));
    }
}

void EncodeIconv(benchmark::State& AState)
{
    for (auto _ : AState) {
        benchmark::DoNotOptimize(IconvEncode());
    }
}

void DecodeOurs(benchmark::State& AState)
{
    for (auto _ : AState) {
        benchmark::DoNotOptimize(keurvink::TclTranslator::TranslateFromUtf8(TheUtf8));
    }
}

void DecodeIconv(benchmark::State& AState)
{
    for (auto _ : AState) {
        benchmark::DoNotOptimize(IconvDecode());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // A failed iconv call or a mismatch between the coders ends the run with exit code 1 before
    // anything is measured.
    try {
        Prepare();
    } catch (const std::exception& error) {
        std::cerr << "bench_utf8: " << error.what() << "\n";
        return 1;
    }
    benchmark::RegisterBenchmark("utf8-encode-10mb/ours", EncodeOurs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("utf8-encode-10mb/iconv", EncodeIconv)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("utf8-decode-10mb/ours", DecodeOurs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("utf8-decode-10mb/iconv", DecodeIconv)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
