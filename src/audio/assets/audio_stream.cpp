#include "audio/assets/audio_stream.h"

#include "audio/assets/audio_asset.h"
#include "audio/assets/audio_ogg.h"
#include "core/memory_manager.h"
#include "core/value/value_string.h"
#include "core/save_area.h"

COggAudio g_OggAudio;

void COggAudio::Init(int32_t workers, int32_t sources) {
    if (workers < 1) workers = 1;
    if (sources < 0) sources = 0;
    workerCount_ = workers;
    channelTotal_ = workers * ((sources + workers - 1) / workers);
}

void COggAudio::Shutdown() {
    workerCount_ = 0;
    channelTotal_ = 0;
}

void COggAudio::Update() {}

int32_t COggAudio::PlaySound(int32_t, CAudioAsset*, bool, float, uint32_t, int32_t) { return -1; }

void COggAudio::StopSound(int32_t) {}
void COggAudio::SeekSound(int32_t, float) {}
void COggAudio::PauseSound(int32_t) {}
void COggAudio::ResumeSound(int32_t) {}

SOggChannel* COggAudio::FindChannel(int32_t, int32_t) { return nullptr; }

void COggAudio::ProbeStream(CAudioAsset* asset) {
    if (asset == nullptr) return;
    Audio_ResolveStreamPath(asset);
    Ogg_ProbeFile(asset);
}

void Audio_ResolveStreamPath(CAudioAsset* asset) {
    if (!asset->streamed || asset->resolvedPath != nullptr || asset->fileName == nullptr) return;
    char path[1024];
    LoadSave_MapGamePath(path, sizeof path, asset->fileName);
    if (path[0] != '\0' && LoadSave_GameFileExists(asset->fileName)) asset->resolvedPath = String_Dup(path);
}
