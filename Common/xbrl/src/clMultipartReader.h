#pragma once
// A MIME multipart body (RFC 2046) split into parts while it is read from
// a stream, in blocks, holding no more than a block and a delimiter.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "keurvink/Bytes.h"
#include "keurvink/Streams.h"
#include "keurvink/xbrl/clHttpRequest.h"

namespace keurvink {

// Reads bytes from a stream in blocks and refuses a body beyond its limit.
class TBodyInput {
public:
    TBodyInput(TStream& AStream, std::size_t ABlockSize, std::int64_t AMaxBodySize)
        : FStream(AStream), FBlockSize(ABlockSize), FMaxBodySize(AMaxBodySize)
    {
    }
    // Up to one block, appended to ABuffer; false at the end of the stream.
    // Raises -32 when the body grows beyond its limit.
    bool ReadBlock(TBytes& ABuffer);

private:
    TStream& FStream;
    std::size_t FBlockSize;
    std::int64_t FMaxBodySize;
    std::int64_t FRead = 0;
};

class TMultipartReader {
public:
    // ABoundary without its leading "--". Raises -31 for a boundary that
    // RFC 2046 does not allow (empty, longer than 70 characters, ending in
    // a blank).
    TMultipartReader(TStream& AStream, const std::string& ABoundary, std::size_t ABlockSize,
                     const TclRequestLimits& ALimits);

    // Moves to the next part and hands back its header lines (the bytes of
    // each line without CR LF); false after the closing delimiter. A
    // preamble before the first delimiter is passed over. Raises -31 for a
    // body without a delimiter or without a part, a delimiter line with
    // text after the boundary, and a part header that does not end with an
    // empty line; -32 beyond the limits.
    bool NextPart(std::vector<std::string>& AHeaderLines);
    // Hands the bytes of the current part to ASink in pieces, up to the
    // next delimiter. Raises -31 when the body ends before it, -32 when the
    // part grows beyond its limit.
    void ReadData(const std::function<void(const std::uint8_t* AData, std::size_t ACount)>& ASink);

    // 1 for the first part.
    int PartNumber() const noexcept { return FPartNumber; }

private:
    enum class TState { BeforeFirst, AfterDelimiter, InData, Done };

    // Fills the buffer until ACount bytes are there past the position;
    // false when the body ends first.
    bool Ensure(std::size_t ACount);
    std::size_t Available() const noexcept { return FBuffer.size() - FPosition; }
    std::size_t FindDelimiter() const;
    // After "--boundary": "--" ends the body, else blanks and CR LF.
    bool ReadDelimiterEnd();
    std::string PartWhere() const;

    TBodyInput FInput;
    const TclRequestLimits& FLimits;
    std::string FBoundary;
    // CR LF "--" boundary: every delimiter but one at the very start, which
    // the CR LF put in front of the body stands for.
    TBytes FDelimiter;
    TBytes FBuffer;
    std::size_t FPosition = 0;
    bool FEnded = false;
    TState FState = TState::BeforeFirst;
    int FPartNumber = 0;
};

}  // namespace keurvink
