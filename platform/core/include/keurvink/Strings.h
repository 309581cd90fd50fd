#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace keurvink {

// An ordered list of texts. As one text its lines are each ended by CR LF;
// a text is split into lines at CR LF, LF or CR.
class TStringList {
public:
    TStringList() = default;
    TStringList(std::initializer_list<std::string> ALines);
    TStringList(const TStringList& AOther);
    TStringList& operator=(const TStringList& AOther);

    int Count() const noexcept { return static_cast<int>(FLines.size()); }
    bool IsEmpty() const noexcept { return FLines.empty(); }
    // Raises EListError for an index outside 0 .. Count - 1.
    const std::string& operator[](int AIndex) const;
    const std::string& Strings(int AIndex) const { return (*this)[AIndex]; }
    void SetStrings(int AIndex, std::string AValue);

    int Add(std::string ALine);
    void Insert(int AIndex, std::string ALine);
    void Delete(int AIndex);
    void Clear();
    // Index of the first line equal to AValue (exact), or -1.
    int IndexOf(std::string_view AValue) const;
    // Copies the lines of another list; notifies once.
    void Assign(const TStringList& ASource);

    // Every line followed by CR LF.
    std::string Text() const;
    // Replaces the lines by those of AText (split at CR LF, LF or CR; a break
    // at the very end adds no empty line).
    void SetText(std::string_view AText);

    const std::vector<std::string>& Lines() const noexcept { return FLines; }
    auto begin() const noexcept { return FLines.begin(); }
    auto end() const noexcept { return FLines.end(); }

    // Raised after every change, or once when the outermost update bracket closes.
    std::function<void(TStringList&)> OnChange;
    void BeginUpdate() noexcept { ++FUpdateCount; }
    void EndUpdate();

private:
    void Changed();

    std::vector<std::string> FLines;
    int FUpdateCount = 0;
    bool FChangedInUpdate = false;
};

// Letter case of ASCII only: 'A' to 'Z' and 'a' to 'z' change, every other
// byte (UTF-8 sequences included) stays as it is, whatever the locale. The
// C library's tolower follows the locale that Qt sets in the window, where
// it could fold bytes of a UTF-8 sequence and tell names apart differently
// in the window and in the command-line tool.
constexpr char AsciiToLower(char AChar) noexcept
{
    return AChar >= 'A' && AChar <= 'Z' ? static_cast<char>(AChar - 'A' + 'a') : AChar;
}
constexpr char AsciiToUpper(char AChar) noexcept
{
    return AChar >= 'a' && AChar <= 'z' ? static_cast<char>(AChar - 'a' + 'A') : AChar;
}
// ASCII digits and letters only, whatever the locale (isalnum takes the
// letters of the locale's code page as well).
constexpr bool AsciiIsDigit(char AChar) noexcept
{
    return AChar >= '0' && AChar <= '9';
}
constexpr bool AsciiIsAlphaNumeric(char AChar) noexcept
{
    return AsciiIsDigit(AChar) || (AsciiToLower(AChar) >= 'a' && AsciiToLower(AChar) <= 'z');
}
std::string AsciiLowerCase(std::string_view AText);
std::string AsciiUpperCase(std::string_view AText);
// Whether the texts are equal when ASCII letter case is ignored.
bool AsciiSameText(std::string_view A, std::string_view B) noexcept;

// Splits a text into lines at CR LF, LF or CR; the text after the last break
// is a line when it is not empty.
std::vector<std::string> SplitLines(std::string_view AText);

// The text as a list of its lines would write it: every line break (CR LF,
// LF or CR) written as CR LF, and CR LF after a last line that has none.
std::string CrLfText(std::string_view AText);
// Whether a text already has that form.
bool IsCrLfText(std::string_view AText) noexcept;

// CrLfText for a text that arrives in pieces (a CR at the end of one piece
// and an LF at the start of the next are one line break).
class TCrLfTextBuilder {
public:
    void Reserve(std::size_t ASize) { FText.reserve(ASize); }
    void Append(std::string_view APiece);
    std::string Finish();

private:
    std::string FText;
    bool FAfterCr = false;   // the last piece ended with a CR
    bool FLineOpen = false;  // text since the last line break
};

}  // namespace keurvink
