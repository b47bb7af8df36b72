// Stand-in for libFuzzer where it is missing (g++): feeds the target the files named
// on the command line, then seeded random inputs built from the grammar's own
// characters. Usage: <target> [-runs=N] [-seed=S] [files...]

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Optional, as with libFuzzer: a target's one-time set-up.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

void run(const std::string& input) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize != nullptr) {
        LLVMFuzzerInitialize(&argc, &argv);
    }
    std::uint64_t runs = 100000;
    std::uint64_t seed = 1;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a.starts_with("-runs=")) {
            runs = std::stoull(std::string(a.substr(6)));
        } else if (a.starts_with("-seed=")) {
            seed = std::stoull(std::string(a.substr(6)));
        } else {
            std::ifstream file(argv[i], std::ios::binary);
            run(std::string(std::istreambuf_iterator<char>(file), {}));
        }
    }
    static constexpr std::string_view k_alphabet = "0123456789-,+\n ./devnmsdqa:kKMGTiBb\xff";
    std::mt19937_64 rng(seed);
    for (std::uint64_t n = 0; n < runs; ++n) {
        std::string input;
        std::size_t length = rng() % 64;
        for (std::size_t i = 0; i < length; ++i) {
            input.push_back(rng() % 8 == 0 ? static_cast<char>(rng() % 256) : k_alphabet[rng() % k_alphabet.size()]);
        }
        run(input);
    }
    std::printf("Done %llu runs (seed %llu)\n", static_cast<unsigned long long>(runs),
                static_cast<unsigned long long>(seed));
    return 0;
}
