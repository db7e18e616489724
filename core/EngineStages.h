#pragma once

// The audio path's rate and block stages. Unconfigured until prepareToPlay sets them up.
struct EngineRebuffer
{
    int hostBlockSize = 256;
    int modelBlockSize = 256;
    bool active = false;
};

struct EngineResampler
{
    double hostSampleRate = 96000.0;
    double engineSampleRate = 96000.0;
    bool active = false;
};

struct OfflineRenderWorker
{
    bool running = false;
};
