#pragma once
// A password as the program holds it: wiped from memory when it goes.
#include <cstddef>
#include <string>

namespace keurvink {

// Its room is taken at once, so that growing never leaves a copy behind.
class TWachtwoord {
public:
    static constexpr std::size_t MaxLengte = 4096;  // bytes

    TWachtwoord() { FText.reserve(MaxLengte); }
    // Appends a character; false when the password would grow too long.
    bool VoegToe(char AChar);
    // Appends a text; false (and nothing appended) when it does not fit.
    bool VoegToe(const std::string& AText);
    TWachtwoord(TWachtwoord&& AOther) noexcept;
    TWachtwoord& operator=(TWachtwoord&& AOther) noexcept;
    TWachtwoord(const TWachtwoord&) = delete;
    TWachtwoord& operator=(const TWachtwoord&) = delete;
    ~TWachtwoord();

    const std::string& Tekst() const noexcept { return FText; }

private:
    std::string FText;
};

}  // namespace keurvink
