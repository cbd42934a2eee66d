// The skeleton JSON reader over json-c: bones, slots, skins (the object form keyed
// by skin name and the list form of named skins), attachments and animations.
#include <json-c/json.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/skeleton/skeleton_kit.h"

namespace {

// A failed read: the message goes to the reader.
struct ReadError {
    std::string message;
};

// Ends the whole read from any depth. SkJsonReader_ReadData catches the exception and stores the
// message in the reader, so these helpers must run inside its try block.
[[noreturn]] void Fail(const std::string& message) { throw ReadError{message}; }

// json-c holds a JSON null as a null pointer, so a member set to null comes back just like a
// missing one and the callers use their fallback.
json_object* Child(json_object* object, const char* key) {
    json_object* value = nullptr;
    if (object == nullptr || !json_object_is_type(object, json_type_object)) return nullptr;
    return json_object_object_get_ex(object, key, &value) ? value : nullptr;
}

bool IsNumber(json_object* v) {
    return v != nullptr && (json_object_is_type(v, json_type_double) || json_object_is_type(v, json_type_int));
}

// A missing member gives the fallback, but one of the wrong type is an error: "5" in quotes is
// turned down, not converted.
float Float(json_object* object, const char* key, float fallback) {
    json_object* v = Child(object, key);
    if (v == nullptr) return fallback;
    if (!IsNumber(v)) Fail(std::string("Not a number: ") + key);
    const double d = json_object_get_double(v);
    // json-c's default parsing accepts NaN and Infinity as numbers, so they have to be caught
    // here.
    if (!std::isfinite(d)) Fail(std::string("Not a finite number: ") + key);
    return static_cast<float>(d);
}

bool Bool(json_object* object, const char* key, bool fallback) {
    json_object* v = Child(object, key);
    return v != nullptr ? json_object_get_boolean(v) != 0 : fallback;
}

std::string String(json_object* object, const char* key, const std::string& fallback) {
    json_object* v = Child(object, key);
    if (v == nullptr || json_object_is_type(v, json_type_null)) return fallback;
    if (!json_object_is_type(v, json_type_string)) Fail(std::string("Not a string: ") + key);
    return json_object_get_string(v);
}

// "RRGGBBAA" into four channels 0..1.
void Colour(const std::string& hex, float* rgba) {
    // A channel without both of its digits becomes 1, so "FF0000" gives 1, 0, 0 and an alpha of 1,
    // and an empty string gives opaque white. Digits past the eighth are ignored. As an example,
    // "80" is 128 / 255, about 0.502.
    for (int i = 0; i < 4; ++i) {
        if (hex.size() < static_cast<size_t>(2 * i + 2)) {
            rgba[i] = 1.0f;
            continue;
        }
        const std::string pair = hex.substr(static_cast<size_t>(2 * i), 2);
        char* end = nullptr;
        const long v = std::strtol(pair.c_str(), &end, 16);
        if (end != pair.c_str() + 2) Fail("Bad colour: " + hex);
        rgba[i] = static_cast<float>(v) / 255.0f;
    }
}

std::vector<float> Floats(json_object* array, const char* what) {
    std::vector<float> out;
    if (array == nullptr) return out;
    if (!json_object_is_type(array, json_type_array)) Fail(std::string("Not a list: ") + what);
    const size_t n = json_object_array_length(array);
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        json_object* v = json_object_array_get_idx(array, i);
        if (!IsNumber(v)) Fail(std::string("Not a number in ") + what);
        const double d = json_object_get_double(v);
        if (!std::isfinite(d)) Fail(std::string("Not a finite number in ") + what);
        out.push_back(static_cast<float>(d));
    }
    return out;
}

// Walks an object's members in order.
template <typename F>
void Members(json_object* object, const char* what, F f) {
    // A missing object counts as an empty one, which makes each section of the file optional.
    // Items treats a missing list the same way.
    if (object == nullptr) return;
    if (!json_object_is_type(object, json_type_object)) Fail(std::string("Not an object: ") + what);
    json_object_object_foreach(object, key, value) f(std::string(key), value);
}

