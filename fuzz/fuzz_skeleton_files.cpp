// libFuzzer target: a skeleton sprite's two texts, the skeleton JSON and its
// atlas. The input is a 16-bit length (little-endian, cut to what follows), the
// JSON text of that length, and the atlas text after it. Both are read by the
// skeleton kit; a skeleton that reads is posed in its set-up pose and in every skin,
// every animation is applied at its start, middle and end (alone and mixed through
// an animation state), the world vertices of every attachment shown are computed
// and the bounding boxes are tested. The same two texts are also read as the files
// "s.json" and "s.atlas" of the game folder, as sprite_add reads them. Nothing may
// read outside a text, loop without end or leave anything behind.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/save_area.h"
#include "draw/sprite/skeleton.h"
#include "fuzz_support.h"
#include "platform/skeleton/skeleton_kit.h"

namespace {

volatile float g_sink = 0.0f;

void Touch(const SkSkeleton& skeleton) {
    std::vector<float> vertices;
    for (const std::unique_ptr<SkSlot>& slot : skeleton.slots) {
        if (slot->attachment == nullptr) continue;
        const int32_t count = SkAttachment_WorldVertexCount(*slot->attachment);
        if (count < 0 || count > (1 << 20)) std::abort();
        vertices.assign(static_cast<size_t>(count) * 2 + 8, 0.0f);
        SkAttachment_ComputeWorldVertices(*slot->attachment, skeleton, *slot, vertices.data());
        for (float v : vertices) g_sink = g_sink + v;
    }
    SkBounds bounds;
    bounds.Update(skeleton, true);
    g_sink = g_sink + static_cast<float>(bounds.ContainsPoint(0.0f, 0.0f) + bounds.IntersectsSegment(-5, -5, 5, 5));
    g_sink = g_sink + static_cast<float>(bounds.AabbContainsPoint(1.0f, 1.0f));
}

void Pose(const SkSkeletonData& data) {
    SkSkeleton skeleton(&data);
    skeleton.SetToSetupPose();
    skeleton.UpdateWorldTransform();
    Touch(skeleton);
    for (const std::unique_ptr<SkSkin>& skin : data.skins) {
        skeleton.SetSkin(skin.get());
        skeleton.SetSlotsToSetupPose();
        skeleton.UpdateWorldTransform();
        Touch(skeleton);
    }
    for (const std::unique_ptr<SkAnimation>& animation : data.animations) {
        const float d = std::isfinite(animation->duration) ? animation->duration : 1.0f;
        for (float t : {0.0f, d * 0.5f, d, d * 1.5f + 0.25f}) {
            SkAnimation_Apply(*animation, &skeleton, t, true, 1.0f);
            SkAnimation_Apply(*animation, &skeleton, t, false, 0.5f);
            skeleton.UpdateWorldTransform();
            Touch(skeleton);
        }
    }
    if (data.animations.empty()) return;
    SkAnimationStateData mixes;
    mixes.skeletonData = &data;
    mixes.defaultMix = 0.25f;
    SkAnimationState state(&mixes);
    state.SetAnimation(0, data.animations.front().get(), true);
    state.SetAnimation(1, data.animations.back().get(), false);
    for (int step = 0; step < 4; ++step) {
        state.Update(0.2f);
        if (step == 1) state.SetAnimation(0, data.animations.back().get(), true);
        state.Apply(&skeleton);
        skeleton.UpdateWorldTransform();
        Touch(skeleton);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        LogConsole = &fuzz::g_quiet;
        LoadSave_SetGameFolder(fuzz::ScratchFolder());
        return true;
    }();
    (void)ready;
    if (size < 2 || size > (1u << 20)) return 0;
    size_t jsonLength = static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8;
    if (jsonLength > size - 2) jsonLength = size - 2;
    // Exact-size copies, so a read past a text shows under ASan.
    const std::vector<char> json(data + 2, data + 2 + jsonLength);
    const std::vector<char> atlasText(data + 2 + jsonLength, data + size);
    const char none = '\0';

    SkAtlas* atlas =
        SkAtlas_Create(atlasText.empty() ? &none : atlasText.data(), static_cast<int32_t>(atlasText.size()), "");
    SkJsonReader* reader = SkJsonReader_Create(atlas);
    if (SkSkeletonData* skeleton =
            SkJsonReader_ReadData(reader, json.empty() ? &none : json.data(), static_cast<int32_t>(json.size()))) {
        Pose(*skeleton);
        SkSkeletonData_Dispose(skeleton);
    }
    SkJsonReader_Dispose(reader);
    SkAtlas_Dispose(atlas);

    fuzz::WriteScratchFile("s.json", data + 2, jsonLength);
    fuzz::WriteScratchFile("s.atlas", data + 2 + jsonLength, size - 2 - jsonLength);
    auto* sprite = new CSkeletonSprite((std::string(fuzz::ScratchFolder()) + "/s.json").c_str());
    g_sink = g_sink + static_cast<float>(sprite->IsLoaded());
    delete sprite;
    return 0;
}
