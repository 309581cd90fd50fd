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
    // Read straight into the text, with room for what a signature adds, so
    // that a large envelope is neither copied on the way in nor when it is
    // signed in place.
    constexpr std::size_t Ruimte = 64 << 10;
    constexpr std::size_t Stuk = 1 << 20;
    std::string bytes;
    if (const off_t size = ::lseek(fd, 0, SEEK_END); size > 0 && ::lseek(fd, 0, SEEK_SET) == 0) {
        bytes.reserve(static_cast<std::size_t>(std::min<std::int64_t>(size, AMax)) + Ruimte);
    }
    for (;;) {
        const std::size_t filled = bytes.size();
        const std::size_t vrij = bytes.capacity() - filled;
        bytes.resize(filled + (vrij >= Ruimte ? vrij : Stuk));
        const ssize_t read = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        bytes.resize(filled + static_cast<std::size_t>(std::max<ssize_t>(read, 0)));
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read < 0) {
            throw leesfout(errno);
        }
        if (read == 0) {
            break;
        }
        if (static_cast<std::int64_t>(bytes.size()) > AMax) {
            throw Exception(Noem(AWat, ANaam) + " is groter dan " + std::to_string(AMax >> 20) +
                            " MB; zo groot is geen Digipoort-bericht.");
        }
    }
    return bytes;
}

std::string LeesEnvelop(const std::string& ANaam)
{
    return platform::DecodeXmlText(LeesBytes(ANaam, MaxBerichtBytes, "De envelop"));
}

std::shared_ptr<const TTextSource> EnvelopInBestand(const std::string& ANaam)
{
    if (ANaam == "-") {
        return nullptr;
    }
    // What cannot be opened or read here, LeesEnvelop says why in Dutch.
    try {
        std::unique_ptr<TFileTextSource> file = TFileTextSource::OpenRegular(ANaam);
        // Written to itself ("> envelop.xml" opened it empty, ">>" appends
        // to it): read whole first, as before any output.
        if (file == nullptr || file->Size() > static_cast<std::uint64_t>(MaxBerichtBytes) ||
            file->IsOpenAs(STDOUT_FILENO)) {
            return nullptr;
        }
        std::string start;
        if (!platform::IsDecodedAsWritten(file->Read(0, 4096, start))) {
            return nullptr;
        }
        return file;
    } catch (const EStreamError&) {
        return nullptr;
    }
}

}  // namespace keurvink::cli