template <typename F>
void Items(json_object* array, const char* what, F f) {
    if (array == nullptr) return;
    if (!json_object_is_type(array, json_type_array)) Fail(std::string("Not a list: ") + what);
    const size_t n = json_object_array_length(array);
    for (size_t i = 0; i < n; ++i) f(json_object_array_get_idx(array, i));
}

// Vertices of a mesh or bounding box: plain x, y pairs when the list holds exactly
// 2 x `count` numbers, else the weighted form (for each vertex: n, then n times
// bone index, x, y, weight), every index checked.
void ReadVertices(const SkSkeletonData& data, SkAttachment* a, const std::vector<float>& v, int32_t count) {
    if (count < 0 || static_cast<size_t>(count) > (1u << 20)) Fail("Bad vertex count in " + a->name);
    a->vertexCount = count;
    // The length alone tells the two forms apart. A weighted vertex with n bones takes 1 + 4n
    // numbers, so when each vertex has at least one bone the list is at least 5 x `count` long and
    // is not taken for plain pairs.
    if (v.size() == static_cast<size_t>(count) * 2) {
        a->vertices = v;
        return;
    }
    // Bone counts and indices go to `bones`, and x, y, weight triples go to `vertices`. With a
    // count of 1, the list 2, 0, 5, 6, 0.5, 1, 7, 8, 0.5 gives bones 2, 0, 1 and vertices 5, 6,
    // 0.5, 7, 8, 0.5, with i ending at 9, the list's length.
    size_t i = 0;
    for (int32_t k = 0; k < count; ++k) {
        if (i >= v.size()) Fail("Weighted vertices cut short in " + a->name);
        const float nf = v[i++];
        // The range and whole-number checks come before the cast to an integer. They use the
        // number of bones read so far, so the bones must be complete before any attachment is
        // read.
        if (!(nf >= 0 && nf <= static_cast<float>(data.bones.size())) || nf != std::floor(nf))
            Fail("Bad bone count in " + a->name);
        const auto n = static_cast<int32_t>(nf);
        a->bones.push_back(n);
        for (int32_t b = 0; b < n; ++b) {
            if (i + 4 > v.size()) Fail("Weighted vertices cut short in " + a->name);
            const float bf = v[i];
            if (!(bf >= 0 && bf < static_cast<float>(data.bones.size())) || bf != std::floor(bf))
                Fail("Bone index out of range in " + a->name);
            a->bones.push_back(static_cast<int32_t>(bf));
            a->vertices.push_back(v[i + 1]);
            a->vertices.push_back(v[i + 2]);
            a->vertices.push_back(v[i + 3]);
            i += 4;
        }
    }
    // Numbers left over mean that the count and the list disagree, so the attachment is refused
    // rather than cut short.
    if (i != v.size()) Fail("Weighted vertices of " + a->name + " do not match its vertex count");
}

