/*
 * Builds the lines that report the outcome of a certificate search: settings that could not be
 * fetched, a certificate found, or none found. Both failure reports end with the line from
 * HelpdeskRegel.
 */
#include "keurvink/program/Zoekresultaat.h"

#include "keurvink/program/ProgramSettings.h"

namespace keurvink {

std::vector<std::string> ZoekFoutRegels(const std::string& AFoutmelding)
{
    return {"Er gaat iets fout bij het ophalen van de digipoortinstellingen!", AFoutmelding, HelpdeskRegel()};
}

std::vector<std::string> CertificaatGevondenRegels(const std::string& AUitgegevenDoor, TDateTime AGeldigTot,
                                                   const std::string& AUitgegevenAan, const std::string& ASerienummer)
{
    std::vector<std::string> lines{"Certificaat gevonden:"};
    // Without a holder the serial number is left out too, as it shares this line.
    if (!AUitgegevenAan.empty()) {
        lines.push_back("  Uitgegeven aan: " + AUitgegevenAan + " (serienummer " + ASerienummer + ")");
    }
    lines.push_back("  Uitgegeven door: " + AUitgegevenDoor);
    lines.push_back("  Geldig tot: " + FormatDateTime("dd-mm-yyyy", AGeldigTot));
    return lines;
}

std::vector<std::string> GeenCertificaatRegels()
{
    return {"GEEN certificaat gevonden of geselecteerd!", HelpdeskRegel()};
}

std::string HelpdeskRegel()
{
    const auto address = HelpdeskMailAddress();
    // Without an address the text from OntbrekendeInstelling takes its place.
    return "Mail de helpdesk hierover: " + (address ? *address : OntbrekendeInstelling("HelpdeskMailAddress"));
}

}  // namespace keurvink
