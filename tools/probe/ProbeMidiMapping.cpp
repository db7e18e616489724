#include "PluginProbe.h"
#include "ProbeCommands.h"

#include <iostream>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/base/smartpointer.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstmidicontrollers.h>

// `midimap`: a host asking the plug-in's edit controller which parameter a MIDI controller on a
// channel drives (IMidiMapping), as hosts do to learn MIDI. Hosts also ask outside the table:
// Steinberg's validator asks for controller kCountCtrlNumber (130). JUCE's hosting keeps its edit
// controller to itself, so the probe makes one more of the bundle's controller class and connects it
// to the loaded instance's component, as a host connects the two; it asks that controller for each
// CHANNEL:CONTROLLER given and prints the id and the name the host lists for the answer, or `none`.
namespace probe_commands
{
namespace
{
using namespace Steinberg;

juce::File bundleBinary(const juce::File& bundle)
{
    const auto found =
        bundle.getChildFile("Contents/x86_64-linux").findChildFiles(juce::File::findFiles, false, "*.so");
    return found.isEmpty() ? juce::File() : found.getFirst();
}

Vst::IComponent* componentOf(juce::AudioPluginInstance& plugin)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        void visitVST3Client(const VST3Client& client) override { component = client.getIComponentPtr(); }
        Vst::IComponent* component = nullptr;
    } visitor;
    plugin.getExtensions(visitor);
    return visitor.component;
}

juce::String hostListedName(juce::AudioPluginInstance& plugin, Vst::ParamID id)
{
    for (auto* p : plugin.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(p))
            if (hosted->getParameterID() == juce::String(id))
                return p->getName(128);
    return "(not listed)";
}

// A controller of the bundle's class connected to the instance's component, undone in reverse.
class SecondController
{
public:
    ~SecondController()
    {
        if (connection != nullptr && peer != nullptr)
            connection->disconnect(peer);
        if (controller != nullptr)
            controller->terminate();
    }

    bool open(const juce::File& binary, Vst::IComponent& component, juce::String& error)
    {
        using GetFactory = IPluginFactory*(PLUGIN_API*) ();
        // The host has loaded this library already: opening it again finds the same one.
        if (!library.open(binary.getFullPathName()))
            return fail(error, "cannot open " + binary.getFullPathName());
        auto* getFactory = reinterpret_cast<GetFactory>(library.getFunction("GetPluginFactory"));
        if (getFactory == nullptr)
            return fail(error, "the plug-in exports no GetPluginFactory");
        factory = owned(getFactory());

        TUID controllerClass{};
        void* made = nullptr;
        if (factory == nullptr || component.getControllerClassId(controllerClass) != kResultOk ||
            factory->createInstance(controllerClass, Vst::IEditController_iid, &made) != kResultOk || made == nullptr)
            return fail(error, "the plug-in makes no edit controller");
        controller = owned(static_cast<Vst::IEditController*>(made));
        if (controller->initialize(nullptr) != kResultOk)
            return fail(error, "the edit controller does not initialise");

        void* own = nullptr;
        void* other = nullptr;
        if (controller->queryInterface(Vst::IConnectionPoint_iid, &own) != kResultOk ||
            component.queryInterface(Vst::IConnectionPoint_iid, &other) != kResultOk)
            return fail(error, "the plug-in's component and controller cannot be connected");
        connection = owned(static_cast<Vst::IConnectionPoint*>(own));
        peer = owned(static_cast<Vst::IConnectionPoint*>(other));
        if (connection->connect(peer) != kResultOk)
            return fail(error, "the edit controller refuses the component");

        void* mapping = nullptr;
        if (controller->queryInterface(Vst::IMidiMapping_iid, &mapping) != kResultOk || mapping == nullptr)
            return fail(error, "the edit controller has no MIDI mapping");
        midiMapping = owned(static_cast<Vst::IMidiMapping*>(mapping));
        return true;
    }

    Vst::IMidiMapping& getMidiMapping() { return *midiMapping; }

private:
    static bool fail(juce::String& error, const juce::String& message)
    {
        error = message;
        return false;
    }

    juce::DynamicLibrary library;
    IPtr<IPluginFactory> factory;
    IPtr<Vst::IEditController> controller;
    IPtr<Vst::IConnectionPoint> connection, peer;
    IPtr<Vst::IMidiMapping> midiMapping;
};
} // namespace

int midimap(const juce::StringArray& args)
{
    if (args.size() < 2)
    {
        std::cerr << "error: midimap needs BUNDLE CHANNEL:CONTROLLER ..." << std::endl;
        return 2;
    }
    for (int i = 1; i < args.size(); ++i)
        if (!args[i].containsChar(':'))
        {
            std::cerr << "error: midimap takes CHANNEL:CONTROLLER, not " << args[i] << std::endl;
            return 2;
        }

    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile(args[0]);
    juce::String error;
    auto probe = PluginProbe::load(bundle, 48000.0, 512, error);
    if (probe == nullptr)
    {
        std::cerr << "error: " << error << std::endl;
        return 1;
    }
    auto& plugin = probe->getInstance();
    auto* component = componentOf(plugin);

    int result = 0;
    {
        SecondController second;
        if (component == nullptr || !second.open(bundleBinary(bundle), *component, error))
        {
            std::cerr << "error: " << (component == nullptr ? juce::String("the plug-in has no component") : error)
                      << std::endl;
            result = 1;
        }
        else
        {
            for (int i = 1; i < args.size(); ++i)
            {
                const auto channel = (int16) args[i].upToFirstOccurrenceOf(":", false, false).getIntValue();
                const auto controllerNumber =
                    (Vst::CtrlNumber) args[i].fromFirstOccurrenceOf(":", false, false).getIntValue();
                Vst::ParamID id = 0;
                const bool mapped = second.getMidiMapping().getMidiControllerAssignment(0, channel, controllerNumber,
                                                                                        id) == kResultTrue;
                std::cout << args[i] << ": "
                          << (mapped ? juce::String(id) + " " + hostListedName(plugin, id) : juce::String("none"))
                          << "\n";
            }
        }
    }
    std::cout.flush();
    return result;
}
} // namespace probe_commands