// Builds one attachment from its JSON map. The name falls back to the skin key and the path to the
// name, so an entry with neither looks up its atlas region by its key. A type not handled here
// gives null, which ReadSkin skips; a region or mesh whose atlas region is missing fails the read.
std::unique_ptr<SkAttachment> ReadAttachment(const SkSkeletonData& data, const SkAtlas* atlas, const std::string& key,
                                             json_object* map) {
    if (map == nullptr || !json_object_is_type(map, json_type_object)) Fail("Not an attachment: " + key);
    const std::string type = String(map, "type", "region");
    const std::string name = String(map, "name", key);
    const std::string path = String(map, "path", name);
    auto a = std::make_unique<SkAttachment>();
    a->name = name;
    a->path = path;
    float rgba[4] = {1, 1, 1, 1};
    if (Child(map, "color") != nullptr) Colour(String(map, "color", "ffffffff"), rgba);
    a->r = rgba[0], a->g = rgba[1], a->b = rgba[2], a->a = rgba[3];
    if (type == "region") {
        const SkAtlasRegion* region = atlas != nullptr ? atlas->FindRegion(path) : nullptr;
        if (region == nullptr) Fail("Region not found: " + path);
        a = SkAttachment_NewRegion(name, *region);
        // NewRegion returned a fresh attachment in place of the one coloured above, so the colour
        // has to be set again.
        a->r = rgba[0], a->g = rgba[1], a->b = rgba[2], a->a = rgba[3];
        a->x = Float(map, "x", 0);
        a->y = Float(map, "y", 0);
        a->scaleX = Float(map, "scaleX", 1);
        a->scaleY = Float(map, "scaleY", 1);
        a->rotation = Float(map, "rotation", 0);
        a->width = Float(map, "width", 32);
        a->height = Float(map, "height", 32);
        // Comes after the position, scale, rotation and size are set, since the offsets are to be
        // computed from the final values.
        a->UpdateOffset();
        return a;
    }
    if (type == "boundingbox") {
        a->kind = SK_ATTACHMENT_BOUNDING_BOX;
        const std::vector<float> v = Floats(Child(map, "vertices"), "vertices");
        json_object* countValue = Child(map, "vertexCount");
        // Without a vertexCount the list is taken as plain x, y pairs, so 8 numbers make 4
        // vertices. A weighted box therefore needs the count given.
        const int32_t count = countValue != nullptr ? static_cast<int32_t>(Float(map, "vertexCount", 0))
                                                    : static_cast<int32_t>(v.size() / 2);
        if (countValue == nullptr && v.size() % 2 != 0) Fail("Odd vertex list in " + name);
        ReadVertices(data, a.get(), v, count);
        return a;
    }
    if (type == "mesh" || type == "skinnedmesh" || type == "weightedmesh") {
        const SkAtlasRegion* region = atlas != nullptr ? atlas->FindRegion(path) : nullptr;
        if (region == nullptr) Fail("Region not found: " + path);
        a->rendererObject = region->page->rendererObject;
        a->regionUVs = Floats(Child(map, "uvs"), "uvs");
        if (a->regionUVs.size() % 2 != 0) Fail("Odd uv list in " + name);
        // The uv pairs set the vertex count, and the vertices and triangle indices are checked
        // against it. For this reason the uvs are read first.
        const auto count = static_cast<int32_t>(a->regionUVs.size() / 2);
        ReadVertices(data, a.get(), Floats(Child(map, "vertices"), "vertices"), count);
        // The kind follows from the data, not from the type string: a "mesh" with weighted
        // vertices becomes a skinned mesh, and a "skinnedmesh" with plain pairs becomes a plain
        // one.
        a->kind = a->bones.empty() ? SK_ATTACHMENT_MESH : SK_ATTACHMENT_SKINNED_MESH;
        for (float t : Floats(Child(map, "triangles"), "triangles")) {
            if (!(t >= 0 && t < static_cast<float>(count)) || t != std::floor(t))
                Fail("Triangle index out of range in " + name);
            a->triangles.push_back(static_cast<uint16_t>(t));
        }
        if (a->triangles.size() % 3 != 0) Fail("Triangle list of " + name + " is not whole triangles");
        // Needs regionUVs, which are relative to the region, and maps them into the region's
        // rectangle on the page, so it comes after they are read.
        a->UpdateMeshUVs(region->u, region->v, region->u2, region->v2, region->rotate);
        return a;
    }
    return nullptr;  // point, path, clipping and linked meshes are read and dropped
}

