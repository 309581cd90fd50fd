/*
 * Keeps a text of at most MaxLengte characters and wipes the whole capacity of its string, not
 * only the part in use, before the text is replaced or the object ends.
 */
#include "keurvink/program/Wachtwoord.h"

#include "keurvink/CryptData.h"

namespace keurvink {

bool TWachtwoord::VoegToe(char AChar)
{
    if (FText.size() >= MaxLengte) {
        return false;
    }
    FText.push_back(AChar);
    return true;
}

bool TWachtwoord::VoegToe(const std::string& AText)
{
    // All or nothing: a text that does not fit whole leaves FText unchanged.
    if (FText.size() + AText.size() > MaxLengte) {
        return false;
    }
    FText.append(AText);
    return true;
}

// The text's room moves along with it: nothing is left behind to wipe.
TWachtwoord::TWachtwoord(TWachtwoord&& AOther) noexcept : FText(std::move(AOther.FText)) {}

TWachtwoord& TWachtwoord::operator=(TWachtwoord&& AOther) noexcept
{
    // Moving an object onto itself would otherwise wipe its text.
    if (this != &AOther) {
        SecureWipe(FText.data(), FText.capacity());
        FText = std::move(AOther.FText);
    }
    return *this;
}

TWachtwoord::~TWachtwoord()
{
    SecureWipe(FText.data(), FText.capacity());
}

}  // namespace keurvink
