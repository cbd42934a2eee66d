/*
 * Records from capture devices and hands the sound to the game in buffers. Two lists with separate
 * indices are kept: device names, rebuilt at each enumeration, and recorders, whose slot number is
 * the id the game gets. The name list must be filled before a device can be started; from then on
 * Audio_UpdateRecording drains the recorder tick by tick until it is stopped, which closes its
 * device. Device calls go through g_capture, so OpenAL's capture can be swapped for another
 * implementation.
 */
#include "audio/engine/audio_recording.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <cstring>

#include "audio/engine/audio_engine.h"
#include "core/console.h"
#include "core/containers.h"
#include "core/memory_manager.h"
#include "core/value/value_string.h"
#include "data/buffer/buffer.h"
#include "data/ds/ds_map.h"
#include "services/async_requests.h"

namespace {

// Samples the device can hold between two reads: 2 seconds at 16000 Hz.
constexpr int32_t kCaptureBufferSamples = 32000;
constexpr int32_t kBufferFast = 3;
// Data format, rate and layout the recorder info reports: buffer_s16, mono.
constexpr int32_t kRecordedFormat = 4;
constexpr int32_t kRecordedChannels = 0;

// ---- OpenAL Soft's capture calls ----

const char* AlDeviceList() { return alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER); }
void* AlOpen(const char* name, uint32_t rate, int32_t format, int32_t bufferSamples) {
    return alcCaptureOpenDevice(name, rate, format, bufferSamples);
}
bool AlClose(void* device) { return alcCaptureCloseDevice(static_cast<ALCdevice*>(device)) == ALC_TRUE; }
void AlStart(void* device) { alcCaptureStart(static_cast<ALCdevice*>(device)); }
void AlStop(void* device) { alcCaptureStop(static_cast<ALCdevice*>(device)); }
void AlSamples(void* device, void* out, int32_t samples) {
    alcCaptureSamples(static_cast<ALCdevice*>(device), out, samples);
}
int32_t AlAvailable(void* device) {
    ALCint samples = 0;
    alcGetIntegerv(static_cast<ALCdevice*>(device), ALC_CAPTURE_SAMPLES, 1, &samples);
    return samples;
}

constexpr AudioCaptureApi kOpenALCapture{AlDeviceList, AlOpen, AlClose, AlStart, AlStop, AlSamples, AlAvailable};
AudioCaptureApi g_capture = kOpenALCapture;

// Emptied slots stay as null instead of closing up, so that the ids of running recorders do not
// shift.
cARRAY_CLASS<CAudioRecorder> g_recorders;
cARRAY_MEMORY<char*> g_captureDevices;

// The device list's entry at an index, null outside it.
const char* DeviceName(int32_t index) {
    return index >= 0 && index < g_captureDevices.Length() ? g_captureDevices[index] : nullptr;
}

// The slot must hold a recorder with an open device. The device is stopped and closed first, since
// the recorder holds the pointer to it.
void CloseRecorder(int32_t slot) {
    CAudioRecorder* recorder = g_recorders[slot];
    g_capture.stop(recorder->device);
    g_capture.close(recorder->device);
    delete recorder;
    g_recorders[slot] = nullptr;
}

}  // namespace

// To be called while no recorder exists: a recorder does not note which table opened its device,
// and the new table would be asked to close it.
void Audio_SetCaptureApi(const AudioCaptureApi* api) { g_capture = api != nullptr ? *api : kOpenALCapture; }

void* CAudioRecorder::operator new(size_t size) { return MEM_ALLOC_CLEAR(size); }
void CAudioRecorder::operator delete(void* block) { MEM_FREE(block); }
// Frees the recorder's own copy of the name but not the device, which CloseRecorder closes
// beforehand.
CAudioRecorder::~CAudioRecorder() { MEM_FREE(deviceName); }

void Audio_ClearCaptureDevices() { g_captureDevices.SetLength(0); }

void Audio_AddCaptureDevice(const char* name) {
    const int32_t index = g_captureDevices.Length();
    g_captureDevices.SetLength(index + 1);
    g_captureDevices[index] = String_Dup(name != nullptr ? name : "");
}

int32_t Audio_EnumerateCaptureDevices() {
    Audio_ClearCaptureDevices();
    const char* names = g_capture.deviceList != nullptr ? g_capture.deviceList() : nullptr;
    int32_t added = 0;
    // The list is a run of zero-ended names closed by an empty one. For "Mic" and "Line" the
    // pointer moves on 4, then 5 bytes, meets the closing zero, and 2 is answered.
    for (const char* name = names; name != nullptr && *name != '\0'; name += std::strlen(name) + 1) {
        Audio_AddCaptureDevice(name);
        ++added;
    }
    return added;
}

// Counting rebuilds the list, so a device index obtained earlier may name another device
// afterwards.
int32_t Audio_GetRecorderCount() { return Audio_EnumerateCaptureDevices(); }

int32_t Audio_GetRecorderInfo(int32_t device) {
    if (device < 0 || device > g_captureDevices.Length()) {
        LogConsole->Output("audio_get_recorder_info: device %d not available\n", device);
        return -1;
    }
    const char* name = DeviceName(device);
    if (name == nullptr) {
        LogConsole->Output("audio_get_recorder_info: device %d no longer attached\n", device);
        return -1;
    }
    return CreateDsMap({{"name", 0.0, name},
                        {"index", static_cast<double>(device), nullptr},
                        {"data_format", kRecordedFormat, nullptr},
                        {"sample_rate", kAudioRecordingRate, nullptr},
                        {"channels", kRecordedChannels, nullptr}});
}