// Reads one skin, given as an object of slot names, each holding attachments by key. Slots are
// looked up by name, so they must all be read before any skin. Two entries with the same slot and
// key leave only the later one, because AddAttachment replaces.
void ReadSkin(SkSkeletonData* data, const SkAtlas* atlas, const std::string& skinName, json_object* slots) {
    auto skin = std::make_unique<SkSkin>();
    skin->name = skinName;
    Members(slots, "skin", [&](const std::string& slotName, json_object* attachments) {
        const SkSlotData* slot = data->FindSlot(slotName);
        if (slot == nullptr) Fail("Skin slot not found: " + slotName);
        Members(attachments, "attachments", [&](const std::string& key, json_object* map) {
            std::unique_ptr<SkAttachment> a = ReadAttachment(*data, atlas, key, map);
            if (a == nullptr) return;
            a->name = key;  // a skin finds its attachments by their key
            skin->AddAttachment(slot->index, std::move(a));
        });
    });
    // The raw pointer stays good after the move below, since only ownership passes to the list and
    // the skin itself does not move.
    if (skinName == "default") data->defaultSkin = skin.get();
    data->skins.push_back(std::move(skin));
}

// Accepts a string, a single number with c2 to c4 beside it, or a list of exactly four numbers.
// With no "curve" member, or a string other than "stepped", the curve keeps its default kind.
void ReadCurve(json_object* key, SkCurve* curve) {
    json_object* c = Child(key, "curve");
    if (c == nullptr) return;
    if (json_object_is_type(c, json_type_string)) {
        if (std::strcmp(json_object_get_string(c), "stepped") == 0) curve->kind = SK_CURVE_STEPPED;
        return;
    }
    if (IsNumber(c)) {
        // The flattened form: cx1 here, the other three beside it.
        curve->kind = SK_CURVE_BEZIER;
        curve->cx1 = Float(key, "curve", 0);
        curve->cy1 = Float(key, "c2", 0);
        curve->cx2 = Float(key, "c3", 1);
        curve->cy2 = Float(key, "c4", 1);
        return;
    }
    const std::vector<float> v = Floats(c, "curve");
    if (v.size() != 4) Fail("Bad curve");
    curve->kind = SK_CURVE_BEZIER;
    curve->cx1 = v[0], curve->cy1 = v[1], curve->cx2 = v[2], curve->cy2 = v[3];
}

// Keys in time order; answers the last key's time.
float ReadKeys(json_object* keys, SkTimeline* t, const char* what) {
    float last = 0;
    Items(keys, what, [&](json_object* key) {
        const float time = Float(key, "time", 0);
        // Equal times are allowed; only a step backwards fails.
        if (!t->times.empty() && time < t->times.back()) Fail(std::string("Keys out of order in ") + what);
        t->times.push_back(time);
        SkCurve curve;
        ReadCurve(key, &curve);
        t->curves.push_back(curve);
        switch (t->kind) {
            case SK_TIMELINE_ROTATE:
                t->values.push_back(Float(key, "angle", 0));
                break;
            case SK_TIMELINE_TRANSLATE:
                t->values.push_back(Float(key, "x", 0));
                t->values.push_back(Float(key, "y", 0));
                break;
            case SK_TIMELINE_SCALE:
                t->values.push_back(Float(key, "x", 1));
                // Scale falls back to 1, unlike translate's 0, so a key that omits an axis leaves
                // that axis unscaled.
                t->values.push_back(Float(key, "y", 1));
                break;
            case SK_TIMELINE_COLOR: {
                float rgba[4];
                Colour(String(key, "color", "ffffffff"), rgba);
                t->values.insert(t->values.end(), rgba, rgba + 4);
                break;
            }
            case SK_TIMELINE_ATTACHMENT:
                // An attachment key without a name, or with a null one, is stored as an empty
                // string.
                t->names.push_back(String(key, "name", ""));
                break;
        }
        last = time;
    });
    return last;
}

