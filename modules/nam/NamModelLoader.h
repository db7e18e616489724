#pragma once

#include "modules/nam/NamParserRegistry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace halvek::nam
{
// Reads .nam captures. Every function throws std::runtime_error with a readable reason: missing
// file, bad JSON, unsupported version or architecture, a config number out of range, a capture too
// large, weight count mismatch, mismatched rates.
class ModelLoader
{
public:
    // Limits no real capture comes near: the largest are a few megabytes, nest a capture or two
    // inside another, and were trained at 44.1 to 96 kHz.
    static constexpr std::uintmax_t maxFileBytes = 64 * 1024 * 1024;
    static constexpr int maxNesting = 8;
    static constexpr double minSampleRate = 8000.0;
    static constexpr double maxSampleRate = 768000.0;
    // What the buffers a capture's config describes may take before any block size is known (its
    // weights, their packed copies, the histories of its convolutions): the largest real captures
    // need a few megabytes.
    static constexpr std::uint64_t maxModelBytes = 64 * 1024 * 1024;
    // What one sample may cost: the largest captures in use (a standard WaveNet, an A2 at full
    // width, a 2 × 16 LSTM) take 14 000 to 40 000 multiply-adds, and a capture beyond a million
    // could not play in real time on any machine while its prewarm held the loader for seconds.
    static constexpr std::uint64_t maxMultiplyAddsPerSample = 1000 * 1000;

    static std::unique_ptr<Model> loadFile(const std::string& path, const LoadOptions& options);
    static std::unique_ptr<Model> loadText(std::string_view text, const LoadOptions& options);
    // Sized and prewarmed per options.
    static std::unique_ptr<Model> loadJson(const nlohmann::json& root, const LoadOptions& options);
    // A nested capture (condition_dsp, container submodel): built but neither sized nor prewarmed.
    static std::unique_ptr<Model> buildJson(const nlohmann::json& root, const LoadOptions& options);

    // "version" checked against 0.5.0 up to 0.7.x.
    static void checkVersion(const nlohmann::json& root);
    // 48000 when absent; a rate outside minSampleRate..maxSampleRate throws.
    static double sampleRateOf(const nlohmann::json& root);
    static std::vector<float> weightsOf(const nlohmann::json& root);

    // The readers registered under "WaveNet", "LSTM" and "SlimmableContainer".
    static std::unique_ptr<Model> readWaveNet(const nlohmann::json& root, const LoadOptions& options);
    static std::unique_ptr<Model> readLstm(const nlohmann::json& root, const LoadOptions& options);
    static std::unique_ptr<Model> readSlimmableContainer(const nlohmann::json& root, const LoadOptions& options);
};
} // namespace halvek::nam
