#include "keurvink/program/FtpInstellingen.h"

#include <algorithm>
#include <cctype>

#include "keurvink/Exception.h"
#include "keurvink/platform/Settings.h"
#include "keurvink/program/ProgramSettings.h"

namespace keurvink {
namespace {

int PoortUit(const std::string& AValue)
{
    const bool digits = !AValue.empty() && AValue.size() <= 5 &&
                        std::all_of(AValue.begin(), AValue.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    const int port = digits ? std::stoi(AValue) : 0;
    if (port < 1 || port > 65535) {
        throw Exception("De instelling FtpPort is geen poortnummer (1 tot en met 65535): \"" + AValue + "\".");
    }
    return port;
}

platform::TFtpTls TlsUit(const std::string& AValue)
{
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
    settings.Port = PoortUit(file.GetOr("FtpPort", "21"));
    settings.Tls = TlsUit(file.GetOr("FtpTls", "require"));
    settings.CaFile = file.GetOr("FtpCaFile", "");
    return settings;
}

std::string FtpUploadDir()
{
    return platform::TSettings::Load().GetOr("FtpUploadDir", StandaardFtpUploadDir);
}

}  // namespace keurvink