// Any other timeline: only its keys' times count, toward the duration.
float LastKeyTime(json_object* keys) {
    float last = 0;
    if (keys == nullptr) return 0;
    if (json_object_is_type(keys, json_type_array)) {
        Items(keys, "keys", [&](json_object* key) { last = std::fmax(last, Float(key, "time", 0)); });
    } else if (json_object_is_type(keys, json_type_object)) {
        // Some timelines nest their keys under further names, so objects are followed down until a
        // list turns up. {"a": {"b": [{"time": 0.5}, {"time": 2}]}} gives 2. A value that is
        // neither object nor list counts as 0.
        Members(keys, "keys", [&](const std::string&, json_object* v) { last = std::fmax(last, LastKeyTime(v)); });
    }
    return last;
}

// Turns one animation's JSON into timelines whose target is a bone or slot index, so both lists
// must already be read. The duration is the latest key time found, including keys of timelines
// that are not kept: a rotate ending at 1 and an event at 1.5 give 1.5.
void ReadAnimation(SkSkeletonData* data, const std::string& name, json_object* map) {
    auto animation = std::make_unique<SkAnimation>();
    animation->name = name;
    float duration = 0;
    Members(Child(map, "bones"), "bones", [&](const std::string& boneName, json_object* timelines) {
        const SkBoneData* bone = data->FindBone(boneName);
        if (bone == nullptr) Fail("Bone not found: " + boneName);
        Members(timelines, "bone timelines", [&](const std::string& kind, json_object* keys) {
            SkTimeline t;
            t.target = bone->index;
            if (kind == "rotate")
                t.kind = SK_TIMELINE_ROTATE;
            else if (kind == "translate")
                t.kind = SK_TIMELINE_TRANSLATE;
            else if (kind == "scale")
                t.kind = SK_TIMELINE_SCALE;
            else {
                duration = std::fmax(duration, LastKeyTime(keys));  // shear, flips: dropped
                return;
            }
            duration = std::fmax(duration, ReadKeys(keys, &t, kind.c_str()));
            // A timeline without keys is left out, so the timelines stored here have at least one
            // key.
            if (!t.times.empty()) animation->timelines.push_back(std::move(t));
        });
    });
    Members(Child(map, "slots"), "slots", [&](const std::string& slotName, json_object* timelines) {
        const SkSlotData* slot = data->FindSlot(slotName);
        if (slot == nullptr) Fail("Slot not found: " + slotName);
        Members(timelines, "slot timelines", [&](const std::string& kind, json_object* keys) {
            SkTimeline t;
            t.target = slot->index;
            if (kind == "attachment")
                t.kind = SK_TIMELINE_ATTACHMENT;
            else if (kind == "color")
                t.kind = SK_TIMELINE_COLOR;
            else {
                duration = std::fmax(duration, LastKeyTime(keys));
                return;
            }
            duration = std::fmax(duration, ReadKeys(keys, &t, kind.c_str()));
            if (!t.times.empty()) animation->timelines.push_back(std::move(t));
        });
    });
    // Read and dropped, their keys counting toward the duration.
    for (const char* dropped : {"ik", "transform", "path", "ffd", "deform", "drawOrder", "draworder", "events"})
        duration = std::fmax(duration, LastKeyTime(Child(map, dropped)));
    animation->duration = duration;
    data->animations.push_back(std::move(animation));
}

