/*
 * Asks ONNX Runtime for its function table once per process and keeps the outcome in an atomic
 * flag, with the runtime's version text beside it for the error message.
 */
#include "gearpack/OrtApi.h"

#include <onnxruntime_cxx_api.h>

#include <atomic>
#include <mutex>

namespace halvek::ort
{
namespace
{
std::once_flag initOnce;
std::atomic<bool> available { false };
juce::String runtimeVersion;
} // namespace

bool initialiseApi()
{
    std::call_once(initOnce, []
    {
        const OrtApiBase* base = OrtGetApiBase();
        const OrtApi* api = base != nullptr ? base->GetApi(requiredApiVersion) : nullptr;
        if (base != nullptr)
            runtimeVersion = base->GetVersionString();
        if (api != nullptr)
        {
            // The table is installed before the release store, so a thread that reads true also
            // sees the table.
            Ort::InitApi(api);
            available.store(true, std::memory_order_release);
        }
    });
    return isApiAvailable();
}

bool isApiAvailable()
{
    return available.load(std::memory_order_acquire);
}

void setApiAvailableForTesting(bool isAvailable)
{
    // Uses up the once-only step first, so a later initialiseApi() cannot overwrite the value
    // stored here.
    initialiseApi();
    available.store(isAvailable, std::memory_order_release);
}

juce::String unavailableApiMessage()
{
    return "ONNX Runtime " + (runtimeVersion.isNotEmpty() ? runtimeVersion : juce::String("(unknown version)"))
         + " does not provide API version " + juce::String(requiredApiVersion);
}
} // namespace halvek::ort
