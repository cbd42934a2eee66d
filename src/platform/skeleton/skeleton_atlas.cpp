// The atlas text: pages, each a name line and its "key: value" lines, separated by
// blank lines; regions, each a name line and its indented "key: value" lines.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/skeleton/skeleton_kit.h"

namespace {

// Hooks shared by the whole kit, held as a copy of what SkKit_SetCallbacks was given. The readFile
// hook must be set before an atlas can be made from a file, while a null texture hook is skipped.
SkKitCallbacks g_callbacks;
bool g_yDown = false;

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return s.substr(b, e - b);
}

// Up to `count` comma-separated integers; false when one does not read.
bool ReadInts(const std::string& value, int32_t* out, int count) {
    // Fewer parts than `count` give false, but parts past `count` are left unread: with a count of
    // 2, "10" fails and "10,20,30" gives 10 and 20. Numbers read before a failure stay in `out`.
    size_t at = 0;
    for (int i = 0; i < count; ++i) {
        const size_t comma = value.find(',', at);
        const std::string part = Trim(value.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (part.empty()) return false;
        char* end = nullptr;
        const long v = std::strtol(part.c_str(), &end, 10);
        // The whole part has to be a number, so "12px" fails on *end. strtol clamps a value too
        // large for long to LONG_MAX or LONG_MIN, which the range test then turns down as well.
        if (end == part.c_str() || *end != '\0' || v < -(1L << 30) || v > (1L << 30)) return false;
        out[i] = static_cast<int32_t>(v);
        if (comma == std::string::npos) return i == count - 1;
        at = comma + 1;
    }
    return true;
}

// Turns the pixel edges of the regions from index `from` onward into fractions of their page. It
// reads the page size, so it runs when the page closes; a size of zero or less gives zeros instead
// of a division by zero.
void FinishRegions(SkAtlas* atlas, size_t from) {
    for (size_t i = from; i < atlas->regions.size(); ++i) {
        SkAtlasRegion& r = *atlas->regions[i];
        const float pw = r.page->width > 0 ? static_cast<float>(r.page->width) : 0.0f;
        const float ph = r.page->height > 0 ? static_cast<float>(r.page->height) : 0.0f;
        // A rotated region lies on its side in the page, so its sides swap. One of 64 x 32 at 0, 0
        // on a 256 x 256 page covers 32 x 64 there, giving u2 = 0.125 and v2 = 0.25.
        const int32_t w = r.rotate ? r.height : r.width, h = r.rotate ? r.width : r.height;
        r.u = pw > 0 ? static_cast<float>(r.x) / pw : 0.0f;
        r.v = ph > 0 ? static_cast<float>(r.y) / ph : 0.0f;
        r.u2 = pw > 0 ? static_cast<float>(r.x + w) / pw : 0.0f;
        r.v2 = ph > 0 ? static_cast<float>(r.y + h) / ph : 0.0f;
    }
}

}  // namespace

void SkKit_SetCallbacks(const SkKitCallbacks& callbacks) { g_callbacks = callbacks; }
const SkKitCallbacks& SkKit_Callbacks() { return g_callbacks; }
void SkKit_SetYDown(bool on) { g_yDown = on; }
bool SkKit_YDown() { return g_yDown; }

const SkAtlasRegion* SkAtlas::FindRegion(const std::string& name) const {
    for (const auto& r : regions)
        if (r->name == name) return r.get();
    return nullptr;
}

