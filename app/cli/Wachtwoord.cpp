#include "Wachtwoord.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "keurvink/CryptData.h"
#include "keurvink/Exception.h"
#include "keurvink/Streams.h"

namespace keurvink::cli {
namespace {

// The terminal's settings while echo is off, so that an interrupt can give
// the user a terminal that shows what is typed again.
int TheTerminal = -1;
struct termios TheSavedSettings {};
struct sigaction TheOldInterrupt {};
struct sigaction TheOldTerminate {};

void RestoreTerminal()
{
    if (TheTerminal >= 0) {
        ::tcsetattr(TheTerminal, TCSAFLUSH, &TheSavedSettings);
    }
}

void RestoreAndRaise(int ASignal)
{
    RestoreTerminal();
    ::sigaction(SIGINT, &TheOldInterrupt, nullptr);
    ::sigaction(SIGTERM, &TheOldTerminate, nullptr);
    ::raise(ASignal);
}

// Echo off for as long as the object lives.
class TZonderEcho {
public:
    explicit TZonderEcho(int ATerminal)
    {
        if (::tcgetattr(ATerminal, &TheSavedSettings) != 0) {
            throw Exception("Het wachtwoord kan niet worden gevraagd: de terminal is niet te gebruiken.");
        }
        struct sigaction handler {};
        handler.sa_handler = RestoreAndRaise;
        ::sigaction(SIGINT, &handler, &TheOldInterrupt);
        ::sigaction(SIGTERM, &handler, &TheOldTerminate);
        TheTerminal = ATerminal;
        struct termios quiet = TheSavedSettings;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(ATerminal, TCSAFLUSH, &quiet);
    }
    ~TZonderEcho()
    {
        RestoreTerminal();
        TheTerminal = -1;
        ::sigaction(SIGINT, &TheOldInterrupt, nullptr);
        ::sigaction(SIGTERM, &TheOldTerminate, nullptr);
    }
    TZonderEcho(const TZonderEcho&) = delete;
    TZonderEcho& operator=(const TZonderEcho&) = delete;
};

class TTerminal {
public:
    TTerminal() : FHandle(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
        if (FHandle < 0) {
            throw Exception(
                "Er is geen terminal om het wachtwoord op te vragen. Geef het wachtwoord met --wachtwoord-bestand BESTAND.");
        }
    }
    ~TTerminal() { ::close(FHandle); }
    TTerminal(const TTerminal&) = delete;
    TTerminal& operator=(const TTerminal&) = delete;

    TWachtwoord Vraag(const std::string& AVraag)
    {
        // Echo goes off before the question shows, so that nothing typed
        // after it is shown or thrown away when the setting changes.
        TZonderEcho zonderEcho(FHandle);
        Schrijf(AVraag + ": ");
        TWachtwoord answer;
        bool fits = true;
        char c = 0;
        ssize_t n = 0;
        while ((n = ::read(FHandle, &c, 1)) == 1 && c != '\n') {
            if (c != '\r') {
                fits = answer.VoegToe(c) && fits;
            }
        }
        c = 0;
        if (n < 0) {
            throw Exception("Het wachtwoord kan niet van de terminal worden gelezen.");
        }
        if (!fits) {
            throw Exception("Het wachtwoord is te lang.");
        }
        return answer;
    }

private:
    void Schrijf(const std::string& AText) const
    {
        for (std::size_t done = 0; done < AText.size();) {
            const ssize_t n = ::write(FHandle, AText.data() + done, AText.size() - done);
            if (n <= 0) {
                return;
            }
            done += static_cast<std::size_t>(n);
        }
    }

    int FHandle;
};

// The file, or standard input for "-", open for reading.
class TBron {
public:
    explicit TBron(const std::string& ABestand)
        : FHandle(ABestand == "-" ? STDIN_FILENO : ::open(ABestand.c_str(), O_RDONLY | O_CLOEXEC)),
          FEigen(ABestand != "-")
    {
        if (FHandle < 0) {
            throw Exception("Het wachtwoordbestand " + ABestand + " kan niet worden gelezen: " + std::strerror(errno) +
                            ".");
        }
    }
    ~TBron()
    {
        if (FEigen) {
            ::close(FHandle);
        }
    }
    TBron(const TBron&) = delete;
    TBron& operator=(const TBron&) = delete;
    int Handle() const noexcept { return FHandle; }

private:
    int FHandle;
    bool FEigen;
};

// Only the first line is read, one byte at a time, so that a pipe, process
// substitution or terminal works as well as a file, nothing after the line
// is taken from a shared standard input, and an endless source (/dev/zero)
// ends at the password's greatest length.
TWachtwoord UitBestand(const std::string& ABestand)
{
    const TBron bron(ABestand);
    TWachtwoord password;
    char c = 0;
    for (;;) {
        const ssize_t n = ::read(bron.Handle(), &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw Exception("Het wachtwoordbestand " + ABestand + " kan niet worden gelezen: " + std::strerror(errno) +
                            ".");
        }
        if (n == 0 || c == '\n' || c == '\r') {
            break;
        }
        if (!password.VoegToe(c)) {
            c = 0;
            throw Exception("Het wachtwoord in het wachtwoordbestand " + ABestand + " is langer dan " +
                            SizeText(TWachtwoord::MaxLengte) + "; alleen de eerste regel is het wachtwoord.");
        }
    }
    c = 0;
    return password;
}

}  // namespace

TWachtwoord LeesWachtwoord(const std::optional<std::string>& ABestand, const std::string& AVraag, bool ABevestig)
{
    if (ABestand) {
        return UitBestand(*ABestand);
    }
    TTerminal terminal;
    TWachtwoord first = terminal.Vraag(AVraag);
    if (ABevestig) {
        const TWachtwoord second = terminal.Vraag("Nogmaals ter controle");
        if (first.Tekst() != second.Tekst()) {
            throw Exception("De twee wachtwoorden zijn niet gelijk.");
        }
    }
    return first;
}

}  // namespace keurvink::cli
