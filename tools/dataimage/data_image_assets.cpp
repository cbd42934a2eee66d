/*
 * Turns plain descriptions of sprites, fonts, shaders and other assets into chunks of a data
 * image. Each chunk function moves or copies its descriptions into a callback and returns it with
 * the chunk's name; nothing is written until that callback runs with an image and a chunk builder.
 * Inside, an offset is written against a label, and the label is bound when its record is reached.
 * Sprites, backgrounds and fonts point into the texture page entries through one shared
 * TexturePageEntryRefs, which has to be the object given to TexturePageEntryChunk as well, since
 * that function binds the labels.
 */
#include "data_image_assets.h"

#include <utility>

#include "draw/sprite/skeleton_scramble.h"

namespace dataimage {

// Having extendedKind set sends SpriteChunk down its extended branch, which writes the block and
// then skips frames and masks. They are cleared here because they would not reach the image;
// frameCount stays in the description but is not written either.
SpriteDesc VectorSprite(SpriteDesc base, std::vector<uint8_t> block) {
    base.extendedKind = 1;
    base.extendedData = std::move(block);
    base.frameEntries.clear();
    base.masks.clear();
    return base;
}

// With a null refs every frame offset is written as 0, so a sprite can be described without any
// texture page entries. The callback holds its own share of refs, so the labels last as long as
// the chunk description does.
CustomChunkDesc SpriteChunk(std::vector<std::optional<SpriteDesc>> sprites,
                            std::shared_ptr<TexturePageEntryRefs> refs) {
    return CustomChunkDesc{
        "SPRT", [sprites = std::move(sprites), refs](ImageBuilder& image, ChunkBuilder& c) {
            std::vector<Label> slots = c.ListHeader(static_cast<uint32_t>(sprites.size()));
            for (size_t i = 0; i < sprites.size(); ++i) {
                // An empty slot still counts in the list header, so the sprites after it keep
                // their index. Its label is left unbound.
                if (!sprites[i]) continue;
                const SpriteDesc& s = *sprites[i];
                // Align comes before Bind so that the slot's offset names the record itself and
                // not the padding in front of it.
                c.Align(4);
                c.Bind(slots[i]);
                // The box is stored left, right, bottom, top.
                c.Text(s.name).I32(s.width).I32(s.height).I32(s.bboxLeft).I32(s.bboxRight).I32(s.bboxBottom);
                c.I32(s.bboxTop).I32(s.transparent).I32(s.smooth).I32(s.preload).I32(s.bboxMode).I32(s.precise);
                c.I32(s.xOrigin).I32(s.yOrigin);
                if (s.extendedKind) {
                    // The -1 stands where a plain sprite has its frame count. The block follows
                    // raw, with no length written before it.
                    c.I32(-1).I32(1).I32(*s.extendedKind).I32(0);
                    c.Raw(s.extendedData.data(), s.extendedData.size());
                    continue;
                }
                c.I32(s.frameCount);
                for (int32_t f = 0; f < s.frameCount; ++f) {
                    // frameCount decides how many offsets are written, whatever the size of
                    // frameEntries. With a frameCount of 3 and two entries the third offset is 0;
                    // entries beyond frameCount are ignored.
                    if (refs != nullptr && static_cast<size_t>(f) < s.frameEntries.size()) {
                        c.OffsetOf(refs->At(image, static_cast<size_t>(s.frameEntries[static_cast<size_t>(f)])));
                    } else {
                        c.U32(0);
                    }
                }
                // The number of masks is independent of frameCount: one mask may serve several
                // frames, or there may be none.
                c.I32(static_cast<int32_t>(s.masks.size()));
                // One bit per pixel, rounded up to whole bytes for each row: a width of 10 gives
                // (10 + 7) / 8 = 2 bytes.
                const size_t rowBytes = (static_cast<size_t>(s.width) + 7) / 8;
                for (const std::vector<uint8_t>& mask : s.masks) {
                    for (int32_t y = 0; y < s.height; ++y) {
                        // Each row starts from zeroed bytes, so the unused bits at its end stay 0.
                        std::vector<uint8_t> row(rowBytes, 0);
                        for (int32_t x = 0; x < s.width; ++x) {
                            const size_t at =
                                static_cast<size_t>(y) * static_cast<size_t>(s.width) + static_cast<size_t>(x);
                            // The description holds one byte per pixel, row by row, and any
                            // non-zero value sets the bit. The leftmost pixel takes the highest
                            // bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1. A mask shorter than
                            // width x height reads as clear for the rest.
                            if (at < mask.size() && mask[at] != 0)
                                row[static_cast<size_t>(x) / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
                        }
                        c.Raw(row.data(), row.size());
                    }
                }
            }
        }};
}

CustomChunkDesc BackgroundChunk(std::vector<std::optional<BackgroundDesc>> backgrounds,
                                std::shared_ptr<TexturePageEntryRefs> refs) {
    return CustomChunkDesc{"BGND", [backgrounds = std::move(backgrounds), refs](ImageBuilder& image, ChunkBuilder& c) {
                               std::vector<Label> slots = c.ListHeader(static_cast<uint32_t>(backgrounds.size()));
                               for (size_t i = 0; i < backgrounds.size(); ++i) {
                                   if (!backgrounds[i]) continue;
                                   const BackgroundDesc& b = *backgrounds[i];
                                   c.Align(4);
                                   c.Bind(slots[i]);
                                   c.Text(b.name).I32(b.transparent).I32(b.smooth).I32(b.preload);
                                   // An entry needs refs to become an offset; an entry given with
                                   // a null refs is written as 0, just like no entry.
                                   if (b.entry && refs != nullptr) {
                                       c.OffsetOf(refs->At(image, static_cast<size_t>(*b.entry)));
                                   } else {
                                       c.U32(0);
                                   }
                               }
                           }};
}

// Three nested lists: packages, their files, and the files' functions. At each level the offsets
// come before the records they point to, so the order of the writes below is the layout itself.
// Only packages are aligned.
CustomChunkDesc ExtensionChunk(std::vector<std::optional<ExtensionPackageDesc>> packages) {
    return CustomChunkDesc{
        "EXTN", [packages = std::move(packages)](ImageBuilder& image, ChunkBuilder& c) {
            // A count and its offsets, labels bound where the entries follow; 0 for an empty slot.
            auto offsets = [&](const auto& list) {
                // The labels stay parallel to the list, so a record's index finds its label. An
                // empty slot keeps a default label, which the loops below must not bind; they skip
                // the same slots.
                std::vector<Label> labels(list.size());
                c.U32(static_cast<uint32_t>(list.size()));
                for (size_t i = 0; i < list.size(); ++i) {
                    if (!list[i]) {
                        c.U32(0);
                        continue;
                    }
                    labels[i] = image.NewLabel();
                    c.OffsetOf(labels[i]);
                }
                return labels;
            };
            std::vector<Label> slots = c.ListHeader(static_cast<uint32_t>(packages.size()));
            for (size_t p = 0; p < packages.size(); ++p) {
                if (!packages[p]) continue;
                const ExtensionPackageDesc& package = *packages[p];
                c.Align(4);
                c.Bind(slots[p]);
                c.Text(package.name).Text(package.text2).Text(package.text3);
                std::vector<Label> files = offsets(package.files);
                for (size_t f = 0; f < package.files.size(); ++f) {
                    if (!package.files[f]) continue;
                    const ExtensionFileDesc& file = *package.files[f];
                    c.Bind(files[f]);
                    c.Text(file.fileName).Text(file.finalName).Text(file.initName).I32(file.kind);
                    // The function offsets close the file's own record, and the functions' records
                    // follow before the next file's record begins.
                    std::vector<Label> functions = offsets(file.functions);
                    for (size_t i = 0; i < file.functions.size(); ++i) {
                        if (!file.functions[i]) continue;
                        const ExtensionFunctionDesc& function = *file.functions[i];
                        c.Bind(functions[i]);
                        c.Text(function.name).I32(function.id).I32(function.kind).I32(function.returnType);
                        c.Text(function.externalName).I32(static_cast<int32_t>(function.argTypes.size()));
                        for (int32_t type : function.argTypes) c.I32(type);
                    }
                }
            }
        }};
}

CustomChunkDesc FontChunk(std::vector<std::optional<FontDesc>> fonts, std::shared_ptr<TexturePageEntryRefs> refs,
                          std::vector<uint16_t> codeTable) {
    // A table of any size but 256 is replaced as a whole, not padded: bytes 0 to 127 map to
    // themselves and 128 to 255 to '?'. So 0x41 stays 0x41 and 0xE9 becomes '?'.
    if (codeTable.size() != 256) {
        codeTable.assign(256, '?');
        for (uint16_t b = 0; b < 128; ++b) codeTable[b] = b;
    }
    return CustomChunkDesc{
        "FONT", [fonts = std::move(fonts), refs, codeTable](ImageBuilder& image, ChunkBuilder& c) {
            std::vector<Label> slots = c.ListHeader(static_cast<uint32_t>(fonts.size()));
            for (size_t i = 0; i < fonts.size(); ++i) {
                if (!fonts[i]) continue;
                const FontDesc& f = *fonts[i];
                c.Align(4);
                c.Bind(slots[i]);
                c.Text(f.name).Text(f.fontName).I32(f.size).U32(f.bold ? 1 : 0).U32(f.italic ? 1 : 0);
                c.U16(f.first).U8(f.charset).U8(f.antialias).I32(f.last);
                if (f.entry && refs != nullptr) {
                    c.OffsetOf(refs->At(image, static_cast<size_t>(*f.entry)));
                } else {
                    c.U32(0);
                }
                c.F32(f.xScale).F32(f.yScale).I32(static_cast<int32_t>(f.glyphs.size()));
                std::vector<Label> glyphs;
                // All glyph offsets are written before the first glyph, directly after the count,
                // hence the two passes over the same list.
                for (size_t g = 0; g < f.glyphs.size(); ++g) {
                    glyphs.push_back(image.NewLabel());
                    c.OffsetOf(glyphs.back());
                }
                for (size_t g = 0; g < f.glyphs.size(); ++g) {
                    const FontGlyphDesc& d = f.glyphs[g];
                    c.Bind(glyphs[g]);
                    c.U16(d.character);
                    // The cast keeps the bit pattern of negative values, so an offset of -1 is
                    // stored as 0xFFFF.
                    for (int16_t v : {d.x, d.y, d.w, d.h, d.shift, d.offset}) c.U16(static_cast<uint16_t>(v));
                }
            }
            // The code table is written once, after the last font, even when the list is empty. A
            // glyph is seven 16-bit values, 14 bytes, so an odd number of them ends off a 4-byte
            // boundary and the table needs the alignment.
            c.Align(4);
            for (uint16_t character : codeTable) c.U16(character);
        }};
}

CustomChunkDesc PathChunk(std::vector<std::optional<PathDesc>> paths) {
    return CustomChunkDesc{
        "PATH", [paths = std::move(paths)](ImageBuilder&, ChunkBuilder& c) {
            std::vector<Label> slots = c.ListHeader(static_cast<uint32_t>(paths.size()));
            for (size_t i = 0; i < paths.size(); ++i) {
                if (!paths[i]) continue;
                const PathDesc& p = *paths[i];
                c.Align(4);
                c.Bind(slots[i]);
                c.Text(p.name).I32(p.kind).I32(p.closed).I32(p.precision).I32(static_cast<int32_t>(p.points.size()));
                // Points lie inline after their count, without offsets of their own, so a path
                // needs no label but its slot.
                for (const PathPointDesc& point : p.points) c.F32(point.x).F32(point.y).F32(point.speed);
            }
        }};
}

CustomChunkDesc ShaderChunk(std::vector<std::optional<ShaderDesc>> shaders) {
    return CustomChunkDesc{"SHDR", [shaders = std::move(shaders)](ImageBuilder& image, ChunkBuilder& c) {
                               std::vector<Label> slots = c.ListHeader(static_cast<uint32_t>(shaders.size()));
                               for (size_t i = 0; i < shaders.size(); ++i) {
                                   if (!shaders[i]) continue;
                                   const ShaderDesc& s = *shaders[i];
                                   c.Align(4);
                                   c.Bind(slots[i]);
                                   c.Text(s.name);
                                   // The top bit of the type word tells whether a version and
                                   // blobs follow, so the type's own top bit is cleared first.
                                   // Type 1 is written as 0x80000001 with a version and as 1
                                   // without.
                                   uint32_t type = static_cast<uint32_t>(s.type) & 0x7FFFFFFFu;
                                   c.U32(s.version ? type | 0x80000000u : type);
                                   for (const std::optional<std::string>& source : s.sources) {
                                       if (source) {
                                           c.Text(*source);
                                       } else {
                                           // An absent source is written differently from an empty
                                           // one, and it still takes its place so that the sources
                                           // after it do not shift.
                                           c.NoText();
                                       }
                                   }
                                   c.U32(static_cast<uint32_t>(s.attributes.size()));
                                   for (const std::optional<std::string>& name : s.attributes) {
                                       if (name) {
                                           c.Text(*name);
                                       } else {
                                           c.NoText();
                                       }
                                   }
                                   // Without a version the record ends here, in step with the
                                   // clear top bit of the type word.
                                   if (!s.version) continue;
                                   c.I32(*s.version);
                                   // The version fixes the number of offset and size pairs: 6 from
                                   // version 2 on, 4 for version 1, none below. Blobs past that
                                   // number are not written, so version 1 with six blobs loses the
                                   // last two.
                                   int pairs = *s.version >= 2 ? 6 : *s.version >= 1 ? 4 : 0;
                                   std::vector<Label> data;
                                   for (int b = 0; b < pairs; ++b) {
                                       // A label is made even for a missing blob, so that data[b]
                                       // matches blob b in the second pass.
                                       data.push_back(image.NewLabel());
                                       bool present = static_cast<size_t>(b) < s.blobs.size() && !s.blobs[b].empty();
                                       if (present) {
                                           c.OffsetOf(data.back());
                                       } else {
                                           c.U32(0);
                                       }
                                       c.U32(present ? static_cast<uint32_t>(s.blobs[b].size()) : 0);
                                   }
                                   for (int b = 0; b < pairs; ++b) {
                                       // This test has to stay the exact opposite of `present`
                                       // above: a blob whose offset was written must be bound
                                       // here.
                                       if (static_cast<size_t>(b) >= s.blobs.size() || s.blobs[b].empty()) continue;
                                       c.Bind(data[static_cast<size_t>(b)]);
                                       c.Raw(s.blobs[b].data(), s.blobs[b].size());
                                   }
                               }
                           }};
}

// Makes labels up to the index asked for, so chunks may refer to an entry before or after the
// entries themselves are written: At(3) on an empty list makes labels 0 to 3. The labels stay
// those of the image that first asked, so one object serves one image. An index must be below the
// number of entries in the page entry chunk, or its label is never bound.
Label TexturePageEntryRefs::At(ImageBuilder& image, size_t index) {
    while (labels.size() <= index) labels.push_back(image.NewLabel());
    return labels[index];
}

CustomChunkDesc TexturePageEntryChunk(std::vector<TexturePageEntryDesc> entries,
                                      std::shared_ptr<TexturePageEntryRefs> refs) {
    return {"TPAG", [entries, refs](ImageBuilder& image, ChunkBuilder& c) {
                std::vector<Label> records;
                c.U32(static_cast<uint32_t>(entries.size()));
                for (size_t i = 0; i < entries.size(); ++i) {
                    // With refs, entry i gets the label that sprites, backgrounds and fonts use
                    // for index i. Without refs the label is private to this chunk.
                    records.push_back(refs != nullptr ? refs->At(image, i) : image.NewLabel());
                    c.OffsetOf(records.back());
                }
                for (size_t i = 0; i < entries.size(); ++i) {
                    c.Bind(records[i]);
                    for (int16_t field : entries[i].fields) c.U16(static_cast<uint16_t>(field));
                    c.U16(static_cast<uint16_t>(entries[i].page));
                }
            }};
}

// Written in three steps: the list, one small record per image, then the image bytes. An empty
// image keeps its record, with 0 for its offset.
CustomChunkDesc TextureChunk(std::vector<std::vector<uint8_t>> images) {
    return {"TXTR", [images](ImageBuilder& image, ChunkBuilder& c) {
                std::vector<Label> records = c.ListHeader(static_cast<uint32_t>(images.size()));
                std::vector<Label> data;
                // Labels are made for empty images too, only to keep the indices equal; those are
                // neither referred to nor bound.
                for (size_t i = 0; i < images.size(); ++i) data.push_back(image.NewLabel());
                for (size_t i = 0; i < images.size(); ++i) {
                    c.Bind(records[i]);
                    c.U32(0);
                    if (images[i].empty()) {
                        c.U32(0);
                    } else {
                        c.OffsetOf(data[i]);
                    }
                }
                for (size_t i = 0; i < images.size(); ++i) {
                    if (images[i].empty()) continue;
                    c.Bind(data[i]);
                    for (uint8_t b : images[i]) c.U8(b);
                }
            }};
}

std::vector<uint8_t> SamplePagePng() {
    return {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44,
            0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72,
            0xB6, 0x0D, 0x24, 0x00, 0x00, 0x00, 0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8,
            0xCF, 0xC0, 0xF0, 0x1F, 0x0A, 0x21, 0x14, 0x00, 0x45, 0xCC, 0x07, 0xF9, 0x66, 0xCB, 0xFF,
            0x39, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
}

}  // namespace dataimage

namespace dataimage {

// Lays out five words (three lengths, then the page's width and height), the two texts and the
// page image, without padding. With 10 bytes of json and 6 of atlas, the json starts at 20, the
// atlas at 30 and the image at 36.
std::vector<uint8_t> SkeletonSpriteData(const std::string& json, const std::string& atlas,
                                        const std::vector<uint8_t>& pageImage, int32_t pageWidth, int32_t pageHeight) {
    std::vector<uint8_t> out;
    auto word = [&out](uint32_t v) {
        // Lowest byte first, whatever the host's byte order: 0x0102 becomes 02 01 00 00.
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
    };
    word(static_cast<uint32_t>(json.size()));
    word(static_cast<uint32_t>(atlas.size()));
    word(static_cast<uint32_t>(pageImage.size()));
    word(static_cast<uint32_t>(pageWidth));
    word(static_cast<uint32_t>(pageHeight));
    for (const std::string* text : {&json, &atlas}) {
        // A position and not a pointer, because the insert may move the vector's storage.
        const size_t at = out.size();
        out.insert(out.end(), text->begin(), text->end());
        // Each text is scrambled by a call of its own, in the output copy, so the caller's strings
        // stay as they were. The page image is appended afterwards and stays unscrambled.
        Skeleton_Scramble(out.data() + at, text->size());
    }
    out.insert(out.end(), pageImage.begin(), pageImage.end());
    return out;
}

}  // namespace dataimage
