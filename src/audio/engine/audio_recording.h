// Recording: capture devices opened through OpenAL's capture calls, one recorder per
// open device. Each tick hands what a recording device captured (once more than a
// tenth of a second waits) to the game in a new buffer with a recording event
// (Other 73); the buffer is freed after the event.
#pragma once

#include <cstddef>
#include <cstdint>

// The Other event of captured samples.
constexpr int32_t kAudioRecordingEvent = 73;
constexpr int32_t kAudioRecordingRate = 16000;

// The capture calls, OpenAL Soft's by default; tests put a device of their own in
// their place (there is no capture device on the null back end). `device` is what
// `open` answered.
struct AudioCaptureApi {
    // The capture devices' names: a run of zero-terminated names ended by an empty one.
    const char* (*deviceList)() = nullptr;
    void* (*open)(const char* name, uint32_t rate, int32_t format, int32_t bufferSamples) = nullptr;
    bool (*close)(void* device) = nullptr;
    void (*start)(void* device) = nullptr;
    void (*stop)(void* device) = nullptr;
    // Copies `samples` captured samples into `out`.
    void (*samples)(void* device, void* out, int32_t samples) = nullptr;
    // The number of captured samples waiting.
    int32_t (*available)(void* device) = nullptr;
};
// Null puts OpenAL Soft's calls back.
void Audio_SetCaptureApi(const AudioCaptureApi* api);

class CAudioRecorder {
public:
    static void* operator new(size_t size);
    static void operator delete(void* block);
    ~CAudioRecorder();

    int32_t rate = kAudioRecordingRate;
    int32_t format = 0;  // AL_FORMAT_MONO16 once open
    char* deviceName = nullptr;
    bool recording = false;
    void* device = nullptr;
};

// Reads the capture device list again: the number of devices.
int32_t Audio_EnumerateCaptureDevices();
int32_t Audio_GetRecorderCount();
void Audio_ClearCaptureDevices();
void Audio_AddCaptureDevice(const char* name);
// A new ds_map describing the device ("name", "index", "data_format", "sample_rate",
// "channels"), or -1 with a log line.
int32_t Audio_GetRecorderInfo(int32_t device);
// Opens and starts the device: its recorder index, or -1 with a log line.
int32_t Audio_StartRecording(int32_t device);
// Stops and closes a recording recorder: 0, or -1 with a log line.
int32_t Audio_StopRecording(int32_t recorder);
// The recorder of an index, null outside the table or for an empty slot.
CAudioRecorder* Audio_GetRecorder(int32_t recorder);
// The open recorder of a device of the list, or null.
CAudioRecorder* Audio_FindRecorderForDevice(int32_t device);
// Step 8 of the tick: drains every recording device.
void Audio_UpdateRecording();
// Stops and closes every recorder and forgets the device list (shut-down).
void Audio_FreeRecorders();
