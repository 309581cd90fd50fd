#pragma once
#include <cstddef>
#include <string>

#include "keurvink/Bytes.h"

namespace keurvink {

class TStream;

// A byte buffer owned by whoever created it. Operations that return one
// create it; the caller owns it. Buffers that may hold key material are
// wiped when they are replaced or dropped.
class TclCryptData {
public:
    TclCryptData() = default;
    explicit TclCryptData(TByteSpan ABytes) : FData(ABytes.begin(), ABytes.end()) {}
    explicit TclCryptData(TBytes ABytes) : FData(std::move(ABytes)) {}
    TclCryptData(const TclCryptData&) = default;
    TclCryptData& operator=(const TclCryptData&) = default;
    TclCryptData(TclCryptData&&) noexcept = default;
    TclCryptData& operator=(TclCryptData&&) noexcept = default;
    ~TclCryptData();

    std::uint8_t* Data() noexcept { return FData.data(); }
    const std::uint8_t* Data() const noexcept { return FData.data(); }
    int DataSize() const noexcept { return static_cast<int>(FData.size()); }
    TByteSpan Bytes() const noexcept { return FData; }
    // Where bytes are taken in as a span, a buffer serves as it is.
    operator TByteSpan() const noexcept { return FData; }

    // Replaces the content by ASize bytes (zero-filled here).
    void Allocate(int ASize);
    // Lowers DataSize when ANewSize is smaller; otherwise does nothing.
    void Reduce(int ANewSize);
    // Takes the stream's bytes from its position to its end.
    void FromStream(TStream& AStream);
    // Writes all bytes at the stream's position.
    void ToStream(TStream& AStream) const;
    // The bytes as US-ASCII text.
    std::string ToString() const;
    // The bytes as UTF-16 little-endian text (returned as UTF-8), one zero
    // character at the end dropped.
    std::string ToWideString() const;

private:
    void Wipe() noexcept;

    TBytes FData;
};

// Overwrites a buffer that held secret material.
void SecureWipe(void* AData, std::size_t ASize) noexcept;

}  // namespace keurvink
