/*
 * Owns the loaded capture and turns a loading exception into a false result and a line on standard
 * error. load() registers the readers, drops the old capture and builds a new one from the
 * settings; the other calls forward to that model and fall back to a neutral result when there is
 * none.
 */
#include "modules/nam/NamEngine.h"

#include "modules/nam/NamModelLoader.h"

#include <cstdio>
#include <exception>

void registerNamParsers()
{
    static const bool registered = []
    {
        using halvek::nam::ModelLoader;
        auto& registry = halvek::nam::ParserRegistry::instance();
        registry.registerParser("WaveNet", &ModelLoader::readWaveNet);
        registry.registerParser("LSTM", &ModelLoader::readLstm);
        registry.registerParser("SlimmableContainer", &ModelLoader::readSlimmableContainer);
        return true;
    }();
    (void) registered;
}

NamEngine::NamEngine() = default;
// Defined here, with the loader's header included, because destroying the unique_ptr needs the
// complete Model type, which the class's own header only forward-declares.
NamEngine::~NamEngine() = default;

bool NamEngine::load(const std::string& path)
{
    return load(path, LoadSettings{});
}

bool NamEngine::load(const std::string& path, const LoadSettings& newSettings, const std::atomic<bool>* stop)
{
    registerNamParsers();
    // The old capture goes first, so the engine never holds two at once and a failed load cannot
    // leave the old one playing.
    model.reset();
    settings = newSettings;
    try
    {
        halvek::nam::LoadOptions options;
        options.fastMath = settings.fastMath;
        options.maxBlockSize = settings.maxBlockSize;
        options.prewarm = settings.prewarm;
        options.stop = stop;
        model = halvek::nam::ModelLoader::loadFile(path, options);
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "[NAM] load FAILED for '%s': %s\n", path.c_str(), e.what());
        std::fflush(stderr);
        model.reset();
    }
    catch (...)
    {
        std::fprintf(stderr, "[NAM] load FAILED for '%s': unknown error\n", path.c_str());
        std::fflush(stderr);
        model.reset();
    }
    return model != nullptr;
}

bool NamEngine::isLoaded() const
{
    return model != nullptr;
}

void NamEngine::setMaxBlockSize(int n)
{
    if (model != nullptr)
        model->setMaxBlockSize(n);
}

void NamEngine::process(const float* in, float* out, int n) noexcept
{
    if (model != nullptr)
        model->process(in, out, n);
}

bool NamEngine::resetAndPrewarm(const std::atomic<bool>* stop)
{
    return model != nullptr && model->resetAndPrewarm(stop) == halvek::nam::Model::Prewarm::settled;
}

double NamEngine::getSampleRate() const
{
    return model != nullptr ? model->getSampleRate() : 0.0;
}

float NamEngine::getRecommendedOutputDb() const
{
    // 0 dB is unity gain, so a missing capture asks for no level change.
    return model != nullptr ? model->getRecommendedOutputDb() : 0.0f;
}

bool NamEngine::hasRecommendedOutput() const
{
    return model != nullptr && model->hasRecommendedOutput();
}
