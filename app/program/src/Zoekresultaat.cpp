#include "keurvink/program/Zoekresultaat.h"

#include "keurvink/program/ProgramSettings.h"

namespace keurvink {

std::vector<std::string> ZoekFoutRegels(const std::string& AFoutmelding)
{
    return {"Er gaat iets fout bij het ophalen van de digipoortinstellingen!", AFoutmelding, HelpdeskRegel()};
}

std::vector<std::string> CertificaatGevondenRegels(const std::string& AUitgegevenDoor, TDateTime AGeldigTot)
{
    return {"Certificaat gevonden:", "  Uitgegeven door: " + AUitgegevenDoor,
            "  Geldig tot: " + FormatDateTime("dd-mm-yyyy", AGeldigTot)};
}

std::vector<std::string> GeenCertificaatRegels()
{
    return {"GEEN certificaat gevonden of geselecteerd!", HelpdeskRegel()};
}

std::string HelpdeskRegel()
{
    const auto address = HelpdeskMailAddress();
    return "Mail de helpdesk hierover: " + (address ? *address : OntbrekendeInstelling("HelpdeskMailAddress"));
}

}  // namespace keurvink
