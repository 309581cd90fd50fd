/*
 * Turns what the platform layer reports about a certificate revocation list, and about importing
 * one, into local times, yes/no answers and Dutch sentences for the user. The functions keep no
 * state: both dates go through one conversion from UTC milliseconds, and the sentence about an
 * import is built around the description of the list.
 */
#include "keurvink/program/Intrekkingslijsten.h"

namespace keurvink {
namespace {

TDateTime LocalOf(std::int64_t AUnixMs)
{
    return UtcToLocalWithCurrentBias(UnixMsToDateTime(AUnixMs));
}

std::string Datum(TDateTime AValue)
{
    // "nn" gives the minutes, since "mm" is already the month in this format.
    return FormatDateTime("dd-mm-yyyy hh:nn", AValue);
}

}  // namespace

TDateTime LijstUitgegevenOp(const platform::TCrlInfo& AList)
{
    return LocalOf(AList.ThisUpdateUnixMs);
}

std::optional<TDateTime> LijstVolgendeUiterlijk(const platform::TCrlInfo& AList)
{
    if (!AList.NextUpdateUnixMs) {
        return std::nullopt;
    }
    return LocalOf(*AList.NextUpdateUnixMs);
}

bool IsLijstVerlopen(const platform::TCrlInfo& AList, TDateTime ANow)
{
    const std::optional<TDateTime> next = LijstVolgendeUiterlijk(AList);
    // ANow must be local time, like the converted date. A list without a next date does not count
    // as expired, nor does one whose next date equals ANow.
    return next && *next < ANow;
}

std::string LijstBeschrijving(const platform::TCrlInfo& AList)
{
    const std::optional<TDateTime> next = LijstVolgendeUiterlijk(AList);
    return "van " + AList.Issuer + ", uitgegeven op " + Datum(LijstUitgegevenOp(AList)) +
           (next ? ", volgende uiterlijk " + Datum(*next) : std::string(", zonder datum voor de volgende")) + ", " +
           std::to_string(AList.RevokedCount) +
           (AList.RevokedCount == 1 ? " ingetrokken certificaat" : " ingetrokken certificaten");
}

std::string LijstUitkomst(const platform::TCrlImportResult& AResult)
{
    const std::string list = LijstBeschrijving(AResult.Info);
    switch (AResult.Outcome) {
    case platform::TCrlImportOutcome::Added: return "Intrekkingslijst geïmporteerd: " + list + ".";
    case platform::TCrlImportOutcome::Replaced:
        return "Intrekkingslijst geïmporteerd in plaats van een oudere: " + list + ".";
    case platform::TCrlImportOutcome::Unchanged: return "Intrekkingslijst stond er al: " + list + ".";
    case platform::TCrlImportOutcome::Older:
        return "Niet geïmporteerd: er is al een nieuwere intrekkingslijst van " + AResult.Info.Issuer +
               " dan deze (" + list + ").";
    }
    return list;
}

bool IsLijstGeplaatst(const platform::TCrlImportResult& AResult)
{
    // Unchanged and Older answer false: in neither case was this list newly placed.
    return AResult.Outcome == platform::TCrlImportOutcome::Added ||
           AResult.Outcome == platform::TCrlImportOutcome::Replaced;
}

}  // namespace keurvink
