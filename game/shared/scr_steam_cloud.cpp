// The save file's copy on the platform's cloud: fetched over the local file when
// the cloud holds one, uploaded after every save. The cloud name is the bare file
// name; the local file is in the save folder.
#include "protected_ini.h"

using namespace qsl;

namespace {

// Cloud saving: the platform runs and the account and the game allow it.
bool CloudReady(Frame& frame) {
    return frame.call(fn::steam_initialised) && frame.call(fn::steam_is_cloud_enabled_for_account) &&
           frame.call(fn::steam_is_cloud_enabled_for_app);
}

}  // namespace

// name: the local file replaced by the cloud copy. Only a non-empty copy replaces
// it, written beside it and renamed over it, so a failed read keeps the local save.
QSL_SCRIPT(scr_steam_cloud_get_file) {
    if (!CloudReady(*this)) {
        call(fn::show_debug_message, "[ QRA ] Steam Cloud is not enabled.");
        return 0;
    }
    call(fn::show_debug_message, "[ QRA ] Retrieving save file from Steam Cloud...");
    if (!call(fn::steam_file_exists, arg(0))) {
        call(fn::show_debug_message, "[ QRA ] There is no save file on Steam Cloud.");
        return {};
    }
    call(fn::show_debug_message, "[ QRA ] Replacing local save file with Steam Cloud one...");
    Value text = call(fn::steam_file_read, arg(0));
    const char* content = ScriptValue_GetString(text.raw());
    if (content == nullptr || content[0] == '\0') return {};
    Value path = self[bv::working_directory] + arg(0);
    Value temp = path + ".tmp";
    Value file = call(fn::file_text_open_write, temp);
    if (file == -1) return {};
    call(fn::file_text_write_string, file, text);
    call(fn::file_text_close, file);
    call(fn::file_rename, temp, path);
    return {};
}

// name: the local file uploaded, and shared when the platform has not kept it.
QSL_SCRIPT(scr_steam_cloud_write_file) {
    if (!CloudReady(*this)) {
        call(fn::show_debug_message, "[ QRA ] Steam Cloud is not enabled.");
        return 0;
    }
    call(fn::show_debug_message, "[ QRA ] Writing save file to Steam Cloud...");
    call(fn::steam_file_write_file, arg(0), self[bv::working_directory] + arg(0));
    if (!call(fn::steam_file_persisted, arg(0))) call(fn::steam_file_share, arg(0));
    return {};
}
