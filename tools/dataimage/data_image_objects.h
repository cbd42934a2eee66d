// Writers of the object, timeline and script chunks (OBJT, TMLN, SCPT with empty
// slots) for GameImageDesc::customChunks. Each event or moment is written as the
// runner reads it: {event data: action count, offset of the first action record},
// the action record holding the code index at its byte 32.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data_image_writer.h"

namespace dataimage {

struct EventDesc {
    int32_t number = 0;
    int32_t codeIndex = 0;
};

struct ObjectDesc {
    std::string name;
    int32_t sprite = -1;  // written as it is (bit 31 included)
    bool visible = true;
    bool solid = false;
    int32_t depth = 0;
    bool persistent = false;
    int32_t parent = -1;
    int32_t mask = -1;
    // Physics, written when the header version is above 5; friction, awake and
    // kinematic only from version 9.
    bool usesPhysics = false;
    bool sensor = false;
    int32_t shape = 1;
    float density = 0.5f;
    float restitution = 0.1f;
    int32_t group = 0;
    float linearDamping = 0.1f;
    float angularDamping = 0.1f;
    float friction = 0.2f;
    bool awake = true;
    bool kinematic = false;
    std::vector<std::pair<float, float>> points;
    std::array<std::vector<EventDesc>, 12> events;  // by event type
    int32_t typeCount = 12;                         // the event block's type count
};

// The OBJT chunk; an empty optional is an empty slot. `version` is the header's.
CustomChunkDesc ObjectChunk(std::vector<std::optional<ObjectDesc>> objects, int32_t version);

struct MomentDesc {
    int32_t time = 0;
    int32_t codeIndex = 0;
};

struct TimelineDesc {
    std::string name;
    std::vector<MomentDesc> moments;
};

// The TMLN chunk; an empty optional is an empty slot.
CustomChunkDesc TimelineChunk(std::vector<std::optional<TimelineDesc>> timelines);

// The SCPT chunk with empty slots (GameImageDesc::scripts writes none).
CustomChunkDesc ScriptChunk(std::vector<std::optional<ScriptDesc>> scripts);

}  // namespace dataimage
