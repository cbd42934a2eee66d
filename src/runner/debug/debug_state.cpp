// The debugger's state dumps: the interpreter's state (command 11: the running
// code, its locals, self, the call stack, globals, captured output, the data
// structures' table sizes, the room's instances, the render state, textures and
// surfaces, the pending error), array rows (12) and script objects' properties (8).
#include <cstring>
#include <vector>

#include "core/code/code.h"
#include "core/memory_manager.h"
#include "core/registry/variable_access.h"
#include "core/value/object_base.h"
#include "core/value/value.h"
#include "core/vm/vm.h"
#include "data/ds/ds_common.h"
#include "net/debugger.h"
#include "net/debugger_wire.h"
#include "render/device/graphics_device.h"
#include "render/device/render_state_cache.h"
#include "render/pipeline/primitives.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "render/texture/pixel_transfers.h"
#include "render/texture/surface.h"
#include "render/texture/texture.h"
#include "render/texture/texture_list.h"
#include "runner/debug/debug_refs.h"
#include "runner/debug/debug_writers.h"
#include "runner/run_state.h"
#include "runner/world/instance/instance.h"
#include "runner/world/room/room.h"
#include "script/js_forin.h"
#include "script/js_object.h"

namespace {

constexpr uint32_t kFlagInstances = 1u << 0;
constexpr uint32_t kFlagRenderState = 1u << 1;
constexpr uint32_t kFlagTextures = 1u << 2;
constexpr uint32_t kFlagGlobals = 1u << 3;
constexpr uint32_t kFlagLocals = 1u << 4;
constexpr uint32_t kFlagSelf = 1u << 5;
constexpr uint32_t kFlagCallStack = 1u << 6;
constexpr int32_t kRowLimit = 10;
constexpr int32_t kRenderStates = 32;

// Self or other as an instance, or null (no instance, or an object of the object
// model in its place).
CInstance* AsInstance(CInstance* thing) {
    if (thing == nullptr) return nullptr;
    return Variable_ObjectOf(thing)->type == OBJECT_TYPE_INSTANCE ? thing : nullptr;
}

uint32_t InstanceId(CInstance* thing) {
    const CInstance* instance = AsInstance(thing);
    return instance != nullptr ? static_cast<uint32_t>(instance->id) : 0u;
}

void WriteLocals(DebugReply& reply, const ZQObjectBase* locals, bool enabled) {
    DebugWrite_Variables(reply, locals != nullptr ? locals->slots : nullptr, enabled, DEBUG_LOCAL_ID_BASE,
                         locals != nullptr ? locals->slotCount : 0);
}

void WriteGlobals(DebugReply& reply, bool enabled) {
    const ZQObjectBase* global = Variable.GlobalObject;
    const size_t at = reply.Placeholder();
    if (!enabled || global == nullptr || global->slots == nullptr) return;
    uint32_t n = 0;
    for (int32_t slot = 0; slot < global->slotCount; ++slot) {
        const ScriptValue& value = global->slots[slot];
        if ((value.kind & KIND_MASK) == KIND_UNSET) continue;
        reply.S32(slot);
        DebugWrite_Value(reply, &value);
        ++n;
    }
    reply.Patch(at, n);
}

void WriteDataStructureCounts(DebugReply& reply) {
    reply.U32(static_cast<uint32_t>(DS.Lists.Count()));
    reply.U32(static_cast<uint32_t>(DS.Stacks.Count()));
    reply.U32(static_cast<uint32_t>(DS.Maps.Count()));
    reply.U32(static_cast<uint32_t>(DS.Queues.Count()));
    reply.U32(static_cast<uint32_t>(DS.Priorities.Count()));
    reply.U32(static_cast<uint32_t>(DS.Grids.Count()));
}

void WriteInstanceList(DebugReply& reply, bool enabled) {
    const size_t at = reply.Placeholder();
    if (!enabled || RunVars.Room == nullptr) return;
    uint32_t n = 0;
    RunVars.Room->activeInstances.ForEachFixed([&](CInstance* instance) {
        reply.U32(static_cast<uint32_t>(instance->id));
        reply.U32(static_cast<uint32_t>(instance->objectIndex));
        ++n;
        return true;
    });
    reply.Patch(at, n);
}

void WriteRenderState(DebugReply& reply, bool enabled) {
    if (!enabled) {
        reply.U32(0);
        return;
    }
    reply.U32(kRenderStates + 3);
    for (int32_t code = 1; code <= kRenderStates; ++code) reply.U32(RenderStateCache::GetRenderState(code));
    float alpha = Graphics_GetAlpha();
    alpha = alpha < 0.0f ? 0.0f : alpha > 1.0f ? 1.0f : alpha;
    const auto alpha255 = static_cast<uint32_t>(alpha * 255.0f + 0.5f);
    reply.U32((alpha255 << 24) | (Graphics_GetColour() & 0xFFFFFFu));
    reply.U32(alpha255);
    reply.U32(Graphics_Globals.mode3D ? 1u : 0u);
}

void WriteTextures(DebugReply& reply, bool enabled) {
    if (!enabled) {
        reply.U32(0);
        return;
    }
    const int32_t textures = GR_Texture_Count();
    reply.S32(textures);
    if (textures < 1) return;
    reply.S32(Surface_ApplicationId());
    const int32_t count = Surface_IdsInto(nullptr, 0);
    std::vector<int32_t> ids(static_cast<size_t>(count));
    const int32_t n = Surface_IdsInto(ids.data(), count);
    reply.U32(static_cast<uint32_t>(n < count ? n : count));
    for (int32_t i = 0; i < n && i < count; ++i) reply.U32(static_cast<uint32_t>(ids[static_cast<size_t>(i)]));
}

// The arguments of a call: argCount values from `args` (none when null).
void WriteArguments(DebugReply& reply, const ScriptValue* args, int32_t argCount) {
    if (args == nullptr || argCount < 0) argCount = 0;
    reply.U32(static_cast<uint32_t>(argCount));
    for (int32_t i = 0; i < argCount; ++i) DebugWrite_Value(reply, &args[i]);
}

// The saved frames, newest first. A frame record holds what its caller had when
// it made the call (code, position, self, other, locals, argument count); the
// caller's arguments lie directly above the caller's own frame. Each frame carries
// the locals of the call running in it: the innermost the current locals, older
// ones those saved in the next newer record.
void WriteCallStack(DebugReply& reply, const VMExecState* state, bool enabled) {
    if (!enabled) {
        reply.U32(0xFFFFFFFFu);
        return;
    }
    WriteArguments(reply, VMRun.Args, VMRun.ArgCount);
    const size_t at = reply.Placeholder();
    uint32_t n = 0;
    const ZQObjectBase* locals = state->locals;
    for (const VMFrame* frame = state->frame;
         frame != nullptr && frame->caller != nullptr && static_cast<int32_t>(n) < state->callDepth;
         frame = frame->previous) {
        reply.U64(DebugRef_Bytecode(frame->caller));
        reply.U32(static_cast<uint32_t>(frame->returnPc));
        reply.U32(InstanceId(frame->self));
        reply.U32(InstanceId(frame->other));
        // The caller's arguments, when they lie whole inside the run's stack block.
        const ScriptValue* args = nullptr;
        int32_t argCount = frame->argCount;
        if (frame->previous != nullptr && argCount >= 0) {
            const uint8_t* at = reinterpret_cast<const uint8_t*>(frame->previous) + sizeof(VMFrame);
            const uint8_t* end = state->stack + state->stackSize;
            if (at >= state->stack && at <= end && static_cast<int64_t>(argCount) * 16 <= end - at)
                args = reinterpret_cast<const ScriptValue*>(at);
        }
        WriteArguments(reply, args, argCount);
        WriteLocals(reply, locals, true);
        locals = frame->locals;
        ++n;
    }
    reply.Patch(at, n);
}

void WriteVMState(DebugReply& reply, uint32_t flags) {
    const VMExecState* state = VMRun.CurrentState;
    if (state != nullptr) {
        reply.U64(DebugRef_Bytecode(state->codeObject));
        reply.U32(static_cast<uint32_t>(state->instructionPc));
        reply.U32(InstanceId(state->self));
        reply.U32(InstanceId(state->other));
        WriteLocals(reply, state->locals, (flags & kFlagLocals) != 0);
        CInstance* self = AsInstance(state->self);
        if ((flags & kFlagSelf) != 0 && self != nullptr) {
            reply.U32(1);
            DebugWrite_Instance(reply, self);
        } else {
            reply.U32(0);
        }
        WriteCallStack(reply, state, (flags & kFlagCallStack) != 0);
    } else {
        reply.U64(~uint64_t{0});
    }
    WriteGlobals(reply, (flags & kFlagGlobals) != 0);
    Debug_WriteOutput(reply);
    WriteDataStructureCounts(reply);
    WriteInstanceList(reply, (flags & kFlagInstances) != 0);
    WriteRenderState(reply, (flags & kFlagRenderState) != 0);
    WriteTextures(reply, (flags & kFlagTextures) != 0);
    Debug_WritePendingMessage(reply);
}

void WriteRunState(DebugReply& reply, uint32_t flags) {
    WriteGlobals(reply, (flags & kFlagGlobals) != 0);
    WriteDataStructureCounts(reply);
    WriteInstanceList(reply, (flags & kFlagInstances) != 0);
}

// Every name the property walk lists (internal and non-enumerable ones too), each
// with the value the object's own-property lookup answers for it: a name that is
// both a value slot and a listed property shows what a read of it sees, and an
// object's own lookup (an array's elements, the arguments object) has its say. An
// object without a lookup of its own on its chain answers nothing: the value the
// walk found is sent.
void WriteProperties(DebugReply& reply, ZQObjectBase* object) {
    const size_t at = reply.Placeholder();
    uint32_t n = 0;
    ForInIterator names(object, 0);
    names.listInternalNames = true;
    ScriptValue name = ScriptValue::Undefined();
    ScriptValue stored = ScriptValue::Undefined();
    while (names.Next(&name, &stored)) {
        if ((stored.kind & KIND_MASK) == KIND_UNSET) continue;
        const char* text = ScriptValue_GetString(&name);
        ScriptValue value = ScriptValue::Unset();
        JS_GetOwnPropertyHook(object, &value, text != nullptr ? text : "");
        if ((value.kind & KIND_MASK) == KIND_UNSET) value = stored;
        reply.Text(text);
        DebugWrite_Value(reply, &value);
        ++n;
    }
    ScriptValue_Free(&name);
    reply.Patch(at, n);
}

}  // namespace

