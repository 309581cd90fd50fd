// The main of a fuzz target in a build without libFuzzer: the target's
// seeds first, then for the given seconds inputs made from them by random
// changes (bits flipped, bytes replaced, cut, repeated and spliced), and
// random bytes. A crash or a failed check of the target ends the run, as it
// would under libFuzzer; the fuzz preset runs the same targets guided by
// coverage and under the sanitizers.
//   fuzz_target SECONDS [SEED_FOLDER_OR_FILE...]
// The run prints the seed of its random changes; KEURVINK_FUZZ_SEED=N
// repeats a run. An input that fails is saved first, as
// fuzz-failure-TARGET-SEED.bin in the current folder (or the folder
// KEURVINK_FUZZ_FAILURES names), and its name printed: the target run with
// that file as its seed and 0 seconds shows the failure again.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* AArgc, char*** AArgv);

namespace {

using TInput = std::vector<std::uint8_t>;

TInput ReadInput(const std::filesystem::path& AFile)
{
    std::ifstream file(AFile, std::ios::binary);
    return TInput(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<TInput> ReadSeeds(int AArgc, char** AArgv)
{
    std::vector<TInput> seeds;
    for (int i = 2; i < AArgc; ++i) {
        if (std::filesystem::is_regular_file(AArgv[i])) {
            seeds.push_back(ReadInput(AArgv[i]));
            continue;
        }
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(AArgv[i], error)) {
            if (entry.is_regular_file()) {
                seeds.push_back(ReadInput(entry.path()));
            }
        }
    }
    return seeds;
}

// The input under test and where it goes when the target fails on it; the
// handler may only use what is ready before the input runs.
const TInput* Current = nullptr;
std::string FailureFile;

extern "C" void SaveFailingInput(int ASignal)
{
    if (Current != nullptr) {
        const int file = ::open(FailureFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (file >= 0) {
            static_cast<void>(::write(file, Current->data(), Current->size()));
            ::close(file);
        }
        const char said[] = "\nThe failing input is saved as ";
        static_cast<void>(::write(STDERR_FILENO, said, sizeof said - 1));
        static_cast<void>(::write(STDERR_FILENO, FailureFile.data(), FailureFile.size()));
        static_cast<void>(::write(STDERR_FILENO, "\n", 1));
    }
    std::signal(ASignal, SIG_DFL);
    std::raise(ASignal);
}

void Run(const TInput& AInput)
{
    Current = &AInput;
    LLVMFuzzerTestOneInput(AInput.data(), AInput.size());
    Current = nullptr;
}

TInput Mutated(const std::vector<TInput>& ASeeds, std::mt19937& ARandom)
{
    TInput input = ASeeds.empty() ? TInput() : ASeeds[ARandom() % ASeeds.size()];
    const int changes = 1 + static_cast<int>(ARandom() % 8);
    for (int i = 0; i < changes; ++i) {
        const std::size_t at = input.empty() ? 0 : ARandom() % input.size();
        switch (ARandom() % 6) {
        case 0:
            if (!input.empty()) {
                input[at] ^= static_cast<std::uint8_t>(1u << (ARandom() % 8));
            }
            break;
        case 1:
            if (!input.empty()) {
                input[at] = static_cast<std::uint8_t>(ARandom());
            }
            break;
        case 2:
            input.resize(at);
            break;
        case 3:
            input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(ARandom()));
            break;
        case 4: {
            // A piece of the input repeated.
            const std::size_t length = input.empty() ? 0 : 1 + ARandom() % std::min<std::size_t>(64, input.size() - at);
            const TInput piece(input.begin() + static_cast<std::ptrdiff_t>(at),
                               input.begin() + static_cast<std::ptrdiff_t>(at + length));
            input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), piece.begin(), piece.end());
            break;
        }
        default:
            if (!ASeeds.empty()) {
                // The tail of another seed spliced in.
                const TInput& other = ASeeds[ARandom() % ASeeds.size()];
                const std::size_t from = other.empty() ? 0 : ARandom() % other.size();
                input.resize(at);
                input.insert(input.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
            }
            break;
        }
    }
    return input;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "Usage: " << argv[0] << " SECONDS [SEED_FOLDER...]\n";
        return 2;
    }
    if (LLVMFuzzerInitialize != nullptr) {
        LLVMFuzzerInitialize(&argc, &argv);
    }
    const auto seconds = std::chrono::seconds(std::atoi(argv[1]));
    const std::vector<TInput> seeds = ReadSeeds(argc, argv);
    const char* given = std::getenv("KEURVINK_FUZZ_SEED");
    const unsigned long seed = given != nullptr ? std::strtoul(given, nullptr, 10) : std::random_device{}();
    const char* failures = std::getenv("KEURVINK_FUZZ_FAILURES");
    FailureFile = (std::filesystem::path(failures != nullptr ? failures : ".") /
                   ("fuzz-failure-" + std::filesystem::path(argv[0]).filename().string() + "-" +
                    std::to_string(seed) + ".bin"))
                      .string();
    std::cout << "seed " << seed << " (KEURVINK_FUZZ_SEED=" << seed << " repeats this run)" << std::endl;
    for (const int signal : {SIGABRT, SIGILL, SIGSEGV, SIGBUS, SIGFPE, SIGTRAP}) {
        std::signal(signal, SaveFailingInput);
    }
    for (const TInput& input : seeds) {
        Run(input);
    }
    std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
    const auto end = std::chrono::steady_clock::now() + seconds;
    long runs = 0;
    while (std::chrono::steady_clock::now() < end) {
        TInput input;
        if (seeds.empty() || random() % 8 == 0) {
            input.resize(random() % 512);
            for (auto& byte : input) {
                byte = static_cast<std::uint8_t>(random());
            }
        } else {
            input = Mutated(seeds, random);
        }
        Run(input);
        ++runs;
    }
    std::cout << seeds.size() << " seeds and " << runs << " changed inputs, no failure\n";
    return 0;
}
