#pragma once
// Uploading the status report to the service's FTP server.
#include <string>

#include "keurvink/DateTime.h"
#include "keurvink/platform/FtpClient.h"

namespace keurvink {

// The lines of the upload memo.
inline const std::string DoorgegevenAanValdora = "Het resultaat is doorgegeven aan Valdora.";
inline const std::string BedanktVoorUwMedewerking = "Bedankt voor uw medewerking.";
inline const std::string KonGeenVerbindingMaken = "Kon geen verbinding maken.";
// The user stopped the upload.
inline const std::string DoorgevenAfgebroken = "Het doorgeven is afgebroken.";

// Opens the report at APad for reading (not through a symbolic link), sets
// AClient up from the settings (FtpInstellingen), connects and, when
// connected, changes to FtpUploadDir and stores the report there as
// StatusrapportNaam(AMoment), in binary (image) mode, so that the server
// stores exactly the report's bytes. The report is
// closed and the connection ended in every case. Returns false when
// connecting returned without a connection. Raises the settings' errors
// before any connection, the file's, and the client's (EFtpError: no
// server, a refused login, no TLS where it is required, a missing folder,
// a refused store).
bool StatusrapportVersturen(platform::TFtpClient& AClient, const std::string& APad, TDateTime AMoment);

}  // namespace keurvink