// Builds the data in the order bones, slots, skins, animations, because each stage looks up names
// from the earlier ones. The unique_ptr frees the half-built data if Fail throws; ownership passes
// to the caller only at the release.
SkSkeletonData* Read(SkJsonReader* reader, json_object* root) {
    auto data = std::make_unique<SkSkeletonData>();
    if (root == nullptr || !json_object_is_type(root, json_type_object)) Fail("The skeleton text is not an object");
    Items(Child(root, "bones"), "bones", [&](json_object* map) {
        auto bone = std::make_unique<SkBoneData>();
        bone->index = static_cast<int32_t>(data->bones.size());
        bone->name = String(map, "name", "");
        if (bone->name.empty()) Fail("A bone has no name");
        const std::string parent = String(map, "parent", "");
        if (!parent.empty()) {
            // The bone joins the list only at the end of this function, so a parent must be listed
            // before its children. A bone naming itself or a later one fails, which rules out
            // cycles and leaves parents at lower indices than their children.
            bone->parent = data->FindBone(parent);
            if (bone->parent == nullptr) Fail("Parent bone not found: " + parent);
        } else if (!data->bones.empty()) {
            Fail("Only the first bone may be without a parent: " + bone->name);
        }
        bone->length = Float(map, "length", 0);
        bone->x = Float(map, "x", 0);
        bone->y = Float(map, "y", 0);
        bone->rotation = Float(map, "rotation", 0);
        bone->scaleX = Float(map, "scaleX", 1);
        bone->scaleY = Float(map, "scaleY", 1);
        bone->inheritScale = Bool(map, "inheritScale", true);
        bone->inheritRotation = Bool(map, "inheritRotation", true);
        const std::string transform = String(map, "transform", "normal");
        // The "transform" names can only switch inheritance off. Any other value, "normal"
        // included, keeps what the two flags above gave.
        if (transform == "onlyTranslation")
            bone->inheritScale = bone->inheritRotation = false;
        else if (transform == "noRotationOrReflection")
            bone->inheritRotation = false;
        else if (transform == "noScale" || transform == "noScaleOrReflection")
            bone->inheritScale = false;
        data->bones.push_back(std::move(bone));
    });
    Items(Child(root, "slots"), "slots", [&](json_object* map) {
        auto slot = std::make_unique<SkSlotData>();
        slot->index = static_cast<int32_t>(data->slots.size());
        slot->name = String(map, "name", "");
        if (slot->name.empty()) Fail("A slot has no name");
        const std::string bone = String(map, "bone", "");
        slot->boneData = data->FindBone(bone);
        // Also catches a slot with no "bone" member, since the empty name matches no bone: unnamed
        // bones were refused above.
        if (slot->boneData == nullptr) Fail("Slot bone not found: " + bone);
        float rgba[4] = {1, 1, 1, 1};
        if (Child(map, "color") != nullptr) Colour(String(map, "color", "ffffffff"), rgba);
        slot->r = rgba[0], slot->g = rgba[1], slot->b = rgba[2], slot->a = rgba[3];
        // Only the name is kept, as the skins holding the attachments are read after the slots.
        slot->attachmentName = String(map, "attachment", "");
        data->slots.push_back(std::move(slot));
    });
    // A list holds skins with their own name and attachments; an object has the skin names as
    // keys. A missing member yields no skins, and any other type fails in Members.
    json_object* skins = Child(root, "skins");
    if (skins != nullptr && json_object_is_type(skins, json_type_array)) {
        Items(skins, "skins", [&](json_object* map) {
            ReadSkin(data.get(), reader->atlas, String(map, "name", ""), Child(map, "attachments"));
        });
    } else {
        Members(skins, "skins",
                [&](const std::string& name, json_object* map) { ReadSkin(data.get(), reader->atlas, name, map); });
    }
    Members(Child(root, "animations"), "animations",
            [&](const std::string& name, json_object* map) { ReadAnimation(data.get(), name, map); });
    return data.release();
}

}  // namespace

// The reader keeps the pointer to the atlas and uses it on each read, so the atlas must still
// exist when ReadData is called. With a null atlas, region and mesh attachments fail to find their
// region.
SkJsonReader* SkJsonReader_Create(SkAtlas* atlas) {
    auto* reader = new SkJsonReader();
    reader->atlas = atlas;
    return reader;
}

void SkJsonReader_Dispose(SkJsonReader* reader) { delete reader; }

