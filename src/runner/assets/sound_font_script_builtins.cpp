// The sound, font and script builtins, with script_execute.
#include <cmath>

#include "audio/assets/audio_asset.h"
#include "audio/legacy/legacy_sound.h"
#include "core/value/safe_math.h"
#include "core/value/value_string.h"
#include "draw/font/font.h"
#include "draw/sprite/sprite.h"
#include "runner/assets/asset_support.h"
#include "runner/loader/options.h"
#include "runner/world/script.h"

using namespace asset_builtins;

namespace {

// ---- Sounds: the legacy table, or the audio engine's for the names and existence ----

ASSET_BUILTIN(F_SoundName) {
    const int32_t index = ZQGI32(args, 0);
    SetText(result, Options.NewAudio ? Audio_GetName(index) : Sound_Name(index));
}

ASSET_BUILTIN(F_SoundExists) {
    const int32_t index = ZQGI32(args, 0);
    SetBool(result, Options.NewAudio ? Audio_Exists(index) : Sound_Exists(index));
}

// The kind comes from the legacy table even when the audio engine is on; an index with no entry
// there answers -1.
ASSET_BUILTIN(F_SoundGetKind) {
    const CSound* sound = Sound_Data(ZQGI32(args, 0));
    SetReal(result, sound != nullptr ? sound->kind : -1.0);
}

ASSET_BUILTIN(F_SoundGetPreload) {
    const CSound* sound = Sound_Data(ZQGI32(args, 0));
    SetBool(result, sound != nullptr && sound->preload);
}

// Release is called only while the legacy sounds are in use; with the audio engine on, the call
// does nothing. sound_restore is gated in the same way around Prepare.
ASSET_BUILTIN(F_SoundDiscard) {
    CSound* sound = Sound_Data(ZQGI32(args, 0));
    if (!Options.NewAudio && sound != nullptr) sound->Release();
}

ASSET_BUILTIN(F_SoundRestore) {
    CSound* sound = Sound_Data(ZQGI32(args, 0));
    if (!Options.NewAudio && sound != nullptr) sound->Prepare();
}

// With the audio engine on, sound_add, sound_replace and sound_delete return before writing
// result, so it keeps whatever the caller put there beforehand.
ASSET_BUILTIN(F_SoundAdd) {
    if (Options.NewAudio) return;
    SetReal(result, Sound_Add(ZQGS(args, 0), ZQGI32(args, 1), ZQGB(args, 2)));
}

// A missing sound answers 0 with no message, where sound_delete reports it.
ASSET_BUILTIN(F_SoundReplace) {
    if (Options.NewAudio) return;
    const int32_t index = ZQGI32(args, 0);
    if (Sound_Data(index) == nullptr) {
        SetReal(result, 0.0);
        return;
    }
    SetBool(result, Sound_Replace(index, ZQGS(args, 1), ZQGI32(args, 2), ZQGB(args, 3)));
}

ASSET_BUILTIN(F_SoundDelete) {
    if (Options.NewAudio) return;
    const int32_t index = ZQGI32(args, 0);
    if (Sound_Data(index) == nullptr) {
        Misuse("Trying to delete non-existing sound.");
        SetReal(result, 0.0);
        return;
    }
    SetBool(result, Sound_Delete(index));
}

// ---- Fonts ----

template <typename Get>
void FontGetter(ScriptValue& result, Args args, double missing, Get get) {
    // get runs only on a font that exists. The missing value differs by getter: 0 for size, bold
    // and italic, so a missing font reads like one that is not bold, and -1 for font_get_first and
    // font_get_last.
    const CFontQX* font = Font_Data(ZQGI32(args, 0));
    SetReal(result, font != nullptr ? static_cast<double>(get(*font)) : missing);
}

ASSET_BUILTIN(F_FontName) { SetText(result, Font_GetName(ZQGI32(args, 0))); }
ASSET_BUILTIN(F_FontExists) { SetBool(result, Font_Exists(ZQGI32(args, 0))); }
ASSET_BUILTIN(F_FontGetFontName) {
    const CFontQX* font = Font_Data(ZQGI32(args, 0));
    SetText(result, font != nullptr ? font->GetFontName() : "");
}
ASSET_BUILTIN(F_FontGetSize) {
    FontGetter(result, args, 0.0, [](const CFontQX& f) { return f.GetSize(); });
}
ASSET_BUILTIN(F_FontGetBold) {
    FontGetter(result, args, 0.0, [](const CFontQX& f) { return f.GetBold() ? 1 : 0; });
}
ASSET_BUILTIN(F_FontGetItalic) {
    FontGetter(result, args, 0.0, [](const CFontQX& f) { return f.GetItalic() ? 1 : 0; });
}
ASSET_BUILTIN(F_FontGetFirst) {
    FontGetter(result, args, -1.0, [](const CFontQX& f) { return f.GetFirst(); });
}
ASSET_BUILTIN(F_FontGetLast) {
    FontGetter(result, args, -1.0, [](const CFontQX& f) { return f.GetLast(); });
}

ASSET_BUILTIN(F_FontAdd) {
    SetReal(result,
            Font_Add(ZQGS(args, 0), ZQGI32(args, 1), ZQGB(args, 2), ZQGB(args, 3), ZQGI32(args, 4), ZQGI32(args, 5)));
}

// False (after reporting) when the font at argument 0 is missing; r 0 then.
bool FontToReplace(ScriptValue& result, int32_t index) {
    if (Font_Exists(index)) return true;
    Misuse("Trying to replace non-existing font.");
    SetReal(result, 0.0);
    return false;
}

// The check comes first, so Font_Replace is reached only with a font that exists. The remaining
// arguments are those of font_add moved up by one, since argument 0 is the font.
ASSET_BUILTIN(F_FontReplace) {
    const int32_t index = ZQGI32(args, 0);
    if (!FontToReplace(result, index)) return;
    SetBool(result, Font_Replace(index, ZQGS(args, 1), ZQGI32(args, 2), ZQGB(args, 3), ZQGB(args, 4), ZQGI32(args, 5),
                                 ZQGI32(args, 6)));
}

// A missing sprite answers -1 here, as in font_add_sprite_ext, while the two replacing forms
// answer 0 on the same mistake.
ASSET_BUILTIN(F_FontAddSprite) {
    const int32_t sprite = ZQGI32(args, 0);
    if (!Sprite_Exists(sprite)) {
        Misuse("Trying to create font from non-existing sprite.");
        SetReal(result, -1.0);
        return;
    }
    SetReal(result, Font_AddSprite(sprite, ZQGI32(args, 1), ZQGB(args, 2), ZQGI32(args, 3)));
}

ASSET_BUILTIN(F_FontAddSpriteExt) {
    const int32_t sprite = ZQGI32(args, 0);
    if (!Sprite_Exists(sprite)) {
        Misuse("Trying to create font from non-existing sprite.");
        SetReal(result, -1.0);
        return;
    }
    SetReal(result, Font_AddSpriteExt(sprite, ZQGS(args, 1), ZQGB(args, 2), ZQGI32(args, 3)));
}

// False (after reporting) when the font or the sprite is missing; r 0 then.
bool SpriteFontToReplace(ScriptValue& result, int32_t index, int32_t sprite) {
    // The font is tested before the sprite, so when both are missing one message appears, the one
    // about the font.
    if (!FontToReplace(result, index)) return false;
    if (Sprite_Exists(sprite)) return true;
    Misuse("Trying to replace font from non-existing sprite.");
    SetReal(result, 0.0);
    return false;
}

ASSET_BUILTIN(F_FontReplaceSprite) {
    const int32_t index = ZQGI32(args, 0);
    const int32_t sprite = ZQGI32(args, 1);
    if (!SpriteFontToReplace(result, index, sprite)) return;
    SetBool(result, Font_ReplaceSprite(index, sprite, ZQGI32(args, 2), ZQGB(args, 3), ZQGI32(args, 4)));
}

ASSET_BUILTIN(F_FontReplaceSpriteExt) {
    const int32_t index = ZQGI32(args, 0);
    const int32_t sprite = ZQGI32(args, 1);
    if (!SpriteFontToReplace(result, index, sprite)) return;
    SetBool(result, Font_ReplaceSpriteExt(index, sprite, ZQGS(args, 2), ZQGB(args, 3), ZQGI32(args, 4)));
}

ASSET_BUILTIN(F_FontDelete) {
    const int32_t index = ZQGI32(args, 0);
    if (!Font_Exists(index)) {
        Misuse("Trying to delete non-existing font.");
        SetReal(result, 0.0);
        return;
    }
    SetBool(result, Font_Delete(index));
}

// ---- Scripts ----

ASSET_BUILTIN(F_ScriptName) { SetText(result, Script_GetName(ZQGI32(args, 0))); }
ASSET_BUILTIN(F_ScriptExists) { SetBool(result, Script_Exists(ZQGI32(args, 0))); }
ASSET_BUILTIN(F_ScriptGetText) {
    const CScript* script = Script_Get(ZQGI32(args, 0));
    SetText(result, script != nullptr ? script->GetText() : "");
}

}  // namespace

