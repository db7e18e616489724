// The overlays opened from the settings button, each over a stand-in window at the design size.
//   settings    [--scroll Y] [--help] [--capture ROW]
//   midi        [--scroll Y] [--learn]
//   skineditor  [--target chain|controls|gear] [--factory]
//   about       [--format vst3|standalone]
// The MIDI setup and the skin editor draw from scratch stores of their own, so a prepared data
// root is never changed by a picture.

#include "KitSheet.h"
#include "ShotRegistry.h"
#include "core/SorvaneAudioProcessor.h"
#include "storage/AppSettings.h"
#include "storage/KeyBindings.h"
#include "storage/MidiBindings.h"
#include "storage/SkinManager.h"
#include "ui/panels/AboutPanel.h"
#include "ui/panels/ConfigPanel.h"
#include "ui/panels/MidiSettingsOverlay.h"
#include "ui/panels/SkinEditorOverlay.h"

namespace
{
using sorvane::shot::ShotContext;

// A temporary folder the scene owns and removes.
struct ScratchFolder
{
    // The folder member is initialised before this body runs, so the path is already chosen when
    // the directory is created.
    ScratchFolder() { folder.createDirectory(); }
    ~ScratchFolder() { folder.deleteRecursively(); }
    // An unused name is picked for each instance, so the recursive delete in the destructor
    // removes only what this scene put there.
    const juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                  .getNonexistentChildFile("sorvane-shot-panel", {}, false);
};

// The overlay covers a window stand-in of 1066 x 600, as the editor places it.
class OverlayScene : public sorvane::shot::KitBackdrop
{
public:
    OverlayScene() : KitBackdrop(juce::Colour(0xff14161a), "Sorvane") { setSize(1066, 600); }

    // Takes no ownership: the derived scenes keep the overlay as a member. The base constructor
    // has already set the size, so the local bounds are the full 1066 x 600 here.
    void show(juce::Component& overlay)
    {
        addAndMakeVisible(overlay);
        overlay.setBounds(getLocalBounds());
    }
};

class SettingsScene : public OverlayScene
{
public:
    explicit SettingsScene(ShotContext& context)
    {
        auto& p = context.processor();
        // The raw value is the parameter's plain value held as a float, hence the cast to a whole
        // mode number.
        panel.setLoadMode((int) p.apvts.getRawParameterValue("loadMode")->load());
        panel.setUiScaleIndex(0);
        show(panel);
        // Rows 0 to 6 can be captured. The default of -1 fails the test and leaves every row idle,
        // while text that is not a number reads as 0 and so captures the first row.
        if (const int row = context.option("--capture", "-1").getIntValue(); row >= 0 && row < 7)
            panel.getContent().startKeyCapture(row);
        // A viewport clamps its position to what its current size allows, so this has to follow
        // show(), which gives the panel its bounds.
        panel.getViewport().setViewPosition(0, context.option("--scroll", "0").getIntValue());
        if (context.hasFlag("--help"))
            panel.showHelpPopover();
    }

    halvek::ConfigPanel panel;
};

class MidiScene : public OverlayScene
{
public:
    explicit MidiScene(ShotContext& context)
    {
        // The bindings are filled in before the overlay is built on them, and refresh() runs after
        // the last change.
        bindings.setBinding(MidiBindings::PresetNext, MidiTrigger::parse("cc:80@1"));
        bindings.setBinding(MidiBindings::PresetPrev, MidiTrigger::parse("cc:81@1"));
        bindings.setBinding(MidiBindings::Tuner, MidiTrigger::parse("note:60@omni"));
        bindings.setBinding(MidiBindings::Slot1, MidiTrigger::parse("pc:5"));
        bindings.setPcOffset(1);
        overlay = std::make_unique<halvek::MidiSettingsOverlay>(bindings);
        show(*overlay);
        overlay->refresh();
        // Fixed text, not a received message. It is worded to agree with the first binding above,
        // controller 80 on channel 1 for the next preset, so change the two together.
        overlay->setLastMessageText("CC 80 v127 ch1  ->Next preset");
        // The row is found by its action and not by its position, so reordering the rows does no
        // harm. Calling onClick directly runs the handler at once, where triggerClick() would wait
        // for the message loop.
        if (context.hasFlag("--learn"))
            for (auto& row : overlay->getContent().commandRows)
                if (row->actionId == MidiBindings::PresetNext)
                    row->learnButton.onClick();
        overlay->getViewport().setViewPosition(0, context.option("--scroll", "0").getIntValue());
    }

