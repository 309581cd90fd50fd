#pragma once
// The lines the search step writes for each of its outcomes, shared by the
// window and the command-line tool so that the helpdesk reads the same
// report from both.
#include <string>
#include <vector>

#include "keurvink/DateTime.h"

namespace keurvink {

// The search could not run: the failure, AFoutmelding (which may itself
// span several lines) and the helpdesk line.
std::vector<std::string> ZoekFoutRegels(const std::string& AFoutmelding);
// A certificate was chosen: its issuer and end date (dd-mm-yyyy). After a
// choice among several valid certificates (AUitgegevenAan not empty) a line
// names the one chosen, by holder and serial number, before them: the
// issuer and date alone may fit more than one.
std::vector<std::string> CertificaatGevondenRegels(const std::string& AUitgegevenDoor, TDateTime AGeldigTot,
                                                   const std::string& AUitgegevenAan = {},
                                                   const std::string& ASerienummer = {});
// No certificate was found or chosen, and the helpdesk line.
std::vector<std::string> GeenCertificaatRegels();

// "Mail de helpdesk hierover: " and the setting HelpdeskMailAddress, or the
// text that names the missing setting.
std::string HelpdeskRegel();

}  // namespace keurvink
