#pragma once
// The status report that the last step hands to the helpdesk, which uses it
// for planning: a short plain text in the ANSI code page, written to the
// user's private temporary folder and uploaded under a name made unique by
// the date and time.
#include <string>
#include <vector>

#include "keurvink/Bytes.h"
#include "keurvink/DateTime.h"
#include "keurvink/platform/SystemInfo.h"
#include "keurvink/program/Keuring.h"

namespace keurvink {

inline const std::string StatusrapportBestandsnaam = "PKIstatusrapport.txt";

// Every piece of the report is at most this many bytes.
inline constexpr std::size_t MaxStukBytes = 255;

// What the report tells, as the window holds it after the steps.
struct TStatusrapport {
    platform::TSystemInfo Systeem;
    // The lines of the search memo, in order, as the memo holds them.
    std::vector<std::string> Zoekresultaat;
    // The first line of the test memo; empty when the memo is empty.
    std::string Testresultaat;
    std::string UitgegevenAan;
    std::string UitgegevenDoor;
    TDateTime GeldigTot = 0;
    // The results of the latest test's pre-flight check; none when no test ran.
    std::vector<TKeurresultaat> Keuring;
};

// The pieces in order, one write each: the version line, CR LF + each
// search line, CR LF + the test line, CR LF + subject, CR LF + issuer,
// CR LF + the end date as dd-mm-yyyy, then CR LF + "Keuring <Name>: <Result>
// - <Detail>" for each check of the pre-flight check (after the pieces the
// helpdesk reads by position, so that those stay where they were). A text is cut to its first 255
// characters (UTF-16 code units) and converted to the ANSI code page (a
// character it cannot hold becomes '?'), and the bytes are cut to 255; a
// piece with CR LF in front is cut to 255 bytes in all, so at most 253
// bytes of its text remain. The version line is " Versie <version> op " +
// product + " / " + service pack, limited so; on a 64-bit machine
// " / 64 bit" is appended and the whole limited to 255 bytes again.
std::vector<TBytes> StatusrapportStukken(const TStatusrapport& ARapport);

// Writes the pieces to GetTempDir + "/" + StatusrapportBestandsnaam,
// replacing what was there, without following a symbolic link in its
// place, and returns that path in APad. No line break after the last
// piece. Raises EStreamError with the file system's reason; the file is
// closed in every case.
void SchrijfStatusrapport(const TStatusrapport& ARapport, std::string& APad);

// The name the report is uploaded under: "PKIstatus-yyyymmdd-hhnnss.txt"
// of the local date-time AMoment.
std::string StatusrapportNaam(TDateTime AMoment);

}  // namespace keurvink
