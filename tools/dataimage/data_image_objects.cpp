/*
 * Writes the OBJT, TMLN and SCPT chunks from descriptions held inside the returned callbacks.
 * Objects and timelines are trees of offsets: a table of forward references goes out first, then
 * the records it names, with labels joining the two. Both end in the same event data block, which
 * leads to a code index through one action record. Scripts are flat records that hold their code
 * index directly.
 */
#include "data_image_objects.h"

namespace dataimage {

namespace {

// {action count 1, offset of the action record}, then the action record: 32 bytes
// the runner does not read, then the code index.
void WriteEventData(ImageBuilder& image, ChunkBuilder& c, int32_t codeIndex) {
    // The label is needed because the offset is written before the record it names. The block
    // takes 44 bytes: count, offset, and the 36-byte action record straight after them.
    Label action = image.NewLabel();
    c.I32(1).OffsetOf(action);
    c.Bind(action);
    c.Zeros(32).I32(codeIndex);
}

}  // namespace

CustomChunkDesc ObjectChunk(std::vector<std::optional<ObjectDesc>> objects, int32_t version) {
    return CustomChunkDesc{
        "OBJT", [objects = std::move(objects), version](ImageBuilder& image, ChunkBuilder& c) {
            std::vector<Label> slots = c.ListHeader(static_cast<uint32_t>(objects.size()));
            for (size_t i = 0; i < objects.size(); ++i) {
                if (!objects[i]) continue;
                const ObjectDesc& o = *objects[i];
                c.Align(4);
                c.Bind(slots[i]);
                c.Text(o.name).I32(o.sprite).I32(o.visible).I32(o.solid).I32(o.depth).I32(o.persistent);
                c.I32(o.parent).I32(o.mask);
                // The layout depends on the version passed in, not on the object. The point count
                // comes before the version 9 fields but the points come after them, so a reader
                // must hold the count until then.
                if (version > 5) {
                    c.I32(o.usesPhysics).I32(o.sensor).I32(o.shape).F32(o.density).F32(o.restitution).I32(o.group);
                    c.F32(o.linearDamping).F32(o.angularDamping).I32(static_cast<int32_t>(o.points.size()));
                    if (version >= 9) c.F32(o.friction).I32(o.awake).I32(o.kinematic);
                    for (const auto& [x, y] : o.points) c.F32(x).F32(y);
                }
                c.I32(o.typeCount);
                std::vector<Label> lists;
                // The offsets of all the lists must stand together right after the type count, so
                // the lists themselves wait for a second pass over the same labels.
                for (int32_t t = 0; t < o.typeCount; ++t) {
                    lists.push_back(image.NewLabel());
                    c.OffsetOf(lists.back());
                }
                for (int32_t t = 0; t < o.typeCount; ++t) {
                    c.Bind(lists[static_cast<size_t>(t)]);
                    const std::vector<EventDesc> none;
                    // The type count may differ from the 12 stored lists. With 14, types 12 and 13
                    // get lists of count 0; with 10, the events of types 10 and 11 are not
                    // written. Both choices are const lvalues, so the reference binds without
                    // copying a list.
                    const std::vector<EventDesc>& events = t < 12 ? o.events[static_cast<size_t>(t)] : none;
                    std::vector<Label> records;
                    c.I32(static_cast<int32_t>(events.size()));
                    for (size_t e = 0; e < events.size(); ++e) {
                        records.push_back(image.NewLabel());
                        c.OffsetOf(records.back());
                    }
                    for (size_t e = 0; e < events.size(); ++e) {
                        // An event record is its number followed by the event data, 48 bytes in
                        // all, which puts the code index 44 bytes after the bound position.
                        c.Bind(records[e]);
                        c.I32(events[e].number);
                        WriteEventData(image, c, events[e].codeIndex);
                    }
                }
            }
        }};
}

CustomChunkDesc TimelineChunk(std::vector<std::optional<TimelineDesc>> timelines) {
    return CustomChunkDesc{"TMLN", [timelines = std::move(timelines)](ImageBuilder& image, ChunkBuilder& c) {
                               std::vector<Label> slots = c.ListHeader(static_cast<uint32_t>(timelines.size()));
                               for (size_t i = 0; i < timelines.size(); ++i) {
                                   if (!timelines[i]) continue;
                                   const TimelineDesc& t = *timelines[i];
                                   c.Align(4);
                                   c.Bind(slots[i]);
                                   c.Text(t.name).I32(static_cast<int32_t>(t.moments.size()));
                                   std::vector<Label> data;
                                   for (const MomentDesc& m : t.moments) {
                                       data.push_back(image.NewLabel());
                                       // Moments are written in the order given, without sorting.
                                       // For two moments the pairs fill record bytes 8 to 23, so
                                       // the first data block starts at 24 and the second at 68.
                                       c.I32(m.time).OffsetOf(data.back());
                                   }
                                   for (size_t m = 0; m < t.moments.size(); ++m) {
                                       c.Bind(data[m]);
                                       WriteEventData(image, c, t.moments[m].codeIndex);
                                   }
                               }
                           }};
}

CustomChunkDesc ScriptChunk(std::vector<std::optional<ScriptDesc>> scripts) {
    return CustomChunkDesc{"SCPT", [scripts = std::move(scripts)](ImageBuilder&, ChunkBuilder& c) {
                               std::vector<Label> slots = c.ListHeader(static_cast<uint32_t>(scripts.size()));
                               for (size_t i = 0; i < scripts.size(); ++i) {
                                   if (!scripts[i]) continue;
                                   // No alignment step here: a record is two 4-byte fields, so one
                                   // record cannot push the next off a 4-byte boundary.
                                   c.Bind(slots[i]);
                                   c.Text(scripts[i]->name).I32(scripts[i]->codeIndex);
                               }
                           }};
}

}  // namespace dataimage
