/*
 * Holds bytes in a buffer that is overwritten with zeros before it is released, refilled or cut
 * short. Data comes in through Allocate or FromStream and goes out as raw bytes, as a string or as
 * UTF-8 made from UTF-16.
 */
#include "keurvink/CryptData.h"

#include <string.h>

#include "keurvink/Streams.h"
#include "keurvink/Unicode.h"

namespace keurvink {

void SecureWipe(void* AData, std::size_t ASize) noexcept
{
    // Unlike memset, never dropped by the compiler; unlike a loop over a
    // volatile pointer, as fast as memset on a buffer of megabytes.
    if (ASize > 0) {
        ::explicit_bzero(AData, ASize);
    }
}

TclCryptData::~TclCryptData()
{
    Wipe();
}

void TclCryptData::Wipe() noexcept
{
    SecureWipe(FData.data(), FData.size());
}

void TclCryptData::Allocate(int ASize)
{
    Wipe();
    FData.assign(static_cast<std::size_t>(ASize < 0 ? 0 : ASize), 0);
}

void TclCryptData::Reduce(int ANewSize)
{
    // Only shrinks; a larger or negative size is ignored. The tail is wiped first, because resize
    // would leave its bytes in the spare capacity.
    if (ANewSize >= 0 && ANewSize < DataSize()) {
        SecureWipe(FData.data() + ANewSize, FData.size() - static_cast<std::size_t>(ANewSize));
        FData.resize(static_cast<std::size_t>(ANewSize));
    }
}

void TclCryptData::FromStream(TStream& AStream)
{
    Wipe();
    FData = AStream.ReadToEnd();
}

void TclCryptData::ToStream(TStream& AStream) const
{
    AStream.WriteBytes(FData);
}

std::string TclCryptData::ToString() const
{
    return StringOfBytes(FData);
}

std::string TclCryptData::ToWideString() const
{
    std::u16string units;
    // Low byte first; an odd last byte is ignored. One closing zero unit is dropped, so 41 00 00
    // 00 gives "A".
    for (std::size_t i = 0; i + 1 < FData.size(); i += 2) {
        units += static_cast<char16_t>(FData[i] | (FData[i + 1] << 8));
    }
    if (!units.empty() && units.back() == u'\0') {
        units.pop_back();
    }
    return Utf16ToUtf8(units);
}

}  // namespace keurvink
