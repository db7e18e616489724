#pragma once

// The audio path's rate and block stages and the offline render worker.
#include "core/EngineRebuffer.h"
#include "core/EngineResampler.h"
#include "core/OfflineRenderWorker.h"
