// The main of a fuzz target in a build without libFuzzer: the target's
// seeds first, then for the given seconds inputs made from them by random
// changes (bits flipped, bytes replaced, cut, repeated and spliced), and
// random bytes. A crash or a failed check of the target ends the run, as it
// would under libFuzzer; the fuzz preset runs the same targets guided by
// coverage and under the sanitizers.
//   fuzz_target SECONDS [SEED_FOLDER...]
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* AArgc, char*** AArgv);

namespace {

using TInput = std::vector<std::uint8_t>;

std::vector<TInput> ReadSeeds(int AArgc, char** AArgv)
{
    std::vector<TInput> seeds;
    for (int i = 2; i < AArgc; ++i) {
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(AArgv[i], error)) {
            if (entry.is_regular_file()) {
                std::ifstream file(entry.path(), std::ios::binary);
                seeds.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
            }
        }
    }
    return seeds;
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
    for (const TInput& seed : seeds) {
        LLVMFuzzerTestOneInput(seed.data(), seed.size());
    }
    std::mt19937 random(std::random_device{}());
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
        LLVMFuzzerTestOneInput(input.data(), input.size());
        ++runs;
    }
    std::cout << seeds.size() << " seeds and " << runs << " changed inputs, no failure\n";
    return 0;
}
