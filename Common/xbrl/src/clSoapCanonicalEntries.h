#pragma once
// The pieces of the canonical form: entries (rendered attributes and
// namespace declarations), the sorted sets that order them, and the two
// escaping rules.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "keurvink/Bytes.h"
#include "keurvink/platform/Collation.h"

namespace keurvink::c14n {

// One attribute or declaration as written: name="escaped value".
struct TEntry {
    std::string Text;
    std::size_t NameLength = 0;
    // The collation key of Text; filled by TSortedSet::FillKeys when the
    // entry must be looked up among those in scope.
    std::string Key;

    std::string_view NamePart() const noexcept { return std::string_view(Text).substr(0, NameLength); }
};

// Entries in ascending collation order of their whole text. Adding an entry
// that compares equal to one present adds nothing, so the first of two
// entries that differ only in letter case is the one kept.
class TSortedSet {
public:
    explicit TSortedSet(const platform::TCollation& ACollation) : FCollation(ACollation) {}

    void Add(TEntry AEntry);
    void Clear() noexcept { FEntries.clear(); }
    bool Empty() const noexcept { return FEntries.empty(); }
    std::size_t Size() const noexcept { return FEntries.size(); }
    const std::vector<TEntry>& Entries() const noexcept { return FEntries; }
    std::vector<TEntry>& Entries() noexcept { return FEntries; }
    // Walks the set in order and returns the first entry whose name part
    // compares equal to AName, or null.
    const TEntry* FindByNamePart(std::string_view AName) const;
    void FillKeys();

private:
    const platform::TCollation& FCollation;
    std::vector<TEntry> FEntries;
};

// The entry of an attribute named AName with the value AValue.
TEntry MakeEntry(std::string_view APrefix, std::string_view ALocalName, std::string_view AValue);

// Whether a name begins with "xmlns", letters compared without case: such
// attributes are namespace declarations.
bool IsDeclarationName(std::string_view AName) noexcept;

// The attribute rule: & < " TAB CR LF become references.
void AppendEscapedAttribute(std::string& AOut, std::string_view AValue);

// The canonical octets under construction.
class TOutput {
public:
    // Room for the expected size plus a little for escapes, so that the
    // octets are usually written without ever being moved.
    void Reserve(std::size_t ASize) { FBytes.reserve(ASize + ASize / 64 + 256); }
    void Put(std::string_view AText)
    {
        Ensure(AText.size());
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(AText.data());
        FBytes.insert(FBytes.end(), bytes, bytes + AText.size());
    }
    void PutName(std::string_view APrefix, std::string_view ALocalName)
    {
        if (!APrefix.empty()) {
            Put(APrefix);
            Put(":");
        }
        Put(ALocalName);
    }
    // The text rule: CR LF becomes LF, then & < > and the remaining CRs
    // become references.
    void PutEscapedText(std::string_view AText);
    void Prepend(std::string_view AText)
    {
        Ensure(AText.size());
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(AText.data());
        FBytes.insert(FBytes.begin(), bytes, bytes + AText.size());
    }
    TBytes Take() noexcept { return std::move(FBytes); }

private:
    TBytes FBytes;

    // Grows by a quarter rather than the vector's doubling: while the
    // octets move, old and new buffer exist at once.
    void Ensure(std::size_t AMore)
    {
        const std::size_t needed = FBytes.size() + AMore;
        if (needed > FBytes.capacity()) {
            FBytes.reserve(std::max(needed, FBytes.capacity() + FBytes.capacity() / 4 + 256));
        }
    }
};

}  // namespace keurvink::c14n