// Returns data the caller frees with SkSkeletonData_Dispose, or null with the reason in
// reader->error. The error is cleared at the start, so it describes the latest call only.
SkSkeletonData* SkJsonReader_ReadData(SkJsonReader* reader, const char* json, int32_t length) {
    if (reader == nullptr) return nullptr;
    reader->error.clear();
    if (json == nullptr || length < 0) {
        reader->error = "No skeleton text";
        return nullptr;
    }
    json_tokener* tokener = json_tokener_new();
    json_object* root = json_tokener_parse_ex(tokener, json, length);
    const json_tokener_error status = json_tokener_get_error(tokener);
    json_tokener_free(tokener);
    if (root == nullptr || status != json_tokener_success) {
        if (root != nullptr) json_object_put(root);
        reader->error = std::string("Invalid skeleton JSON: ") +
                        json_tokener_error_desc(status == json_tokener_success ? json_tokener_continue : status);
        return nullptr;
    }
    SkSkeletonData* data = nullptr;
    try {
        data = Read(reader, root);
    } catch (const ReadError& e) {
        reader->error = e.message;
    } catch (const std::bad_alloc&) {
        reader->error = "Out of memory reading the skeleton";
    }
    // Drops the only reference to the JSON tree, after success and caught failure alike. The
    // skeleton data holds copies of its strings and numbers, so it does not need the tree.
    json_object_put(root);
    return data;
}

SkSkeletonData* SkJsonReader_ReadFile(SkJsonReader* reader, const char* path) {
    if (reader == nullptr) return nullptr;
    const SkKitCallbacks& callbacks = SkKit_Callbacks();
    int32_t length = 0;
    // A missing hook, a null path and a failed read all end in the same error. The hook's buffer
    // is released with free below, so it must come from malloc or its kin.
    char* text = callbacks.readFile != nullptr && path != nullptr ? callbacks.readFile(path, &length) : nullptr;
    if (text == nullptr) {
        reader->error = std::string("Unable to read skeleton file: ") + (path != nullptr ? path : "");
        return nullptr;
    }
    SkSkeletonData* data = SkJsonReader_ReadData(reader, text, length);
    std::free(text);
    return data;
}

void SkSkeletonData_Dispose(SkSkeletonData* data) { delete data; }

// Searches in list order, so the first of several bones with the same name wins. The pointer
// belongs to the data and must not be used after it is disposed.
SkBoneData* SkSkeletonData::FindBone(const std::string& name) const {
    for (const auto& b : bones)
        if (b->name == name) return b.get();
    return nullptr;
}
SkSlotData* SkSkeletonData::FindSlot(const std::string& name) const {
    for (const auto& s : slots)
        if (s->name == name) return s.get();
    return nullptr;
}
SkSkin* SkSkeletonData::FindSkin(const std::string& name) const {
    for (const auto& s : skins)
        if (s->name == name) return s.get();
    return nullptr;
}
SkAnimation* SkSkeletonData::FindAnimation(const std::string& name) const {
    for (const auto& a : animations)
        if (a->name == name) return a.get();
    return nullptr;
}

// The slot index and the name must both match, so the same attachment name can be used under
// different slots.
SkAttachment* SkSkin::GetAttachment(int32_t slotIndex, const std::string& attachmentName) const {
    for (const Entry& e : entries)
        if (e.slotIndex == slotIndex && e.attachment->name == attachmentName) return e.attachment.get();
    return nullptr;
}

// Takes ownership and keeps each slot and name pair unique. Set the attachment's name before
// calling, as the match is made on it. Replacing an entry destroys the old attachment, so pointers
// taken to it earlier become invalid.
void SkSkin::AddAttachment(int32_t slotIndex, std::unique_ptr<SkAttachment> attachment) {
    for (Entry& e : entries) {
        if (e.slotIndex == slotIndex && e.attachment->name == attachment->name) {
            e.attachment = std::move(attachment);
            return;
        }
    }
    entries.push_back(Entry{slotIndex, std::move(attachment)});
}
