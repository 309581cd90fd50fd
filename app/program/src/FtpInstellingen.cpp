/*
 * Gathers the FTP connection settings and directories from the program's settings, and raises a
 * Dutch error for a port or TLS value it cannot use. Optional values have a default, and the
 * settings are loaded anew on each call.
 */
#include "keurvink/program/FtpInstellingen.h"

#include "keurvink/Exception.h"
#include "keurvink/platform/Settings.h"
#include "keurvink/program/ProgramSettings.h"

namespace keurvink {
namespace {

int PoortUit(const std::string& AValue)
{
    const auto port = Poortnummer(AValue);
    if (!port) {
        throw Exception("De instelling FtpPort is geen poortnummer (1 tot en met 65535): \"" + AValue + "\".");
    }
    return *port;
}

platform::TFtpTls TlsUit(const std::string& AValue)
{
    // Only the exact small-letter words count; "Off" raises rather than falling back to either
    // mode.
    if (AValue == "require") {
        return platform::TFtpTls::Require;
    }
    if (AValue == "off") {
        return platform::TFtpTls::Off;
    }
    throw Exception("De instelling FtpTls is \"" + AValue + "\"; kies require (versleuteld, de standaard) of off.");
}

}  // namespace

platform::TFtpSettings FtpInstellingen()
{
    platform::TFtpSettings settings;
    settings.Host = VerplichteInstelling("FtpHost");
    settings.UserName = VerplichteInstelling("FtpUserName");
    settings.Password = VerplichteInstelling("FtpPassword");
    const auto file = platform::TSettings::Load();
    // Without a setting the port is 21.
    settings.Port = PoortUit(file.GetOr("FtpPort", "21"));
    // An absent setting means require, so a connection without encryption takes an explicit "off".
    settings.Tls = TlsUit(file.GetOr("FtpTls", "require"));
    settings.CaFile = file.GetOr("FtpCaFile", "");
    return settings;
}

std::string FtpUploadDir()
{
    return platform::TSettings::Load().GetOr("FtpUploadDir", StandaardFtpUploadDir);
}

std::string FtpHomeDir()
{
    return platform::TSettings::Load().GetOr("FtpHomeDir", StandaardFtpHomeDir);
}

std::string FtpDownloadDir()
{
    return platform::TSettings::Load().GetOr("FtpDownloadDir", StandaardFtpDownloadDir);
}

}  // namespace keurvink
