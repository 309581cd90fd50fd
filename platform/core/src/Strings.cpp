/*
 * Changes and compares the case of ASCII text, turns line breaks into CR LF, and keeps a list of
 * lines that reports its changes. SplitLines and TCrLfTextBuilder take a CR, an LF or a CR LF as
 * one break. The builder carries its state from one Append to the next, so Finish has to come
 * last. Edits of a TStringList end in Changed, which calls OnChange at once or, during an update,
 * leaves that to EndUpdate.
 */
#include "keurvink/Strings.h"

#include <algorithm>

#include "keurvink/Exception.h"

namespace keurvink {

std::string AsciiLowerCase(std::string_view AText)
{
    std::string result(AText);
    std::transform(result.begin(), result.end(), result.begin(), AsciiToLower);
    return result;
}

std::string AsciiUpperCase(std::string_view AText)
{
    std::string result(AText);
    std::transform(result.begin(), result.end(), result.begin(), AsciiToUpper);
    return result;
}

// The sizes are compared first because std::equal takes its length from A alone and would read
// past the end of a shorter B.
bool AsciiSameText(std::string_view A, std::string_view B) noexcept
{
    return A.size() == B.size() &&
           std::equal(A.begin(), A.end(), B.begin(), [](char a, char b) { return AsciiToLower(a) == AsciiToLower(b); });
}

// A break at the very end adds no empty line, but two breaks in a row do give one: "a\r\n\nb\n"
// becomes "a", "" and "b".
std::vector<std::string> SplitLines(std::string_view AText)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < AText.size()) {
        const char c = AText[i];
        if (c == '\r' || c == '\n') {
            lines.emplace_back(AText.substr(start, i - start));
            i += (c == '\r' && i + 1 < AText.size() && AText[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < AText.size()) {
        lines.emplace_back(AText.substr(start));
    }
    return lines;
}

// A CR that ends a piece is written as a full CR LF at once and noted in FAfterCr, so that an LF
// opening the next piece is dropped: "a\r" and then "\nb" give "a\r\nb", and Finish closes the
// last line.
void TCrLfTextBuilder::Append(std::string_view APiece)
{
    const char* position = APiece.data();
    const char* const end = position + APiece.size();
    if (FAfterCr && position < end && *position == '\n') {
        ++position;  // the second half of a CR LF already written
    }
    FAfterCr = false;
    while (position < end) {
        const char* lineBreak = std::find_if(position, end, [](char c) { return c == '\r' || c == '\n'; });
        FText.append(position, lineBreak);
        if (lineBreak == end) {
            FLineOpen = FLineOpen || lineBreak > position;
            break;
        }
        FText += "\r\n";
        FLineOpen = false;
        if (*lineBreak == '\r') {
            if (lineBreak + 1 == end) {
                FAfterCr = true;
                position = end;
                break;
            }
            position = lineBreak + (lineBreak[1] == '\n' ? 2 : 1);
        } else {
            position = lineBreak + 1;
        }
    }
}

std::string TCrLfTextBuilder::Finish()
{
    // Only text after the last break leaves a line open, so text that ends in a break, and empty
    // text, get nothing added.
    if (FLineOpen) {
        FText += "\r\n";
    }
    FLineOpen = false;
    FAfterCr = false;
    return std::move(FText);
}

std::string CrLfText(std::string_view AText)
{
    TCrLfTextBuilder builder;
    // Room for one extra byte in every 32 and for the closing break: 332 bytes for a text of 320.
    // Text with more bare breaks makes the string grow.
    builder.Reserve(AText.size() + AText.size() / 32 + 2);
    builder.Append(AText);
    return builder.Finish();
}

// True for text that CrLfText would give back unchanged. Empty text passes, while "a\r\nb" fails
// for its open last line.
bool IsCrLfText(std::string_view AText) noexcept
{
    std::size_t position = 0;
    while ((position = AText.find_first_of("\r\n", position)) != std::string_view::npos) {
        if (AText[position] != '\r' || position + 1 >= AText.size() || AText[position + 1] != '\n') {
            return false;
        }
        position += 2;
    }
    return AText.empty() || (AText.size() >= 2 && AText.compare(AText.size() - 2, 2, "\r\n") == 0);
}

TStringList::TStringList(std::initializer_list<std::string> ALines) : FLines(ALines) {}

// Copies lines only: a copy has its own listeners.
TStringList::TStringList(const TStringList& AOther) : FLines(AOther.FLines) {}

TStringList& TStringList::operator=(const TStringList& AOther)
{
    // Assign leaves the target's own OnChange in place and reports the change through it.
    Assign(AOther);
    return *this;
}

const std::string& TStringList::operator[](int AIndex) const
{
    if (AIndex < 0 || AIndex >= Count()) {
        throw EListError::IndexOutOfBounds(AIndex);
    }
    return FLines[static_cast<std::size_t>(AIndex)];
}

void TStringList::SetStrings(int AIndex, std::string AValue)
{
    if (AIndex < 0 || AIndex >= Count()) {
        throw EListError::IndexOutOfBounds(AIndex);
    }
    FLines[static_cast<std::size_t>(AIndex)] = std::move(AValue);
    Changed();
}

int TStringList::Add(std::string ALine)
{
    FLines.push_back(std::move(ALine));
    Changed();
    return Count() - 1;
}

void TStringList::Insert(int AIndex, std::string ALine)
{
    // Count() itself is allowed here, unlike in Delete, and puts the line at the end.
    if (AIndex < 0 || AIndex > Count()) {
        throw EListError::IndexOutOfBounds(AIndex);
    }
    FLines.insert(FLines.begin() + AIndex, std::move(ALine));
    Changed();
}

void TStringList::Delete(int AIndex)
{
    if (AIndex < 0 || AIndex >= Count()) {
        throw EListError::IndexOutOfBounds(AIndex);
    }
    FLines.erase(FLines.begin() + AIndex);
    Changed();
}

void TStringList::Clear()
{
    // Clearing an empty list is no change, so listeners are not called.
    if (FLines.empty()) {
        return;
    }
    FLines.clear();
    Changed();
}

int TStringList::IndexOf(std::string_view AValue) const
{
    for (int i = 0; i < Count(); ++i) {
        if (FLines[static_cast<std::size_t>(i)] == AValue) {
            return i;
        }
    }
    return -1;
}

void TStringList::Assign(const TStringList& ASource)
{
    if (&ASource == this) {
        return;
    }
    FLines = ASource.FLines;
    Changed();
}

// The last line gets its CR LF too, so "a\nb" given to SetText reads back as "a\r\nb\r\n"; an
// empty list gives empty text.
std::string TStringList::Text() const
{
    std::string text;
    for (const auto& line : FLines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

void TStringList::SetText(std::string_view AText)
{
    // SplitLines has copied everything before the old lines are released, so AText may point into
    // one of them.
    FLines = SplitLines(AText);
    Changed();
}

// Only the call that brings FUpdateCount to zero reports, once for however many edits came before,
// and not at all without an edit. A surplus call is ignored.
void TStringList::EndUpdate()
{
    if (FUpdateCount == 0) {
        return;
    }
    if (--FUpdateCount == 0 && FChangedInUpdate) {
        // Cleared before the handler runs, so that an update the handler opens itself starts with
        // no change noted.
        FChangedInUpdate = false;
        if (OnChange) {
            OnChange(*this);
        }
    }
}

void TStringList::Changed()
{
    if (FUpdateCount > 0) {
        FChangedInUpdate = true;
        return;
    }
    if (OnChange) {
        OnChange(*this);
    }
}

}  // namespace keurvink