void DebugCmd_VMState(DebugRequest& request, DebugReply& reply) {
    const auto flags = static_cast<uint32_t>(request.S32());
    reply.U32(DebugLink.Paused ? 1u : 0u);
    if (!DebugLink.Paused) {
        WriteRunState(reply, flags);
        return;
    }
    reply.U32(Debug_MemoryReport());
    reply.U64(0);
    WriteVMState(reply, flags);
}

void DebugCmd_Arrays(DebugRequest& request, DebugReply& reply) {
    const int32_t n = request.Count(static_cast<int32_t>(request.U32()), 12);
    reply.U32(static_cast<uint32_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const uint64_t reference = request.U64();
        int32_t first = request.S32();
        reply.U64(reference);
        const SharedArray* array = DebugRef_FindArray(reference);
        const int32_t rows = array != nullptr && array->rows != nullptr ? array->rowCount : 0;
        int32_t k = 0;
        if (first < 0) {
            first = 0;
            k = rows <= kRowLimit ? rows : 0;
        } else {
            k = rows - first;
            k = k < 0 ? 0 : k > kRowLimit ? kRowLimit : k;
        }
        reply.U32(static_cast<uint32_t>(rows));
        reply.U32(static_cast<uint32_t>(first));
        reply.U32(static_cast<uint32_t>(k));
        for (int32_t r = 0; r < k; ++r) {
            const SharedArrayRow& row = array->rows[first + r];
            const int32_t length = row.items != nullptr ? row.length : 0;
            reply.U32(static_cast<uint32_t>(length));
            for (int32_t c = 0; c < length; ++c) DebugWrite_Value(reply, &row.items[c]);
        }
    }
}

