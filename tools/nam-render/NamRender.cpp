// nam-render MODEL.nam IN.f32 OUT.f32 [--block N] [--exact]
// Raw little-endian float32 mono at the capture's own rate in and out. The capture is loaded,
// prewarmed, then run in blocks of N samples (64 by default) with fast math unless --exact.
#include "modules/nam/NamModelLoader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// Returns the exit code so that main can return the call directly: 2 means bad arguments, 1 a
// failure while loading, rendering or writing, 0 success.
int usage()
{
    std::fprintf(stderr, "usage: nam-render MODEL.nam IN.f32 OUT.f32 [--block N] [--exact]\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> positional;
    int block = 64;
    bool exact = false;
    for (int i = 1; i < argc; ++i)
    {
        // Options may stand before, between or after the three paths, and a repeated --block keeps
        // the last value. A --block with nothing after it falls through to the unknown-option
        // branch and prints the usage.
        const std::string arg = argv[i];
        if (arg == "--exact")
            exact = true;
        else if (arg == "--block" && i + 1 < argc)
        {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            // Rejects text without digits, trailing characters such as "64x", and values outside 1
            // to 1048576. A number too large for long is clamped by strtol and so fails the range
            // check too.
            if (end == argv[i] || *end != '\0' || n < 1 || n > 1 << 20)
                return usage();
            block = static_cast<int>(n);
        }
        else if (arg.rfind("--", 0) == 0)
            return usage();
        else
            positional.push_back(arg);
    }
    if (positional.size() != 3)
        return usage();

    try
    {
        halvek::nam::LoadOptions options;
        options.fastMath = !exact;
        // The render loop below never passes more samples than this in one call, so the two must
        // stay tied to the same value.
        options.maxBlockSize = block;
        std::unique_ptr<halvek::nam::Model> model;
        try
        {
            model = halvek::nam::ModelLoader::loadFile(positional[0], options);
        }
        catch (const std::exception& e)
        {
            // Rethrown with the path in front, so that the outer handler's message says which
            // capture failed.
            throw std::runtime_error(positional[0] + ": " + e.what());
        }

        std::ifstream in(positional[1], std::ios::binary);
        if (!in)
            throw std::runtime_error("cannot open " + positional[1]);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // An empty file passes this check: no block is run and an empty output file is written.
        if (bytes.size() % sizeof(float) != 0)
            throw std::runtime_error(positional[1] + " is not a whole number of float32 samples");
        std::vector<float> samples(bytes.size() / sizeof(float));
        // Copying the bytes avoids reading a char buffer through a float pointer. No byte swapping
        // is done, so the host must be little-endian as well.
        std::memcpy(samples.data(), bytes.data(), bytes.size());

        std::vector<float> out(samples.size());
        for (size_t pos = 0; pos < samples.size(); pos += static_cast<size_t>(block))
        {
            // The last block may be shorter: 150 samples with a block of 64 run as 64, 64 and 22.
            const auto n = std::min(static_cast<size_t>(block), samples.size() - pos);
            model->process(samples.data() + pos, out.data() + pos, static_cast<int>(n));
        }

        // Opened only after the whole render, so a failed load or read leaves an existing output
        // file as it was.
        std::ofstream dest(positional[2], std::ios::binary | std::ios::trunc);
        dest.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size() * sizeof(float)));
        // One check covers opening too, since a write on a stream that failed to open leaves it
        // failed.
        if (!dest)
            throw std::runtime_error("cannot write " + positional[2]);
        std::fprintf(stderr, "nam-render: %zu samples at %.0f Hz, recommended output %+.2f dB\n", out.size(),
                     model->getSampleRate(), model->getRecommendedOutputDb());
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "nam-render: %s\n", e.what());
        return 1;
    }
    return 0;
}