// Runs the script whose index is in argument 0 with the arguments after it. They are copied into a
// local array, the run writes its return value to local, and local replaces result at the end.
// When there is no argument or no such script, the call is reported and result keeps its earlier
// value. It sits outside the unnamed namespace, so other files can call it.
void F_ScriptExecute(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args) {
    ScriptValue passed[SCRIPT_EXECUTE_MAX_ARGUMENTS];
    // Slots that the call does not fill must still hold a valid value, so each starts as the real
    // 0.
    for (ScriptValue& value : passed) value = ScriptValue::Real(0.0);
    // If the run writes no return value, this 0 is the answer.
    ScriptValue local = ScriptValue::Real(0.0);
    // argc is tested first, so args[0] is not read when there are no arguments.
    if (argc < 1 || !Script_Exists(ZQGI32(args, 0))) {
        Misuse("Trying to execute non-existing script.");
        return;
    }
    // The index is tested truncated and run rounded (halves to even).
    const int32_t index = Safe_DoubleToInt32(std::nearbyint(ZQGR(args, 0)));
    // count includes the script index in args[0], hence the limit plus one; arguments past the
    // limit are dropped without a message, which keeps the loop inside passed. With argc 3 it
    // copies args[1] and args[2] to passed[0] and passed[1], and passedCount is 2.
    int32_t count = argc;
    if (count > SCRIPT_EXECUTE_MAX_ARGUMENTS + 1) count = SCRIPT_EXECUTE_MAX_ARGUMENTS + 1;
    for (int32_t i = 1; i < count; ++i) {
        ScriptValue_CopyNew(&passed[i - 1], &args[i]);
        // The copies may move onto the interpreter's stack: none may stay an array's owner.
        ScriptValue& copy = passed[i - 1];
        // Only an array whose owner is this very slot is released; an array owned by another value
        // keeps its owner. The slot's address means nothing once the value has been moved or this
        // function has returned.
        if ((copy.kind & KIND_MASK) == KIND_ARRAY && copy.arr != nullptr && copy.arr->owner == &copy) {
            copy.arr->owner = nullptr;
        }
    }
    const int32_t passedCount = count - 1;
    // Tells who frees the copies: when the script takes them over, freeing them here as well would
    // free them twice.
    const bool consumed = Script_TakesArguments(index);
    // Cleared so that the test after the run sees only an error raised during it.
    RuntimeError.Pending = false;
    Script_Perform(index, self, other, passedCount, &local, passed);
    // An error from the script stops here: the flag is cleared and the text, if there is one, is
    // passed on through Misuse.
    if (RuntimeError.Pending) {
        RuntimeError.Pending = false;
        const SharedString* text = Error_GetLastText();
        if (text != nullptr && text->text != nullptr) Misuse(text->text);
    }
    // The slots past passedCount hold plain reals and need no freeing.
    if (!consumed) {
        for (int32_t i = 0; i < passedCount; ++i) ScriptValue_Free(&passed[i]);
    }
    // The old result is freed before it is overwritten, otherwise what it holds would leak. The
    // assignment hands local's contents to result, so local must not be freed as well.
    ScriptValue_Free(&result);
    result = local;
}

