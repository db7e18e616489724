#pragma once

#include "core/BackgroundLoader.h"
#include "core/EngineStages.h"
#include "core/EqBankStore.h"
#include "core/HostLink.h"
#include "core/HostWriteLog.h"
#include "core/LevelGlide.h"
#include "core/LinkedTimer.h"
#include "core/MessageThreadHold.h"
#include "core/MidiActionHandler.h"
#include "core/MidiActionQueue.h"
#include "core/ModulePreparation.h"
#include "core/PendingGearWork.h"
#include "core/PitchDetector.h"
#include "core/SlotChain.h"
#include "core/SlotParameterMapper.h"
#include "core/TunerUsers.h"
#include "gearpack/ZolxFile.h"
#include "modules/EffectModule.h"
#include "storage/PresetManager.h"
#include "storage/StandaloneMidiManager.h"

#include <juce_audio_processors/juce_audio_processors.h>
// After JUCE: the patched VST3 wrapper's interface for the host's automation points.
#include <juce_VST3ParameterPoints.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace halvek
{
enum class QualityMode : int
{
    Lite = 0,
    Pro = 1
};
}

// The object the host creates for every plug-in instance. Members are declared in the order their
// construction must run; destruction runs the other way (the chain before the module cache, so a
// slot never points at a deleted module).
class SorvaneAudioProcessor : public juce::AudioProcessor,
                              public juce::AudioProcessorValueTreeState::Listener,
                              public juce::VST3ParameterPointsReceiver,
                              private TimedGearChanges
{
public:
    enum class LoadMode : int
    {
        Bank = 0,
        Song = 1,
        Preset = 2,
        All = 3
    };

    enum class PauseState : int
    {
        Running = 0,
        FadingOut = 1,
        Paused = 2,
        FadingIn = 3
    };

    SorvaneAudioProcessor();
    ~SorvaneAudioProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    void parameterChanged(const juce::String& parameterID, float newValue) override;

    // Audio thread, before the block they belong to: the host's automation points of one parameter,
    // at sample offsets of the coming block (values normalised). The input and output gains follow
    // them sample for sample, and a slot's gear controls take each value at its place in the stream;
    // other parameters return false and take the block's last value as before.
    bool takeParameterPoints(juce::AudioProcessorParameter& parameter, const int* offsets, const float* values,
                             int numPoints) noexcept override;

    //==============================================================================
    void applyEqParameter(const juce::String& id, float value);
    void pushAllEqStores();
    // Binds an EQ module's effect to slot's store (0..7; any other index unbinds it); other modules
    // and null are ignored. Job or message thread, before the module runs in the slot.
    void bindEqStore(int slot, EffectModule* module);

    void runBackgroundInit();

    //==============================================================================
    // Parameter listener and module swaps.

    // Any thread; off the message thread it only records the mode for the message thread.
    void setQualityMode(int mode);
    // Message thread.
    void setLoadMode(int mode);
    // Any thread but the audio thread (the listener records the audio thread's changes instead).
    void onSlotModuleChanged(int slot, int moduleIndex, bool keepParameterValues);
    // Message thread: the editor's gear choice. False when nothing was set: a slot outside 0..7, or
    // an index the slot parameter cannot hold (above 127), which is refused with an error text.
    bool setSlotModuleIndex(int slot, int moduleIndex);
    static std::unique_ptr<EffectModule> createModuleForId(const juce::String& id);
    // Shared so that a gear package's manifest stays whole while a rescan replaces it.
    static std::shared_ptr<const halvek::ZolxFile> manifestForId(const juce::String& id);
    bool isModuleFree(EffectModule* module) const;
    bool isOnLoaderThread() const noexcept { return runningJobOwner == this; }
    // Why the gear of a slot could not be loaded; empty when it loaded or the slot is empty.
    juce::String getSlotLoadError(int slot) const;
    // Message thread (the automation timer; tests call it directly).
    void handleAutomatedChanges();
    // Any thread: records a host's change for handleAutomatedChanges.
    void noteAutomatedFlag(std::atomic<bool>& flag) noexcept;
    void noteAutomatedValue(std::atomic<int>& value, int v) noexcept;
    // Whether the calling thread is the message thread, without a lock: JUCE's own answer takes the
    // message manager's mutex, and the parameter listener asks on the host's audio thread too. The
    // answer compares with the message thread as last seen from code that runs on it (the
    // construction and the automation timer, which also follows a host that moves it); until then
    // it asks JUCE.
    bool onMessageThread() const noexcept;
    void noteMessageThread() noexcept;
    std::atomic<juce::Thread::ThreadID> messageThreadSeen { nullptr };

    //==============================================================================
    // Background initialisation, load modes, bank and song changes.
    void onBankChanged(unsigned bankId);
    void onSongChanged(unsigned songId, unsigned presetId);
    void preloadBankModules(unsigned bankId);
    void preloadSongModules(unsigned bankId, unsigned songId);
    void preloadAllModules();
    void cachePreparedModules(std::vector<std::pair<juce::String, std::unique_ptr<EffectModule>>>& pending);
    // Caches ahead what the load mode asks for; false in Preset mode, which caches nothing ahead.
    bool preloadForLoadMode();
    void remapSlot(int slot, const halvek::ZolxFile* manifest, bool resetToDefaults, bool pushToModule);
    void applySlotModules(const std::array<int, 8>& indices, bool keepParameterValues);
    void finishModuleLoad();

    //==============================================================================
    // Host state and A/B compare.
    void toggleAbCompare();

    //==============================================================================
    // Gain matching.
    void applyGainMatch();
    void scheduleGainMatchWarm();
    void kickGainMatch();
    // The gear of the active slots still to be measured at the rate: each id once, in slot order,
    // built-ins (but the cabinet blend) and stored keys left out.
    juce::StringArray gainMatchIdsToMeasure(double rate) const;
    void reprepareCachedModules();

    //==============================================================================
    // Background jobs and the pause handshake.

    // Queues a structural job on `loader`: the engine is marked not ready at once, and `work` runs on
    // the loader thread holding `chainMutex` and `moduleSwapMutex`; `done` runs on the message thread.
    void enqueueBackground(std::function<void()> work, std::function<void()> done, const juce::String& name);
    // Tells the editor, on the message thread, that blocks of `block` samples are rebuffered to the
    // engine's block at the cost of `latency` samples.
    void postRebufferingNotice(int block, int latency, double sampleRate);

    // Runs `fn` later on the message thread unless this processor has been destroyed by then.
    void safeCallAsync(std::function<void()> fn);

    // Editor callbacks, posted through safeCallAsync from any thread. The callback member is read when
    // the message runs, so an editor that has gone (and emptied it) is never called.
    void postSlotModuleLoaded(int slot);
    void postAbReset();

    // Message thread only; calls from other threads do nothing. Callers always pair them.
    void beginAudioPause();
    void endAudioPause();
    // As beginAudioPause, without waiting for the fade: for callers that come back for the work once
    // isAudioPaused() says the audio has faded out.
    void startAudioPause();
    bool isAudioPaused() const noexcept { return pauseState.load() == (int) PauseState::Paused; }
    // Audio thread: the last step of every processBlock.
    void runPauseFade(juce::AudioBuffer<float>& buffer) noexcept;
    // The host's rendering thread of an offline render: waits until the gear the project asks for
    // by now is loaded (and gain-matched). Does not wait on the message thread, whose work it is.
    void waitForGearOffline();
    // Message thread, as loader.onIdle.
    void handleLoaderIdle();

    //==============================================================================
    // Engine rate, block and latency policy.

    struct EngineRateConfig
    {
        double engineSampleRate;
        int modelBlock;
        bool resampling;
        bool supported;
    };
    // The rate table: 44.1 kHz -> 48 kHz and 88.2 kHz -> 96 kHz resampled, 48 and 96 kHz native,
    // anything else refused. A rate matches when it lies within 1 Hz of the nominal one. A refused
    // rate plays silence and keeps the gear prepared at 48 kHz: gear made for the engine's rates
    // would otherwise be set up where its filters pass Nyquist or its delay lines grow without end.
    static EngineRateConfig engineConfigForRate(double hostRate, int quality) noexcept;

    // Applies the policy to hostSampleRate, hostMaxBlock and qualityMode, configures the stage in use
    // and returns the latency in host samples. Call with chainMutex held.
    int computeEngineConfig();
    int preparationBlockSize() const noexcept;
    void startParamModelThread(int periodMs, std::function<void()> step);
    void stopParamModelThread();
    void updateParamModels();
    // Queues the clearing of gear that a slot silenced for out-of-range output on `loader`: a
    // capture's or a model's clearing settles it again from silence, which may take seconds, and
    // there it runs under the warm-up flag that a closing plug-in raises, not on the parameter-model
    // thread, whose pass nothing can cut short.
    void queueSilencedGearReset();
    // Message thread: tells the host a latency the audio thread's stages raised (a rebuffer that
    // engaged its FIFO path mid-stream). Run by `latencyWatch`.
    void publishStageLatency();

    //==============================================================================
    // Audio path, metronome and tempo.

    // Runs the slot chain through the configured rate stage (rebuffer or resampler) on samples
    // startSample .. startSample + numSamples - 1; a latency the stage raised goes to stageLatencyReport.
    void renderChain(juce::AudioBuffer<float>& buffer, int numChannels, int startSample, int numSamples);
    // Audio thread: the configured rate stage starts afresh at stream position `origin`, and the
    // samples it delays the chain by.
    void resetRateStage(juce::int64 origin) noexcept;
    int rateStageLatency() const noexcept;
    // The rendered-block steps of processBlock, with chainMutex held.
    void renderBlock(juce::AudioBuffer<float>& buffer);
    // Audio thread: the gains hold their targets from stream position `position` on (a block the
    // chain did not play).
    void jumpLevels(juce::int64 position) noexcept;
    void renderMetronome(juce::AudioBuffer<float>& buffer) noexcept;
    // Fades out what is left of the chain's output once silent input has outlasted its tail, and
    // counts the silent input samples in a row (the block's first `leadingSilent` and last
    // `trailingSilent` are digital silence).
    void endTailOnSilence(float* const* channels, int numChannels, int numSamples, int leadingSilent,
                          int trailingSilent, double chainTail) noexcept;
    // Host samples of silent input after which the chain holds nothing more: its tail, the rate
    // stage's delay and the closing fade.
    juce::int64 silenceBeforeIdle(double chainTail) const noexcept;
    void setManualBpm(double bpm);
    void setMetronomeEnabled(bool on);
    void setMetronomeTimeSignature(int beatsPerBar, int beatUnit);

    //==============================================================================
    // Callbacks set by the editor; invoked on the message thread only.
    std::function<void()> onAbReset;
    std::function<void(int slot)> onSlotModuleLoaded;
    std::function<void(double hostSampleRate)> onUnsupportedSampleRate;
    std::function<void(int hostBlockSize, int latencySamples, double latencyMs)> onRebufferingActive;
    std::function<void(double hostSampleRate, double engineSampleRate)> onResamplingActive;

    std::map<juce::String, std::vector<std::unique_ptr<EffectModule>>> moduleCache;
    std::set<EffectModule*> modulesInUse;

    // A host may save or restore the state on a thread of its own, where the parameter tree's flush
    // records changed values in the undo history while the message thread closes a transaction,
    // undoes, redoes or clears it. Every use of the history, and every copy or replacement of the tree
    // off the message thread, holds undoLock; within it APVTS takes its own lock, never the reverse.
    juce::UndoManager undoManager { 30000, 30 };
    juce::CriticalSection undoLock;
    // Held while the tree is built (the constructor lets go first thing): see MessageThreadHold.
    MessageThreadHold treeBuilding { 2000 };
    juce::AudioProcessorValueTreeState apvts;
    std::array<EqBankStore, 8> eqStores;
    // What the host wrote, for the loads that must not overwrite it (built over the layout above).
    HostWriteLog hostWrites;

    // Message thread only, as the editor's undo and redo keys.
    void beginUndoTransaction();
    void undo();
    void redo();
    void clearUndoHistory();

    // Whether the processor may still call into the host's objects and still lives: every timer,
    // posted call and loader completion of the processor runs through it, and so does every call it
    // makes into the host of its own accord. Made before anything that posts or ticks.
    const std::shared_ptr<HostLink> hostLink = std::make_shared<HostLink>();
    // Work for the message thread wrapped to run through hostLink.
    std::function<void()> linked(std::function<void()> work) const;
    // The parameter tree flushes its values into itself on a JUCE timer of its own, which its
    // destructor stops without waiting for a flush in flight on the message thread: a host deleting
    // the instance on its own thread would free the tree under that flush. Stops the timer and
    // returns once no flush runs any more.
    void stopTreeFlushes();

    // Closes the undo transaction every 500 ms (message thread).
    std::unique_ptr<LinkedTimer> undoTicker;

    std::array<juce::ValueTree, 2> abSnapshots;
    int abSide = 0;
    bool applyingAbSide = false;

    SlotChain slotChain;
    EngineRebuffer rebuffer;
    EngineResampler resampler;
    OfflineRenderWorker offlineWorker;
    // The chain's input and output gains as the audio thread applies them, at the host's rate around
    // the rate stage (the targets are slotChain.inputGain and outputGain).
    LevelGlide inputGlide, outputGlide;

    // Where the host's automation lands. The stream position counts host samples since preparation
    // (audio thread; read under chainMutex by configuration). A timed change of a slot's control
    // waits in a ring until the rate stage's chain call that starts at or after its place.
    struct TimedChange
    {
        juce::int64 position;
        const juce::String* parameterId; // the parameter's own id, alive as long as the processor
        float value;                     // plain, as the parameter listener gets it
    };
    static constexpr int timedChangeCapacity = 1024;
    void applyDueChanges(std::int64_t stagePosition) noexcept override;
    void applyTimedChange(const TimedChange& change) noexcept;
    void applyOldestTimedChange() noexcept;
    void applyAllTimedChanges() noexcept;
    // The rate stage's position at which a change at stream position `position` is due.
    juce::int64 stagePositionOf(juce::int64 position) const noexcept;
    std::atomic<juce::int64> streamPosition { 0 };
    juce::int64 blockStart = 0;
    juce::int64 stageOrigin = 0;
    std::array<TimedChange, timedChangeCapacity> timedChanges {};
    int timedHead = 0, timedCount = 0;
    bool inputPointsTaken = false, outputPointsTaken = false;
    // The parameter whose points were just taken: the wrapper's own setting of its last value that
    // follows must not reach the gear ahead of its place.
    // Any thread reads them (the listener), so only the taking thread's own setting is held back.
    std::atomic<const juce::String*> pointsTakenId { nullptr };
    std::atomic<juce::Thread::ThreadID> pointsTakenBy { nullptr };
    // Written with chainMutex held (computeEngineConfig), read by the audio thread under it.
    std::atomic<bool> rateSupported { false };
    std::atomic<bool> resamplingActive { false };

    SlotParameterMapper slotParamMapper;
    PresetManager presetManager;

    std::atomic<bool> paramModelThreadRun { false };
    std::thread paramModelThread;
    std::mutex paramModelWakeMutex; // lets a stop request cut the thread's sleep short
    std::condition_variable paramModelWake;

    BackgroundLoader loader;
    BackgroundLoader gainMatchLoader;

    // The engine configuration. prepareToPlay writes it on whatever thread the host calls from (and
    // the loader's jobs rewrite it, holding chainMutex); the message thread's gain matching, the
    // loader's jobs and the audio thread read it, so every value is published as an atomic.
    std::atomic<double> hostSampleRate { 0.0 };
    std::atomic<int> hostMaxBlock { 512 };
    std::atomic<int> modelBlock { 256 };
    std::atomic<double> engineSampleRate { 96000.0 };
    // The bus layout as prepareToPlay found it: a host changes the layout on its own thread while
    // the plug-in is not prepared, so jobs and the audio thread never ask the processor for it.
    std::atomic<int> preparedInputChannels { 1 };
    std::atomic<int> preparedOutputChannels { 2 };
    // Written by the loader's jobs, read by prepareToPlay on the host's thread.
    std::atomic<int> lastPreparedBlockSize { 0 };
    // Held by every structural job for its whole run; the audio thread and prepareToPlay only try it.
    std::mutex chainMutex;
    // Held by every structural job alongside chainMutex (taken after it). The parameter-model thread
    // try-locks it and skips a pass when a job is replacing modules; it never touches chainMutex, so
    // the audio thread is never locked out by a parameter-model pass.
    std::mutex moduleSwapMutex;
    // Raised by the parameter-model thread when it queues the clearing of silenced gear, lowered by
    // that job when it starts: one such job at a time.
    std::atomic<bool> silencedResetQueued { false };
    std::atomic<bool> gainMatchPending { false };

    // Written by the audio thread, read by the editor's meters.
    std::atomic<float> inputLevel { 0.0f };
    std::atomic<float> outputLevel { 0.0f };
    std::atomic<juce::uint32> lastBlockTime { 0 };

    // Written by the message thread (plain stores) and the audio thread (compare-and-swap only).
    std::atomic<int> pauseState { (int) PauseState::Running };
    float pauseFadeGain = 1.0f;      // audio thread
    int pauseFadeLength = 480;       // set by prepareToPlay
    juce::int64 pausedSamples = 0;   // audio thread
    int pauseDepth = 0;              // message thread
    bool inputSilent = true;         // audio thread
    // Input samples in a row that were digital silence (audio thread); a fresh stage counts as long
    // silent, so that an idle chain starts out silent.
    static constexpr juce::int64 longSilence = (juce::int64) 1 << 40;
    juce::int64 silentInputSamples = longSilence;
    bool rateStageHeld = false; // audio thread: the idle chain is not run; the rate stage restarts with sound
    int tailFadeLength = 480; // set by prepareToPlay
    // The chain's tail at its current settings, for the host: refreshed by every block and every job.
    std::atomic<double> tailSeconds { 0.0 };

    halvek::MidiActionQueue midiActionQueue;
    std::unique_ptr<halvek::StandaloneMidiManager> standaloneMidiManager;
    // What the queued MIDI messages ask for, carried out on the message thread by midiActionPoll
    // (10 ms, while the processor lives) whether or not a window is open.
    std::unique_ptr<halvek::MidiActionHandler> midiActions;
    std::unique_ptr<LinkedTimer> midiActionPoll;
    PitchDetector pitchDetector;

    // Read by the audio thread; written only through tunerUsers, so that every open editor's tuner
    // counts (message thread).
    std::atomic<bool> tunerActive { false };
    std::atomic<bool> tunerMute { false };
    TunerUsers tunerUsers { tunerActive, tunerMute };

    // Written by the audio thread, read by the editor.
    std::atomic<double> currentBpm { 120.0 };
    double blockTempo = 120.0;
    int blockBeatsPerBar = 4;
    int blockBeatUnit = 4;
    std::atomic<bool> hostTempoActive { false };
    std::atomic<float>* manualBpmValue = nullptr;

    // Metronome: the setters run on the message thread; the counters belong to the audio thread.
    std::atomic<bool> metronomeEnabled { false };
    std::atomic<float> metronomeVolume { 0.5f };
    std::atomic<int> manualBeatsPerBar { 4 };
    std::atomic<int> manualBeatUnit { 4 };
    std::atomic<int> metronomeBeatsPerBar { 4 };
    std::atomic<int> metronomeBeatUnit { 4 };
    std::atomic<bool> metronomeRestart { false };
    double hostPpqPosition = -1.0;
    bool hostIsPlaying = false;
    double samplesSinceBeat = 0.0;
    int beatIndex = 0;
    juce::int64 lastHostBeat = -1;
    int clickRemaining = 0;
    double clickPhase = 0.0;
    double clickPhaseStep = 0.0;
    double clickDecay = 0.0;
    float clickAmplitude = 0.0f;

    // Restart mute and fade: lengths set by prepareToPlay, counters owned by the audio thread.
    bool offlineRendering = false;
    bool restartPrimed = false;
    int restartMuteLength = 0;
    int restartFadeLength = 0;
    int restartMuteRemaining = 0;
    int restartFadeRemaining = 0;
    std::atomic<bool> restartRequested { false };

    // Set by the audio thread when a module threw inside processBlock (that block was silenced);
    // the editor shows it and clears it.
    std::atomic<bool> chainFault { false };

    // Written on the message thread, by the "init" job and at once by a host thread's change of
    // "qualityMode"; read by jobs and the engine policy.
    std::atomic<int> qualityMode { 0 };
    std::atomic<int> pendingLatency { -1 };
    // A latency the audio thread's stages raised, for publishStageLatency (-1: none).
    std::atomic<int> stageLatencyReport { -1 };
    std::atomic<bool> engineReady { false };
    std::atomic<bool> stateRestored { false };
    // The library selection a restore on a host thread has read, until the message thread has made
    // it the library's (a restore on the message thread makes it so at once): a save meanwhile writes
    // it rather than the selection it replaces. selectionRestores counts the restores that carry a
    // selection, so that only the last one's selection is applied. Both guarded by selectionLock.
    std::mutex selectionLock;
    std::optional<std::array<unsigned, 3>> selectionOnItsWay;
    unsigned selectionRestores = 0;
    // Held by a host's state restore and by the start-up preset: the host restores from its own
    // thread, and a start-up preset applied meanwhile would replace the tree the host just gave.
    std::mutex startupStateMutex;
    std::atomic<bool> initStarted { false };
    // Message thread writes; jobs read the mode when they run.
    std::atomic<int> loadMode { (int) LoadMode::Song };
    int selectedSlot = -1;
    // Set around a preset load (message thread) and a host state restore (the host's thread); read by
    // the parameter listener on any thread.
    std::atomic<bool> presetLoading { false };
    std::atomic<bool> restoringState { false };
    // Counts host restores (written by the host's thread). The loader replaces a queued "init" in
    // place, so a restore's rebuild may run ahead of jobs asked for before it: those jobs note the
    // count when queued and give way when it has moved (restoredSince).
    std::atomic<int> initGeneration { 0 };
    // Message thread writes, one per preset load; with initGeneration it tells a queued gear choice
    // that the tree it was made in has been replaced since.
    std::atomic<unsigned> presetLoads { 0 };
    // Message thread writes, one per bank or song change; a start-up queued from the host's thread
    // reads it. The start-up, or a change whose gear was prepared before a newer change arrived, must
    // not load its preset when it completes: that preset is no longer the choice, and its load would
    // also make the newer change's completion give way.
    std::atomic<unsigned> selectionChanges { 0 };
    // Message thread: set while the library's preset is applied to a new instance without host
    // state, and the host-write count a running load started from.
    bool startupPresetLoad = false;
    juce::uint32 loadStartSerial = 0;
    bool ownModuleChange = false;

    // Runs publishStageLatency every 100 ms while the host link is open.
    std::unique_ptr<LinkedTimer> latencyWatch;

    // Changes a host makes on its own threads (automation, often on the audio thread) to a slot's
    // gear, the quality or the load mode are only recorded there, without allocating or posting;
    // this message-thread timer (10 ms, while the host link is open) acts on them. It also tells the
    // host about renamed parameters.
    // A slot's flag says only that its gear was changed: the timer installs what the tree names by
    // then, since a preset load may have written the parameter again in between.
    std::array<std::atomic<bool>, 8> automatedModuleDirty {};
    std::atomic<int> automatedQuality { -1 };
    std::atomic<int> automatedLoadMode { -1 };
    // A slot past the active count keeps the make-up gain it last had: one brought in by a higher
    // count is matched again from here.
    std::atomic<bool> activeCountRaised { false };
    std::atomic<bool> parameterInfoDirty { false };
    std::unique_ptr<LinkedTimer> automationPoll;
    // What an offline render waits for (waitForGearOffline).
    PendingGearWork gearWork;

    // Instances set aside (in modulesInUse) for a queued install, per slot; a newer request for the
    // slot replaces the job and gives the instance back. Message thread while the loader is idle,
    // else the loader thread.
    std::array<EffectModule*, 8> setAsideForSlot {};

    // Modules that left the cache. Jobs retire them here instead of deleting them, because the
    // editor may still hold one it read from a slot; the idle step deletes them on the message
    // thread after the slot views were told.
    std::mutex retiredLock;
    std::vector<std::unique_ptr<EffectModule>> retiredModules; // guarded by retiredLock

    // Why a slot's gear could not be created (empty when it could). Written by swaps on the message
    // or loader thread, read by the editor.
    mutable std::mutex slotErrorLock;
    std::array<juce::String, 8> slotLoadErrors; // guarded by slotErrorLock

    // The job this thread is running, if any (isOnLoaderThread).
    static thread_local const SorvaneAudioProcessor* runningJobOwner;

private:
    void installInSlot(int slot, EffectModule* module);
    void emptySlot(int slot);
    void installCachedInstance(int slot, EffectModule* instance, const halvek::ZolxFile* manifest, bool keep);
    void installNewInstance(int slot, const juce::String& id, std::unique_ptr<EffectModule> instance);
    void failSlot(int slot, const juce::String& id);
    void releaseSetAside(int slot);
    void setSlotError(int slot, const juce::String& text);
    void markParameterInfoChanged();
    void retireFreeInstances(const std::function<bool(const juce::String&)>& keepId);
    void clearChainAndCache();
    void fillCacheToNeeds(const ModuleNeeds& needs);
    std::vector<EffectModule*> allCachedModules() const;
    void flushRetiredModules();
    void runInitWork();
    void handleBeforePresetLoad();
    void handleAfterPresetLoad();
    void restoreHostWrites();
    bool canCacheServe(const std::array<int, 8>& indices) const;
    void resetAbCompare();
    std::array<int, 8> slotModuleIndices() const;
    // True once a host restore has come after the one `generation` was read at: the restored tree
    // then names the gear, and a job for an earlier request would install other gear, write its
    // defaults or load a preset over the restored values.
    bool restoredSince(int generation) const noexcept { return initGeneration.load() != generation; }
    // The tree a request was made in, as the host restores and preset loads counted then: when
    // either count has moved, the tree has been replaced and the request is no longer the latest
    // choice.
    struct TreeStamp
    {
        int restores;
        unsigned loads;
    };
    TreeStamp treeStamp() const noexcept { return { initGeneration.load(), presetLoads.load() }; }
    bool treeReplacedSince(const TreeStamp& stamp) const noexcept
    {
        return restoredSince(stamp.restores) || presetLoads.load() != stamp.loads;
    }
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SorvaneAudioProcessor)
};

// Brings the module index store in line with every module installed now: gear packages, the
// built-in modules and a fresh scan of the user's NAM and IR folders, in that order.
void refreshModuleIndex();
