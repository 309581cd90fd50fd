#include "Invoer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "keurvink/Exception.h"
#include "keurvink/platform/XmlDom.h"

namespace keurvink::cli {
namespace {

std::string Noem(const std::string& AWat, const std::string& ANaam)
{
    return AWat + (ANaam == "-" ? std::string(" op de standaardinvoer") : " \"" + ANaam + "\"");
}

}  // namespace

std::string LeesBytes(const std::string& ANaam, std::int64_t AMax, const std::string& AWat)
{
    const bool standardInput = ANaam == "-";
    const int fd = standardInput ? STDIN_FILENO : ::open(ANaam.c_str(), O_RDONLY | O_CLOEXEC);
    auto leesfout = [&](int AErrno) {
        return Exception(Noem(AWat, ANaam) + " kan niet worden gelezen. Controleer de naam en de rechten. (" +
                         std::strerror(AErrno) + ")");
    };
    if (fd < 0) {
        throw leesfout(errno);
    }
    struct TSluit {
        int Fd;
        bool Eigen;
        ~TSluit()
        {
            if (Eigen) {
                ::close(Fd);
            }
        }
    } const sluit{fd, !standardInput};
    std::string bytes;
    if (const off_t size = ::lseek(fd, 0, SEEK_END); size > 0 && ::lseek(fd, 0, SEEK_SET) == 0) {
        bytes.reserve(static_cast<std::size_t>(std::min<std::int64_t>(size, AMax)));
    }
    std::string piece(1 << 20, '\0');
    for (;;) {
        const ssize_t read = ::read(fd, piece.data(), piece.size());
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read < 0) {
            throw leesfout(errno);
        }
        if (read == 0) {
            break;
        }
        if (static_cast<std::int64_t>(bytes.size()) + read > AMax) {
            throw Exception(Noem(AWat, ANaam) + " is groter dan " + std::to_string(AMax >> 20) +
                            " MB; zo groot is geen Digipoort-bericht.");
        }
        bytes.append(piece.data(), static_cast<std::size_t>(read));
    }
    return bytes;
}

std::string LeesEnvelop(const std::string& ANaam)
{
    return platform::DecodeXmlText(LeesBytes(ANaam, MaxBerichtBytes, "De envelop"));
}

}  // namespace keurvink::cli
