#include "keurvink/program/ResultaatDoorgeven.h"

#include "keurvink/Streams.h"
#include "keurvink/program/FtpInstellingen.h"
#include "keurvink/program/Statusrapport.h"

namespace keurvink {
namespace {

// Ends the connection when the upload ends, however it ends.
class TVerbreekBijEinde {
public:
    explicit TVerbreekBijEinde(platform::TFtpClient& AClient) : FClient(AClient) {}
    ~TVerbreekBijEinde() { FClient.Disconnect(); }
    TVerbreekBijEinde(const TVerbreekBijEinde&) = delete;
    TVerbreekBijEinde& operator=(const TVerbreekBijEinde&) = delete;

private:
    platform::TFtpClient& FClient;
};

}  // namespace

bool StatusrapportVersturen(platform::TFtpClient& AClient, const std::string& APad, TDateTime AMoment)
{
    TFileStream rapport(APad, TFileMode::fmOpenRead, {.FollowLinks = false});
    const std::string naam = StatusrapportNaam(AMoment);
    AClient.SetSettings(FtpInstellingen());
    const std::string uploadDir = FtpUploadDir();
    AClient.Connect();
    if (!AClient.Connected()) {
        return false;
    }
    const TVerbreekBijEinde verbreek(AClient);
    // The report's lines already end in CR LF: a text transfer would have
    // the client or the server convert them again (CR CR LF, or LF alone).
    // The helpdesk gets the bytes written here.
    AClient.SetTransferType(platform::TFtpTransferType::Binary);
    AClient.ChangeDir(uploadDir);
    AClient.Put(rapport, naam);
    return true;
}

}  // namespace keurvink
