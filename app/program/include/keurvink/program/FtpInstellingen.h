#pragma once
// The FTP server and account of the service, from the settings file, read
// at the moment a step needs them.
#include <string>

#include "keurvink/platform/FtpClient.h"

namespace keurvink {

// The folder of the status reports when FtpUploadDir is not set.
inline const std::string StandaardFtpUploadDir = "/var/www/users/mirelon/DOMAIN/vldr/pki";
// The folder the account must be in right after login, and the folder of
// the collective-certificate files, when FtpHomeDir or FtpDownloadDir is
// not set.
inline const std::string StandaardFtpHomeDir = "/var/www/users/mirelon";
inline const std::string StandaardFtpDownloadDir = "/var/www/users/mirelon/DOMAIN/vldr/pki--get";

// FtpHost, FtpUserName and FtpPassword (required), FtpPort (default 21),
// FtpTls ("require", the default, or "off") and FtpCaFile (an extra CA
// file, optional). Raises Exception with a Dutch message naming the setting
// when a required one is missing or empty, or when FtpPort or FtpTls holds
// something else; the message never holds the password.
platform::TFtpSettings FtpInstellingen();

// FtpUploadDir, or StandaardFtpUploadDir when it is missing or empty.
std::string FtpUploadDir();
// FtpHomeDir and FtpDownloadDir, or their defaults when missing or empty.
std::string FtpHomeDir();
std::string FtpDownloadDir();

}  // namespace keurvink