CAudioRecorder* Audio_GetRecorder(int32_t recorder) {
    return recorder >= 0 && recorder < g_recorders.Length() ? g_recorders[recorder] : nullptr;
}

// Matched by name, since a recorder can outlive the list its device index came from and the index
// may have shifted.
CAudioRecorder* Audio_FindRecorderForDevice(int32_t device) {
    const char* name = DeviceName(device);
    if (name == nullptr) return nullptr;
    for (CAudioRecorder* recorder : g_recorders) {
        if (recorder != nullptr && recorder->deviceName != nullptr && std::strcmp(recorder->deviceName, name) == 0) {
            return recorder;
        }
    }
    return nullptr;
}

int32_t Audio_StartRecording(int32_t device) {
    if (device < 0 || device > g_captureDevices.Length()) {
        LogConsole->Output("audio_start_recording: device %d out of range\n", device);
        return -1;
    }
    const char* name = DeviceName(device);
    if (name == nullptr) {
        LogConsole->Output("audio_start_recording: device %d not available\n", device);
        return -1;
    }
    CAudioRecorder* recorder = Audio_FindRecorderForDevice(device);
    if (recorder != nullptr && recorder->recording) {
        LogConsole->Output("audio_start_recording: device %d already recording\n", device);
        return -1;
    }
    if (recorder == nullptr) {
        int32_t slot = 0;
        while (slot < g_recorders.Length() && g_recorders[slot] != nullptr) ++slot;
        if (slot == g_recorders.Length()) g_recorders.SetLength(slot + 1);
        recorder = new CAudioRecorder();
        g_recorders[slot] = recorder;
        recorder->device = g_capture.open(name, kAudioRecordingRate, AL_FORMAT_MONO16, kCaptureBufferSamples);
        Audio_CheckALError("alcCaptureOpenDevice");
        if (recorder->device == nullptr) {
            // The slot was filled before the device was opened, so it is emptied again on failure;
            // otherwise shut-down would try to close a null device.
            delete recorder;
            g_recorders[slot] = nullptr;
            LogConsole->Output("audio_start_recording : Unable to open recording device '%s'\n", name);
            return -1;
        }
        recorder->rate = kAudioRecordingRate;
        recorder->format = AL_FORMAT_MONO16;
        // A copy, because the name belongs to the device list and does not outlast the next
        // enumeration.
        recorder->deviceName = String_Dup(name);
    }
    g_capture.start(recorder->device);
    Audio_CheckALError("alcCaptureStart");
    recorder->recording = true;
    // The slot is searched for, as the recorder may have been found rather than made here.
    for (int32_t slot = 0; slot < g_recorders.Length(); ++slot) {
        if (g_recorders[slot] == recorder) return slot;
    }
    LogConsole->Output("audio_start_recording: error finding recording device\n");
    return -1;
}

int32_t Audio_StopRecording(int32_t index) {
    const CAudioRecorder* recorder = Audio_GetRecorder(index);
    if (recorder == nullptr || !recorder->recording) {
        LogConsole->Output("audio_stop_recording : recorder %d is not currently recording\n", index);
        return -1;
    }
    CloseRecorder(index);
    return 0;
}

void Audio_UpdateRecording() {
    for (int32_t slot = 0; slot < g_recorders.Length(); ++slot) {
        CAudioRecorder* recorder = g_recorders[slot];
        if (recorder == nullptr || !recorder->recording) continue;
        // Samples passed over by the early exits below stay in the device for a later tick.
        // Exactly 1600 at 16000 Hz still wait; 1601 are taken.
        const int32_t samples = g_capture.available(recorder->device);
        // More than a tenth of a second waits (1600 samples at 16000 Hz).
        if (samples <= 0 || static_cast<int64_t>(samples) * 10 <= recorder->rate) continue;
        // 16-bit mono takes 2 bytes a sample: 3200 samples, a fifth of a second at 16000 Hz, make
        // 6400 bytes.
        const int64_t bytes = static_cast<int64_t>(samples) * 2;
        if (bytes > BUFFER_MAX_SIZE) continue;
        const int32_t bufferIndex = Buffer_Create(static_cast<int32_t>(bytes), kBufferFast, 0);
        IBuffer* buffer = Buffer_Data(bufferIndex);
        if (buffer == nullptr) continue;
        g_capture.samples(recorder->device, buffer->GetData(), samples);
        // Set by hand because the samples are written straight into the buffer's memory; it is
        // held to the buffer's size.
        buffer->usedSize = static_cast<int32_t>(bytes) < buffer->size ? static_cast<int32_t>(bytes) : buffer->size;
        const int32_t map = CreateDsMap({{"buffer_id", static_cast<double>(bufferIndex), nullptr},
                                         {"channel_index", static_cast<double>(slot), nullptr},
                                         {"data_len", static_cast<double>(bytes), nullptr}});
        Async_PostMapBufferEvent(map, bufferIndex, kAudioRecordingEvent);
    }
}

void Audio_FreeRecorders() {
    for (int32_t slot = 0; slot < g_recorders.Length(); ++slot) {
        if (g_recorders[slot] != nullptr) CloseRecorder(slot);
    }
    // Cut only once every device is closed; recorder ids then start again at 0.
    g_recorders.SetLength(0);
    Audio_ClearCaptureDevices();
}