// Null text is accepted only with a length of 0, which gives an atlas with no pages. On a
// malformed line the half-built atlas is disposed and null returned.
SkAtlas* SkAtlas_Create(const char* text, int32_t length, const char* folder) {
    if ((text == nullptr && length != 0) || length < 0) return nullptr;
    auto* atlas = new SkAtlas();
    const std::string body = text != nullptr ? std::string(text, static_cast<size_t>(length)) : std::string();
    const std::string base = folder != nullptr ? folder : "";
    SkAtlasPage* page = nullptr;
    SkAtlasRegion* region = nullptr;
    bool pageMade = false;  // the page's texture asked for (at its first region or its end)
    size_t firstRegion = 0;
    auto makePage = [&]() {
        if (page == nullptr || pageMade) return;
        pageMade = true;
        if (g_callbacks.createPageTexture != nullptr) g_callbacks.createPageTexture(page, (base + page->name).c_str());
    };
    // Safe to repeat with no page open: makePage returns at once and FinishRegions works out the
    // same values again. Several blank lines in a row, or one at the end of the text, therefore
    // change nothing.
    auto closePage = [&]() {
        makePage();
        FinishRegions(atlas, firstRegion);
        page = nullptr;
        region = nullptr;
    };
    bool ok = true;
    size_t at = 0;
    while (at <= body.size() && ok) {
        size_t end = body.find('\n', at);
        if (end == std::string::npos) end = body.size();
        const std::string raw = body.substr(at, end - at);
        at = end + 1;
        const std::string line = Trim(raw);
        if (line.empty()) {
            closePage();
            if (end == body.size()) break;
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            if (page == nullptr) {
                atlas->pages.push_back(std::make_unique<SkAtlasPage>());
                // The vector holds unique_ptrs, so this raw pointer and each region's page pointer
                // stay valid when the vector grows.
                page = atlas->pages.back().get();
                page->name = line;
                pageMade = false;
                firstRegion = atlas->regions.size();
            } else {
                // The texture is asked for here because the page's own "key: value" lines end at
                // its first region, so its size has been read by now.
                makePage();
                atlas->regions.push_back(std::make_unique<SkAtlasRegion>());
                region = atlas->regions.back().get();
                region->name = line;
                region->page = page;
            }
            continue;
        }
        if (page == nullptr) {
            ok = false;
            break;
        }
        const std::string key = Trim(line.substr(0, colon)), value = Trim(line.substr(colon + 1));
        int32_t v[2] = {0, 0};
        if (region == nullptr) {
            // The commas make this one statement under the if. After a failed read the page gets
            // whatever is in v, but ok is then false and the atlas is thrown away.
            if (key == "size") ok = ReadInts(value, v, 2), page->width = v[0], page->height = v[1];
            continue;  // format, filter, repeat, pma: nothing to keep
        }
        if (key == "rotate") {
            region->rotate = value == "true" || value == "90";
        } else if (key == "xy") {
            ok = ReadInts(value, v, 2);
            region->x = v[0], region->y = v[1];
        } else if (key == "size") {
            ok = ReadInts(value, v, 2) && v[0] >= 0 && v[1] >= 0;
            region->width = v[0], region->height = v[1];
            // Stands in for a missing "orig" line. An "orig" that comes later overwrites it, and
            // one that came earlier with a nonzero width is kept.
            if (region->originalWidth == 0) region->originalWidth = v[0], region->originalHeight = v[1];
        } else if (key == "orig") {
            ok = ReadInts(value, v, 2);
            region->originalWidth = v[0], region->originalHeight = v[1];
        } else if (key == "offset") {
            ok = ReadInts(value, v, 2);
            region->offsetX = static_cast<float>(v[0]), region->offsetY = static_cast<float>(v[1]);
        } else if (key == "index") {
            ok = ReadInts(value, v, 1);
            region->index = v[0];
        }
    }
    if (ok) closePage();
    if (!ok) {
        SkAtlas_Dispose(atlas);
        return nullptr;
    }
    return atlas;
}

SkAtlas* SkAtlas_CreateFromFile(const char* path) {
    if (path == nullptr || g_callbacks.readFile == nullptr) return nullptr;
    int32_t length = 0;
    char* data = g_callbacks.readFile(path, &length);
    if (data == nullptr) return nullptr;
    const char* slash = std::strrchr(path, '/');
    const char* back = std::strrchr(path, '\\');
    // Picks whichever separator comes last and keeps it in the folder, so "a/b.atlas" gives "a/"
    // and page names can be appended directly. A path without one gives an empty folder.
    if (back != nullptr && (slash == nullptr || back > slash)) slash = back;
    const std::string folder = slash != nullptr ? std::string(path, static_cast<size_t>(slash - path + 1)) : "";
    SkAtlas* atlas = SkAtlas_Create(data, length, folder.c_str());
    // The buffer is released with free, so the readFile hook has to allocate it with malloc or its
    // kin.
    std::free(data);
    return atlas;
}

void SkAtlas_Dispose(SkAtlas* atlas) {
    if (atlas == nullptr) return;
    // Runs before the delete because the atlas owns the pages. The hook gets every page, including
    // one whose texture was not yet asked for when reading failed.
    if (g_callbacks.disposePageTexture != nullptr)
        for (auto& page : atlas->pages) g_callbacks.disposePageTexture(page.get());
    delete atlas;
}