    // The declaration order matters: each member below uses one above it. Destruction runs the
    // other way, so the overlay, the bindings and the store are gone before the folder is deleted.
    ScratchFolder scratch;
    AppSettings store{scratch.folder.getChildFile("config")};
    MidiBindings bindings{store};
    std::unique_ptr<halvek::MidiSettingsOverlay> overlay;
};

class SkinEditorScene : public OverlayScene
{
public:
    explicit SkinEditorScene(ShotContext& context)
    {
        const auto picture = scratch.folder.getChildFile("stage.png");
        writePicture(picture, 640, 360);
        // The skin manager was constructed before this body and its factory folder is filled only
        // now. The reloadSkins() call further down re-reads the list after that.
        const auto factory = scratch.folder.getChildFile("factory").getChildFile("Sample Skin");
        factory.createDirectory();
        factory.getChildFile("skin.json").replaceWithText("{}");

        // With --factory the sample skin is made active and left unedited. Otherwise a user skin
        // is created first, because the calls after it name no skin and work on the active one.
        if (context.hasFlag("--factory"))
            skins.setActiveSkin("Sample Skin");
        else
        {
            skins.createSkin("Stage Skin");
            skins.importImageForTarget("chain", picture);
            skins.setTransformForTarget("chain", {0.55f, 0.5f, 0.8f});
            skins.setPanelAlpha(0.6f);
            skins.setGlassAmount(0.35f);
        }

        overlay = std::make_unique<halvek::SkinEditorOverlay>(skins);
        // The first id must stay the one that the gear branch below imports its picture for.
        overlay->setGearTargets({{"builtin.delay", "Delay", 5}, {"builtin.reverb.hall", "Hall Reverb", 4}});
        overlay->reloadSkins();
        // The live edits of the active skin stay: reloadSkins re-reads only the list.
        const auto target = context.option("--target", "chain");
        // The numbers are results of the target menu, passed in as if the entry had been chosen.
        // The chain target, or an unknown word, needs no call and keeps the overlay's initial
        // target.
        if (target == "controls")
            overlay->handleTargetMenuResult(2);
        else if (target == "gear")
        {
            skins.importImageForTarget("builtin.delay", picture);
            overlay->handleTargetMenuResult(3);
        }
        // Run after the last change to the manager, so that the gear image imported just above is
        // taken into account too.
        overlay->refreshFromManager();
        show(*overlay);
    }

    // Draws a gradient with eight pale circles and saves it as PNG. At 640 x 360 the circles start
    // at x = 0, 80, up to 560, and their tops cycle through y = 120, 150 and 180.
    static void writePicture(const juce::File& file, int w, int h)
    {
        juce::Image image(juce::Image::RGB, w, h, true);
        juce::Graphics g(image);
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xff3a2a5a), 0.0f, 0.0f, juce::Colour(0xffc0703a),
                                               (float) w, (float) h, false));
        g.fillAll();
        g.setColour(juce::Colours::white.withAlpha(0.25f));
        for (int i = 0; i < 8; ++i)
            g.fillEllipse((float) (i * w / 8), (float) (h / 3 + (i % 3) * 30), 60.0f, 60.0f);
        // A FileOutputStream adds to the end of an existing file, so the path must be new, as it
        // is in a fresh scratch folder. The stream is flushed when it goes out of scope, which is
        // why the picture is imported only after this function returns.
        juce::FileOutputStream out(file);
        juce::PNGImageFormat().writeImageToStream(image, out);
    }

    // Same rule as in MidiScene: the store and the manager take their paths from this member, so
    // it must come first and be destroyed last.
    ScratchFolder scratch;
    AppSettings store{scratch.folder.getChildFile("config")};
    halvek::SkinManager skins{scratch.folder.getChildFile("skins"), scratch.folder.getChildFile("factory"), store};
    std::unique_ptr<halvek::SkinEditorOverlay> overlay;
};

class AboutScene : public OverlayScene
{
public:
    // The panel receives the format in its constructor, so it is chosen in the initialiser list.
    // Any value other than "standalone" gives the VST3 card.
    explicit AboutScene(ShotContext& context)
        : panel(context.option("--format", "vst3") == "standalone" ? juce::AudioProcessor::wrapperType_Standalone
                                                                   : juce::AudioProcessor::wrapperType_VST3)
    {
        show(panel);
    }

    halvek::AboutPanel panel;
};

// The lambda builds the scene only when it is called. The options in the description are typed by
// hand and have to follow what the scene's constructor reads.
const sorvane::shot::RegisterPanel settings{"settings",
                                            "the settings panel over the window (--scroll Y, --help, "
                                            "--capture ROW)",
                                            [](ShotContext& c) { return std::make_unique<SettingsScene>(c); }};
const sorvane::shot::RegisterPanel midi{"midi", "the MIDI switcher setup with a few bindings (--scroll Y, --learn)",
                                        [](ShotContext& c) { return std::make_unique<MidiScene>(c); }};
const sorvane::shot::RegisterPanel skineditor{
    "skineditor", "the skin editor on a user skin with an image (--target chain|controls|gear, --factory)",
    [](ShotContext& c) { return std::make_unique<SkinEditorScene>(c); }};
const sorvane::shot::RegisterPanel about{"about", "the About card (--format vst3|standalone)",
                                         [](ShotContext& c) { return std::make_unique<AboutScene>(c); }};
} // namespace