namespace {

const AssetFunctionDef kSoundFunctions[] = {
    {"sound_name", F_SoundName, 1, 1},
    {"sound_exists", F_SoundExists, 1, 1},
    {"sound_get_name", F_SoundName, 1, 1},
    {"sound_get_kind", F_SoundGetKind, 1, 1},
    {"sound_get_preload", F_SoundGetPreload, 1, 1},
    {"sound_discard", F_SoundDiscard, 1, 1},
    {"sound_restore", F_SoundRestore, 1, 1},
    {"sound_add", F_SoundAdd, 3, 3},
    {"sound_replace", F_SoundReplace, 4, 4},
    {"sound_delete", F_SoundDelete, 1, 1},
};

const AssetFunctionDef kFontFunctions[] = {
    {"font_name", F_FontName, 1, 1},
    {"font_exists", F_FontExists, 1, 1},
    {"font_get_name", F_FontName, 1, 1},
    {"font_get_fontname", F_FontGetFontName, 1, 1},
    {"font_get_size", F_FontGetSize, 1, 1},
    {"font_get_bold", F_FontGetBold, 1, 1},
    {"font_get_italic", F_FontGetItalic, 1, 1},
    {"font_get_first", F_FontGetFirst, 1, 1},
    {"font_get_last", F_FontGetLast, 1, 1},
    {"font_add", F_FontAdd, 6, 6},
    {"font_replace", F_FontReplace, 7, 7},
    {"font_add_sprite", F_FontAddSprite, 4, 4},
    {"font_add_sprite_ext", F_FontAddSpriteExt, 4, 4},
    {"font_replace_sprite", F_FontReplaceSprite, 5, 5},
    {"font_replace_sprite_ext", F_FontReplaceSpriteExt, 5, 5},
    {"font_delete", F_FontDelete, 1, 1},
};

// script_execute has -1 for both counts because it takes a varying number of arguments; its
// function checks argc itself.
const AssetFunctionDef kScriptFunctions[] = {
    {"script_name", F_ScriptName, 1, 1},         {"script_exists", F_ScriptExists, 1, 1},
    {"script_get_name", F_ScriptName, 1, 1},     {"script_get_text", F_ScriptGetText, 1, 1},
    {"script_execute", F_ScriptExecute, -1, -1},
};

}  // namespace

AssetFunctionList AssetFunctions_Sounds() { return AssetFunctions_List(kSoundFunctions); }
AssetFunctionList AssetFunctions_Fonts() { return AssetFunctions_List(kFontFunctions); }
AssetFunctionList AssetFunctions_Scripts() { return AssetFunctions_List(kScriptFunctions); }
