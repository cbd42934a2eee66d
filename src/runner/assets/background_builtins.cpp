// The background builtins.
#include "draw/layers/background.h"
#include "render/image/bitmap.h"
#include "render/image/png_write.h"
#include "render/texture/grab_bitmap.h"
#include "render/texture/texture_list.h"
#include "runner/assets/asset_support.h"

using namespace asset_builtins;

namespace {

// ---- Getters (a missing background answers -1) ----

template <typename Get>
void Getter(ScriptValue& result, Args args, Get get) {
    // The index is looked up on each call and the callable runs only on a background that exists.
    // The flag getters below therefore have three answers: 1, 0, and -1 for a missing background.
    const CBackground* background = Background_Data(ZQGI32(args, 0));
    SetReal(result, background != nullptr ? static_cast<double>(get(*background)) : -1.0);
}

ASSET_BUILTIN(F_BackgroundName) { SetText(result, Background_GetName(ZQGI32(args, 0))); }
ASSET_BUILTIN(F_BackgroundExists) { SetBool(result, Background_Exists(ZQGI32(args, 0))); }
ASSET_BUILTIN(F_BackgroundGetWidth) {
    Getter(result, args, [](const CBackground& b) { return b.width; });
}
ASSET_BUILTIN(F_BackgroundGetHeight) {
    Getter(result, args, [](const CBackground& b) { return b.height; });
}
ASSET_BUILTIN(F_BackgroundGetTransparent) {
    Getter(result, args, [](const CBackground& b) { return b.transparent ? 1 : 0; });
}
ASSET_BUILTIN(F_BackgroundGetSmooth) {
    Getter(result, args, [](const CBackground& b) { return b.smooth ? 1 : 0; });
}
ASSET_BUILTIN(F_BackgroundGetPreload) {
    Getter(result, args, [](const CBackground& b) { return b.preload ? 1 : 0; });
}

// The first argument is the background that changes, the second the one its alpha comes from. If
// either is missing the call does nothing and reports nothing; result is not written in any case.
ASSET_BUILTIN(F_BackgroundSetAlphaFromBackground) {
    CBackground* background = Background_Data(ZQGI32(args, 0));
    const CBackground* source = Background_Data(ZQGI32(args, 1));
    if (background != nullptr && source != nullptr) background->SetAlphaFromBackground(source);
}

// ---- Making backgrounds ----

ASSET_BUILTIN(F_BackgroundCreateColour) {
    // The empty entry is made first because its index is the script's answer; the fill then works
    // on that entry in place.
    const int32_t index = Background_CreateEmpty();
    SetReal(result, index);
    // The argument count tells the two forms apart. The newer form has 3 arguments and preloads;
    // the older one carries the preload flag as its fourth.
    const bool preload = argc >= 4 ? ZQGB(args, 3) : true;
    // The colour arrives as a signed integer and is reinterpreted as 32 unsigned bits, so -1
    // becomes 0xFFFFFFFF.
    Background_Data(index)->CreateColour(ZQGI32(args, 0), ZQGI32(args, 1), static_cast<uint32_t>(ZQGI32(args, 2)),
                                         preload);
}

// Works like background_create_colour with two colours, arguments 2 and 3, and one more integer,
// argument 4, handed on unchanged. The preload flag is the sixth argument of the older form and
// true in the newer one.
ASSET_BUILTIN(F_BackgroundCreateGradient) {
    const int32_t index = Background_CreateEmpty();
    SetReal(result, index);
    const bool preload = argc >= 6 ? ZQGB(args, 5) : true;
    Background_Data(index)->CreateGradient(ZQGI32(args, 0), ZQGI32(args, 1), static_cast<uint32_t>(ZQGI32(args, 2)),
                                           static_cast<uint32_t>(ZQGI32(args, 3)), ZQGI32(args, 4), preload);
}

// A new background (its index is the result) filled from a grab; nothing more when the grab gives nothing.
void CreateFromGrab(ScriptValue& result, TBitmap* bitmap, bool transparent, bool smooth, bool preload, bool keepAlpha,
                    int32_t index) {
    // The index is answered before the grab is tested, so after a failed grab the script still
    // holds the index of an empty background.
    SetReal(result, index);
    if (bitmap == nullptr) return;
    Background_Data(index)->CreateFromBitmap(bitmap, transparent, smooth, preload, keepAlpha);
    // The grabbed bitmap belongs to this function once passed in. Callers must not use or delete
    // it after the call.
    delete bitmap;
}

ASSET_BUILTIN(F_BackgroundCreateFromScreen) {
    const int32_t index = Background_CreateEmpty();
    TBitmap* bitmap = Graphics_GrabScreenBitmap(ZQGI32(args, 0), ZQGI32(args, 1), ZQGI32(args, 2), ZQGI32(args, 3));
    // Seven arguments mean the older form: transparent, smooth and preload are given one by one,
    // and the alpha of the grab is not kept.
    if (argc >= 7) {
        CreateFromGrab(result, bitmap, ArgFlag(args, 4), ArgFlag(args, 5), ArgFlag(args, 6), false, index);
        return;
    }
    // The six-argument form has no preload flag and passes false. One flag decides two things
    // here: removing the back makes the background transparent and drops the grab's alpha, while
    // not removing it keeps the alpha.
    const bool removeBack = ArgFlag(args, 4);
    CreateFromGrab(result, bitmap, removeBack, ArgFlag(args, 5), false, !removeBack, index);
}

// The first five arguments go to the surface grab, the flags follow. Unlike the screen version
// both forms share one path: alpha is kept exactly when transparent is false, and preload is true
// unless an eighth argument says otherwise.
ASSET_BUILTIN(F_BackgroundCreateFromSurface) {
    const int32_t index = Background_CreateEmpty();
    TBitmap* bitmap =
        Surface_CreateBitmap(ZQGI32(args, 0), ZQGI32(args, 1), ZQGI32(args, 2), ZQGI32(args, 3), ZQGI32(args, 4));
    const bool transparent = ZQGB(args, 5);
    const bool smooth = ZQGB(args, 6);
    const bool preload = argc >= 8 ? ZQGB(args, 7) : true;
    CreateFromGrab(result, bitmap, transparent, smooth, preload, !transparent, index);
}

ASSET_BUILTIN(F_BackgroundReplace) {
    const int32_t index = ZQGI32(args, 0);
    // The index is checked before the file name and flags are read, so a bad index costs no
    // loading. The answer is then 0, the same as for a replacement that fails.
    if (!Background_Exists(index)) {
        Misuse("Trying to replace non-existing background.");
        SetReal(result, 0.0);
        return;
    }
    const bool preload = argc >= 5 ? ZQGB(args, 4) : true;
    SetBool(result, Background_Replace(index, ZQGS(args, 1), ZQGB(args, 2), ZQGB(args, 3), preload));
}

// The answer is whatever index Background_Add gives; no error is raised here. The fourth argument
// exists in the older form only, and preload is true without it.
ASSET_BUILTIN(F_BackgroundAdd) {
    const bool preload = argc >= 4 ? ZQGB(args, 3) : true;
    SetReal(result, Background_Add(ZQGS(args, 0), ZQGB(args, 1), ZQGB(args, 2), preload));
}

ASSET_BUILTIN(F_BackgroundAddAlpha) { SetReal(result, Background_AddAlpha(ZQGS(args, 0), ZQGB(args, 1))); }

// Bound below format 800 only, as is background_add_alpha. It follows background_replace but takes
// one flag and has no preload argument.
ASSET_BUILTIN(F_BackgroundReplaceAlpha) {
    const int32_t index = ZQGI32(args, 0);
    if (!Background_Exists(index)) {
        Misuse("Trying to replace non-existing background.");
        SetReal(result, 0.0);
        return;
    }
    SetBool(result, Background_ReplaceAlpha(index, ZQGS(args, 1), ZQGB(args, 2)));
}

// ---- Deleting, copying, saving ----

ASSET_BUILTIN(F_BackgroundDelete) {
    const int32_t index = ZQGI32(args, 0);
    if (!Background_Exists(index)) {
        Misuse("Trying to delete non-existing background.");
        SetReal(result, 0.0);
        return;
    }
    // The answer comes from Background_Delete itself, so 0 can mean either a missing background,
    // which is also reported, or a deletion that did not succeed.
    SetBool(result, Background_Delete(index));
}

ASSET_BUILTIN(F_BackgroundDuplicate) {
    const int32_t index = ZQGI32(args, 0);
    if (!Background_Exists(index)) {
        Misuse("Trying to duplicate non-existing background.");
        // The failure answer is -1 here and not 0 as in delete and replace, because this builtin
        // answers an index and 0 is a valid one.
        SetReal(result, -1.0);
        return;
    }
    SetReal(result, Background_Duplicate(index));
}

// Both indices are left for Background_Assign to judge; its false return is the single sign of
// failure. The script gets no value back, only the error.
ASSET_BUILTIN(F_BackgroundAssign) {
    if (!Background_Assign(ZQGI32(args, 0), ZQGI32(args, 1))) Misuse("Error assigning a background.");
}

ASSET_BUILTIN(F_BackgroundSave) {
    const CBackground* background = Background_Data(ZQGI32(args, 0));
    const char* fileName = ZQGS(args, 1);
    // A null file name shares the error of a missing background, so the message alone does not
    // tell which argument was at fault.
    if (background == nullptr || fileName == nullptr) {
        Misuse("Trying to save non-existing background bitmap.");
        return;
    }
    TBitmap* bitmap = background->GetBitmap();
    // A background without bitmap data is only logged, unlike the misuse above, which raises a
    // runtime error.
    if (bitmap == nullptr) {
        LogConsole->Output("background_save() failed - no bitmap data available\n");
        return;
    }
    uint8_t* rows = bitmap->Lock(0, nullptr, nullptr);
    if (rows != nullptr) write_png_file(fileName, rows, bitmap->GetWidth(), bitmap->GetHeight());
    bitmap->Unlock(rows);
    // GetBitmap's bitmap is owned here, so it is deleted once the rows have been written and
    // unlocked. The background itself is not changed.
    delete bitmap;
}

// ---- Prefetching ----

void PrefetchBackground(const CBackground* background) {
    // A negative id means there is no texture. The second test covers an id whose texture no
    // longer exists in the texture list.
    if (background->textureId >= 0 && GR_Texture_Exists(background->textureId)) {
        GR_Texture_Preload(background->textureId);
    }
}

// A missing background is only logged, and the answer is 0 with or without it. Scripts cannot use
// the result to learn whether something was prefetched.
ASSET_BUILTIN(F_BackgroundPrefetch) {
    SetReal(result, -1.0);
    const int32_t index = ZQGI32(args, 0);
    const CBackground* background = Background_Data(index);
    if (background == nullptr) {
        LogConsole->Output("background_prefetch: Background id %d not found\n", index);
    } else {
        PrefetchBackground(background);
    }
    SetReal(result, 0.0);
}

// The -1 set first stays only when the argument is not a usable array. Bad entries are logged and
// skipped: for [2, "a", 5] the entries 2 and 5 are tried, entry 1 is logged, and the answer is 0.
ASSET_BUILTIN(F_BackgroundPrefetchMulti) {
    SetReal(result, -1.0);
    const SharedArrayRow* row = Asset_PrefetchRow(&args[0], "background_prefetch_multi");
    if (row == nullptr) return;
    for (int32_t i = 0; i < row->length; ++i) {
        const ScriptValue& element = row->items[i];
        // The mask strips the other bits of the kind field before the comparison; comparing the
        // raw field could reject a real number.
        if ((element.kind & KIND_MASK) != KIND_REAL) {
            LogConsole->Output("background_prefetch_multi: array entry %d has wrong type\n", i);
            continue;
        }
        // The cast truncates toward zero, so an entry of 3.9 prefetches background 3.
        const auto index = static_cast<int32_t>(element.real);
        const CBackground* background = Background_Data(index);
        if (background == nullptr) {
            LogConsole->Output("background_prefetch_multi: Background id %d not found\n", index);
            continue;
        }
        PrefetchBackground(background);
    }
    SetReal(result, 0.0);
}

// A short name that keeps the columns of the table below readable.
constexpr int32_t NO = ASSET_FORM_ABSENT;

// The first count is for format 800 and above, the second for older data. The bodies tell the
// forms apart by argc, so a count changed here must agree with the argc test in its function. The
// color and colour spellings share one body.
const AssetFunctionDef kBackgroundFunctions[] = {
    {"background_name", F_BackgroundName, 1, 1},
    {"background_exists", F_BackgroundExists, 1, 1},
    {"background_get_name", F_BackgroundName, 1, 1},
    {"background_get_width", F_BackgroundGetWidth, 1, 1},
    {"background_get_height", F_BackgroundGetHeight, 1, 1},
    {"background_get_transparent", F_BackgroundGetTransparent, 1, 1},
    {"background_get_smooth", F_BackgroundGetSmooth, 1, 1},
    {"background_get_preload", F_BackgroundGetPreload, 1, 1},
    {"background_set_alpha_from_background", F_BackgroundSetAlphaFromBackground, 2, 2},
    {"background_create_color", F_BackgroundCreateColour, 3, 4},
    {"background_create_colour", F_BackgroundCreateColour, 3, 4},
    {"background_replace", F_BackgroundReplace, 4, 5},
    {"background_create_from_screen", F_BackgroundCreateFromScreen, 6, 7},
    {"background_create_from_surface", F_BackgroundCreateFromSurface, 7, 8},
    {"background_create_gradient", F_BackgroundCreateGradient, 5, 6},
    {"background_add", F_BackgroundAdd, 3, 4},
    {"background_add_alpha", F_BackgroundAddAlpha, NO, 2},
    {"background_replace_alpha", F_BackgroundReplaceAlpha, NO, 3},
    {"background_add_background", Asset_Unsupported, 1, NO},
    {"background_replace_background", Asset_Unsupported, 2, NO},
    {"background_delete", F_BackgroundDelete, 1, 1},
    {"background_duplicate", F_BackgroundDuplicate, 1, 1},
    {"background_assign", F_BackgroundAssign, 2, 2},
    {"background_save", F_BackgroundSave, 2, 2},
    {"background_prefetch", F_BackgroundPrefetch, 1, 1},
    {"background_prefetch_multi", F_BackgroundPrefetchMulti, 1, 1},
};

}  // namespace

AssetFunctionList AssetFunctions_Backgrounds() { return AssetFunctions_List(kBackgroundFunctions); }
