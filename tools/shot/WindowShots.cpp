// The whole editor window as the processor's createEditor makes it.

#include "ShotRegistry.h"
#include "core/SorvaneAudioProcessor.h"

namespace
{
const sorvane::shot::RegisterPanel window{"window", "the editor window", [](sorvane::shot::ShotContext& context) {
                                              return std::unique_ptr<juce::Component>(
                                                  context.processor().createEditor());
                                          }};
} // namespace
