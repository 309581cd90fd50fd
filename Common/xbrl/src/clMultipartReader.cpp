/*
 * Splits a multipart body into parts while it is read block by block. A caller alternates
 * NextPart, which returns the header lines, and ReadData, which passes on the data, until NextPart
 * returns false; FState records which of the two is due. Both work on one buffer with a read
 * position, which Ensure refills from TBodyInput. A malformed body and an exceeded limit both end
 * in an exception.
 */
#include "clMultipartReader.h"

#include <algorithm>
#include <functional>

#include "keurvink/xbrl/clSoapMessage.h"

namespace keurvink {
namespace {

[[noreturn]] void Malformed(const std::string& AText)
{
    throw EclSoapMessageError(AText, soaperror::MalformedRequest);
}

[[noreturn]] void TooLarge(const std::string& AText)
{
    throw EclSoapMessageError(AText, soaperror::RequestTooLarge);
}

bool StartsWith(const std::uint8_t* AData, std::size_t ACount, std::string_view APrefix)
{
    return ACount >= APrefix.size() && std::equal(APrefix.begin(), APrefix.end(), AData);
}

}  // namespace

// The buffer grows by a full block and is then cut to what was read. A short read is not taken for
// the end; only a read of 0 bytes is. The limit is checked after reading: with a limit of 100 and
// blocks of 64, a body of 100 bytes passes, while a longer one is refused at the second or a later
// block.
bool TBodyInput::ReadBlock(TBytes& ABuffer)
{
    const std::size_t size = ABuffer.size();
    ABuffer.resize(size + FBlockSize);
    const std::size_t read = FStream.Read(ABuffer.data() + size, FBlockSize);
    ABuffer.resize(size + read);
    FRead += static_cast<std::int64_t>(read);
    if (FRead > FMaxBodySize) {
        TooLarge("The request body is larger than " + std::to_string(FMaxBodySize) + " bytes");
    }
    return read > 0;
}

// A block is never smaller than the delimiter, which is the boundary plus the 4 characters CR LF
// "--": for "abc" and a block size of 1, blocks have 7 bytes. The limits are held by reference and
// must outlive the reader, while the boundary is copied.
TMultipartReader::TMultipartReader(TStream& AStream, const std::string& ABoundary, std::size_t ABlockSize,
                                   const TclRequestLimits& ALimits)
    : FInput(AStream, std::max(ABlockSize, ABoundary.size() + 4), ALimits.MaxBodySize),
      FLimits(ALimits),
      FBoundary(ABoundary)
{
    // Checked first, so the next message does not quote control characters. Without the cast,
    // bytes from 0x80 up would be negative where char is signed, and would count as control
    // characters.
    if (std::any_of(ABoundary.begin(), ABoundary.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
        Malformed("The multipart boundary holds a control character");
    }
    if (ABoundary.empty() || ABoundary.size() > 70 || ABoundary.back() == ' ') {
        Malformed("The multipart boundary \"" + ABoundary.substr(0, 80) +
                  "\" is not one of 1 to 70 characters that ends in a character other than a blank");
    }
    const std::string delimiter = "\r\n--" + ABoundary;
    FDelimiter.assign(delimiter.begin(), delimiter.end());
    // These two bytes do not come from the stream and do not count towards the body size.
    FBuffer = {'\r', '\n'};
}

// A refill drops the bytes before FPosition and sets it to 0, so indexes and pointers into the
// buffer are void after this call. Callers keep offsets relative to FPosition instead, which stay
// right.
bool TMultipartReader::Ensure(std::size_t ACount)
{
    while (Available() < ACount) {
        if (FEnded) {
            return false;
        }
        // Bytes before the position are done with: only the few kept back
        // for a delimiter that may straddle two blocks are moved.
        FBuffer.erase(FBuffer.begin(), FBuffer.begin() + static_cast<std::ptrdiff_t>(FPosition));
        FPosition = 0;
        FEnded = !FInput.ReadBlock(FBuffer);
    }
    return true;
}

// Returns an index into the whole buffer, not one relative to FPosition, and the buffer size when
// there is no complete delimiter.
std::size_t TMultipartReader::FindDelimiter() const
{
    const auto begin = FBuffer.begin() + static_cast<std::ptrdiff_t>(FPosition);
    const auto found =
        std::search(begin, FBuffer.end(), std::boyer_moore_horspool_searcher(FDelimiter.begin(), FDelimiter.end()));
    return static_cast<std::size_t>(found - FBuffer.begin());
}

std::string TMultipartReader::PartWhere() const
{
    return "part " + std::to_string(FPartNumber) + " of the request body";
}

// Expects FPosition right after the boundary. On true it stands at the first byte of the part
// header; on false it is past the closing "--", and whatever follows that is not read.
bool TMultipartReader::ReadDelimiterEnd()
{
    if (!Ensure(2)) {
        Malformed("The request body ends in a delimiter line, without the closing delimiter --" + FBoundary + "--");
    }
    if (FBuffer[FPosition] == '-' && FBuffer[FPosition + 1] == '-') {
        FPosition += 2;
        return false;
    }
    // Transport padding: blanks a gateway may have put after the boundary.
    std::size_t padding = 0;
    while (true) {
        // The position stays put while blanks are counted, so without this limit a long run of
        // them would pile up in the buffer.
        if (padding > static_cast<std::size_t>(std::max(FLimits.MaxLineLength, 0))) {
            TooLarge("A delimiter line of the request body is longer than " + std::to_string(FLimits.MaxLineLength) +
                     " bytes");
        }
        // Two bytes are needed because a CR counts only together with the LF after it. For two
        // blanks and CR LF, padding reaches 2 and the position moves by 4.
        if (!Ensure(padding + 2)) {
            Malformed("The request body ends in a delimiter line, without the closing delimiter --" + FBoundary +
                      "--");
        }
        const std::uint8_t c = FBuffer[FPosition + padding];
        if (c == ' ' || c == '\t') {
            ++padding;
            continue;
        }
        if (c == '\r' && FBuffer[FPosition + padding + 1] == '\n') {
            FPosition += padding + 2;
            return true;
        }
        if (c == '\n') {
            Malformed("A delimiter line of the request body ends in LF alone; MIME lines end in CR LF");
        }
        Malformed("A delimiter line of the request body has text after the boundary " + FBoundary);
    }
}

bool TMultipartReader::NextPart(std::vector<std::string>& AHeaderLines)
{
    AHeaderLines.clear();
    if (FState == TState::Done) {
        return false;
    }
    if (FState == TState::BeforeFirst) {
        // The preamble is passed over, keeping back what may be the start of
        // a delimiter that the next block completes.
        while (true) {
            const std::size_t at = FindDelimiter();
            if (at < FBuffer.size()) {
                FPosition = at + FDelimiter.size();
                break;
            }
            // With the boundary "abc" the delimiter has 7 bytes, so of 20 bytes without a match
            // the last 6 stay and the position becomes 14. The inner minimum keeps the subtraction
            // from wrapping when the buffer is shorter than that.
            FPosition = std::max(FPosition, FBuffer.size() - std::min(FBuffer.size(), FDelimiter.size() - 1));
            if (FEnded || !Ensure(Available() + 1)) {
                Malformed("The request body has no delimiter line --" + FBoundary);
            }
        }
        FState = TState::AfterDelimiter;
    } else if (FState == TState::InData) {
        // Data the caller did not fetch is skipped up to the next delimiter, still under the part
        // size limit.
        ReadData([](const std::uint8_t*, std::size_t) {});
    }
    if (!ReadDelimiterEnd()) {
        FState = TState::Done;
        if (FPartNumber == 0) {
            Malformed("The multipart request body has no part");
        }
        return false;
    }
    // Counted before the test: with a limit of 3 the third part passes and the fourth is refused.
    if (++FPartNumber > FLimits.MaxParts) {
        TooLarge("The request body has more than " + std::to_string(FLimits.MaxParts) + " parts");
    }
    const auto maxLine = static_cast<std::size_t>(std::max(FLimits.MaxLineLength, 0));
    const std::string dashBoundary = "--" + FBoundary;
    while (true) {
        std::size_t length = 0;
        while (true) {
            // The length is relative to FPosition and so survives a refill. A line of exactly the
            // maximum length still passes.
            if (!Ensure(length + 2)) {
                Malformed("The header of " + PartWhere() + " does not end with an empty line");
            }
            if (FBuffer[FPosition + length] == '\r' && FBuffer[FPosition + length + 1] == '\n') {
                break;
            }
            if (++length > maxLine) {
                TooLarge("A line of the header of " + PartWhere() + " is longer than " +
                         std::to_string(FLimits.MaxLineLength) + " bytes");
            }
        }
        // Taken only after the last Ensure for this line, since a refill may move the buffer.
        const std::uint8_t* line = FBuffer.data() + FPosition;
        if (length == 0) {
            FPosition += 2;
            break;
        }
        // A delimiter among the header lines means that the empty line is missing. Without this
        // test it would be handed out as a header line.
        if (StartsWith(line, length, dashBoundary)) {
            Malformed("The header of " + PartWhere() + " does not end with an empty line");
        }
        if (AHeaderLines.size() >= static_cast<std::size_t>(std::max(FLimits.MaxHeaderLines, 0))) {
            TooLarge("The header of " + PartWhere() + " has more than " + std::to_string(FLimits.MaxHeaderLines) +
                     " lines");
        }
        AHeaderLines.emplace_back(reinterpret_cast<const char*>(line), length);
        FPosition += length + 2;
    }
    FState = TState::InData;
    return true;
}

// Does nothing unless a part header has just been read, so a second call for the same part hands
// out nothing. The CR LF before a delimiter belongs to the delimiter and is not passed on. The
// pointer given to ASink is good only during that call, because the next refill moves the bytes.
void TMultipartReader::ReadData(const std::function<void(const std::uint8_t* AData, std::size_t ACount)>& ASink)
{
    if (FState != TState::InData) {
        return;
    }
    std::int64_t size = 0;
    auto hand = [&](std::size_t ACount) {
        if (ACount == 0) {
            return;
        }
        size += static_cast<std::int64_t>(ACount);
        // Checked before the piece is passed on, so ASink does not receive bytes beyond the limit.
        if (size > FLimits.MaxPartSize) {
            TooLarge("Part " + std::to_string(FPartNumber) + " of the request body is larger than " +
                 std::to_string(FLimits.MaxPartSize) + " bytes");
        }
        const std::size_t from = FPosition;
        FPosition += ACount;
        ASink(FBuffer.data() + from, ACount);
    };
    while (true) {
        const std::size_t at = FindDelimiter();
        if (at < FBuffer.size()) {
            hand(at - FPosition);
            FPosition = at + FDelimiter.size();
            FState = TState::AfterDelimiter;
            return;
        }
        // What may be the start of the delimiter stays for the next block.
        const std::size_t keep = std::min(Available(), FDelimiter.size() - 1);
        hand(Available() - keep);
        // Asking for one byte more than is there forces a read.
        if (!Ensure(Available() + 1)) {
            Malformed("Part " + std::to_string(FPartNumber) +
                      " of the request body has no closing delimiter: the body ends inside it");
        }
    }
}

}  // namespace keurvink
