/*
 * Writes the ROOM chunk, where a room is a fixed record followed by the lists its offsets name.
 * Labels for those lists are made before the record is written and bound as the lists follow in
 * order: backgrounds, views, instances, tiles and, from record version 2, layers. The tile and
 * background writers serve both the room's own lists and its layers, so a change to their fields
 * alters both places.
 */
#include "data_image_rooms.h"

namespace dataimage {

namespace {

void WriteTile(ChunkBuilder& c, const RoomTileDesc& t) {
    c.I32(t.x).I32(t.y).I32(t.background).I32(t.sourceLeft).I32(t.sourceTop).I32(t.width).I32(t.height);
    c.I32(t.depth).I32(t.id).F32(t.xScale).F32(t.yScale).U32(t.colour);
}

void WriteBackground(ChunkBuilder& c, const RoomBackgroundDesc& b) {
    c.I32(b.visible).I32(b.foreground).I32(b.index).I32(b.x).I32(b.y).I32(b.tileHorizontal).I32(b.tileVertical);
    c.I32(b.hSpeed).I32(b.vSpeed).I32(b.stretch);
}

// A list {count, offsets} of elements that `write` puts down one after another.
template <typename Element, typename Write>
void WriteList(ChunkBuilder& c, const std::vector<Element>& elements, Write write) {
    std::vector<Label> slots = c.ListHeader(static_cast<uint32_t>(elements.size()));
    for (size_t i = 0; i < elements.size(); ++i) {
        c.Bind(slots[i]);
        write(elements[i]);
    }
}

}  // namespace

CustomChunkDesc RoomChunk(std::vector<std::optional<RoomDesc>> rooms) {
    return CustomChunkDesc{
        "ROOM", [rooms = std::move(rooms)](ImageBuilder& image, ChunkBuilder& c) {
            std::vector<Label> slots = c.ListHeader(static_cast<uint32_t>(rooms.size()));
            for (size_t i = 0; i < rooms.size(); ++i) {
                if (!rooms[i]) continue;
                const RoomDesc& r = *rooms[i];
                c.Align(4);
                c.Bind(slots[i]);
                const Label backgrounds = image.NewLabel();
                const Label views = image.NewLabel();
                const Label instances = image.NewLabel();
                const Label tiles = image.NewLabel();
                const Label layers = image.NewLabel();
                // The low bits are switches and the high half is the record version. Views
                // enabled, display kept and version 2 give 1 | 4 | 0x20000 = 0x20005.
                const uint32_t flags = (r.viewsEnabled ? 1u : 0u) | (r.viewClear ? 2u : 0u) |
                                       (r.keepDisplay ? 4u : 0u) | static_cast<uint32_t>(r.recordVersion) << 16;
                c.Text(r.name).Text(r.caption).I32(r.width).I32(r.height).I32(r.speed).I32(r.persistent);
                c.U32(r.colour).I32(r.showColour).I32(r.creationCode).U32(flags);
                c.OffsetOf(backgrounds).OffsetOf(views).OffsetOf(instances).OffsetOf(tiles);
                // The four numbers after the physics flag are constants, the same for every room.
                c.I32(r.physics).I32(0).I32(0).I32(1024).I32(768);
                c.F32(r.gravityX).F32(r.gravityY).F32(r.pixelsToMetres);
                if (r.recordVersion >= 2) c.OffsetOf(layers);

                c.Bind(backgrounds);
                WriteList(c, r.backgrounds, [&](const RoomBackgroundDesc& b) { WriteBackground(c, b); });
                c.Bind(views);
                WriteList(c, r.views, [&](const RoomViewDesc& v) {
                    c.I32(v.visible).I32(v.viewX).I32(v.viewY).I32(v.viewWidth).I32(v.viewHeight).I32(v.portX);
                    c.I32(v.portY).I32(v.portWidth).I32(v.portHeight).I32(v.hBorder).I32(v.vBorder).I32(v.hSpeed);
                    c.I32(v.vSpeed).I32(v.followObject);
                });
                c.Bind(instances);
                WriteList(c, r.instances, [&](const RoomInstanceDesc& p) {
                    c.I32(p.x).I32(p.y).I32(p.objectIndex).I32(p.id).I32(p.creationCode).F32(p.xScale).F32(p.yScale);
                    c.U32(p.colour).F32(p.rotation);
                });
                c.Bind(tiles);
                WriteList(c, r.tiles, [&](const RoomTileDesc& t) { WriteTile(c, t); });
                // Must match the test that wrote the layers offset above: below version 2 that
                // label is neither referenced nor bound, and the loop moves on to the next room.
                if (r.recordVersion < 2) continue;

                c.Bind(layers);
                std::vector<Label> tileLists;
                // The fields after the first three depend on the kind. Kind 2 holds its ids
                // inline, while kind 3 holds just an offset, because its tile list goes after the
                // whole layer list. Any other kind except 1 ends after the three common fields.
                WriteList(c, r.layers, [&](const RoomLayerDesc& l) {
                    c.I32(l.id).I32(l.kind).I32(l.depth);
                    if (l.kind == 1) {
                        WriteBackground(c, l.background);
                        c.U32(l.colour);
                    } else if (l.kind == 2) {
                        c.I32(static_cast<int32_t>(l.instanceIds.size()));
                        for (int32_t id : l.instanceIds) c.I32(id);
                    } else if (l.kind == 3) {
                        tileLists.push_back(image.NewLabel());
                        c.OffsetOf(tileLists.back());
                    }
                });
                // Labels were pushed for kind 3 layers alone, so this pass must use the same order
                // and the same filter. For kinds 3, 1, 3 the third layer takes label 1, not 2.
                size_t next = 0;
                for (const RoomLayerDesc& l : r.layers) {
                    if (l.kind != 3) continue;
                    c.Bind(tileLists[next++]);
                    WriteList(c, l.tiles, [&](const RoomTileDesc& t) { WriteTile(c, t); });
                }
            }
        }};
}

}  // namespace dataimage