void DebugCmd_Objects(DebugRequest& request, DebugReply& reply) {
    const int32_t n = request.Count(static_cast<int32_t>(request.U32()), 8);
    reply.U32(static_cast<uint32_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const uint64_t reference = request.U64();
        reply.U64(reference);
        ZQObjectBase* object = DebugRef_FindObject(reference);
        if (object == nullptr) {
            reply.U32(0);
            continue;
        }
        reply.U32(1);
        WriteProperties(reply, object);
    }
}

void DebugCmd_Surfaces(DebugRequest& request, DebugReply& reply) {
    const int32_t n = request.Count(request.S32(), 8);
    reply.U32(static_cast<uint32_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const int32_t id = request.S32();
        const bool isTexture = request.U32() != 0;
        // Textures are read on the main thread only (the device is its own).
        CTextureM* texture = nullptr;
        int32_t textureId = -1;
        if (!Debug_OnServiceThread() && Graphics_Device() != nullptr) {
            if (isTexture) {
                textureId = id;
            } else if (const CSurface* surface = Surface_Find(id)) {
                textureId = surface->textureId;
            }
            texture = textureId >= 0 ? GR_Texture_Get(textureId) : nullptr;
        }
        uint32_t* pixels = nullptr;
        int32_t width = 0;
        int32_t height = 0;
        if (texture != nullptr) {
            width = texture->Width();
            height = texture->Height();
            Graphics_Flush();
            pixels = Graphics_ReadTexture(texture, 0, 0, width, height);
        }
        if (pixels == nullptr) {
            reply.S32(-1);
            continue;
        }
        const uint64_t bytes = uint64_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height) * 4;
        reply.S32(textureId);
        reply.S32(isTexture ? -1 : id);
        reply.U32(static_cast<uint32_t>(width));
        reply.U32(static_cast<uint32_t>(height));
        reply.U32(static_cast<uint32_t>(bytes));
        reply.Raw(pixels, static_cast<size_t>(bytes));
        MEM_FREE(pixels);
    }
}
