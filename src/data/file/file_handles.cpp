// The open-file builtins: binary handles (file_bin_*), text handles (file_text_*)
// and the older-style single text file (file_open_read ... file_writeln). Every
// name goes through the save-area mapping: reads come from the save area when the
// file is there, else from the game folder; writes always go to the save area.
#include "data/file/file_handles.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/code/runtime_error.h"
#include "core/console.h"
#include "core/format.h"
#include "core/memory_manager.h"
#include "core/save_area.h"
#include "core/value/builtin_args.h"
#include "core/value/value.h"
#include "core/value/value_string.h"
#include "data/buffer/buffer.h"
#include "data/file/file_functions.h"
#include "data/file/mapped_path.h"
#include "data/file/open_file.h"

namespace {

constexpr int32_t kReadLimit = 1024;  // characters read by one older-style read
constexpr const char* kTooManyFiles = "Cannot open another file (maximum exceeded).";

// TEXT_CLOSED must stay 0, because zero-initialising FileSlots is what marks every text slot
// closed.
enum TextState : int32_t { TEXT_CLOSED = 0, TEXT_READING = 1, TEXT_WRITING = 2 };
// These values are the mode argument scripts pass when opening a binary file; F_FileBinOpen turns
// any other number into BIN_READ_WRITE.
enum BinaryMode : int32_t { BIN_READ = 0, BIN_WRITE = 1, BIN_READ_WRITE = 2 };

// The slot owns both strings and the file: CloseBinary frees all three, so whatever is stored here
// must be a copy made for the slot.
struct BinarySlot {
    char* name;      // the path the handle writes back to (save area), or it read from
    char* savePath;  // where a rewrite writes: the name's save-area path
    int32_t mode;
    LoadSaveFile* file;
};
// Owns its name and file in the same way; CloseText releases them.
struct TextSlot {
    char* name;
    LoadSaveFile* file;
};

// The slots of the file handles, all closed at start.
struct FileSlots {
    // All four arrays are indexed by the handle number itself, so a handle needs no translation,
    // only a range check before use.
    BinarySlot binary[FILE_SLOT_COUNT] = {};
    bool binaryOpen[FILE_SLOT_COUNT] = {};
    TextSlot text[FILE_SLOT_COUNT] = {};
    // Holds TextState values. It also records the direction of the open text, which is how a read
    // on a text opened for writing gets refused.
    int32_t textState[FILE_SLOT_COUNT] = {};
    // The older-style file lives in text slot 0; its end-of-file indicator is set
    // once a read has hit the end, as a C stream's is.
    bool oldEof = false;
};
// Initialised at compile time, so the table is valid whatever order other static objects are built
// in.
constinit FileSlots g_files;

void Report(const char* message) { ReportRuntimeError(message, false); }
void SetReal(ScriptValue& result, double d) { ScriptValue_SetReal(&result, d); }
// The text is handed over as a C string, so a zero byte inside it ends the script's string there.
void SetText(ScriptValue& result, const std::string& text) { ScriptValue_SetString(&result, text.c_str()); }

// Frees a handle without writing it back.
void Discard(LoadSaveFile* file) {
    // A null file is accepted, so callers can discard the result of a failed open without testing
    // it.
    if (file == nullptr) return;
    // Must come before the close, since a handle that is still writable would be written back
    // there.
    file->writable = false;
    LoadSave_fclose(file);
}

// Opens `readPath` (may be empty: nothing to read) with the mode letters and
// makes the handle write back to `writePath` when it is writable.
LoadSaveFile* OpenMapped(const std::string& readPath, const std::string& writePath, const char* mode) {
    LoadSaveFile* file = nullptr;
    if (!readPath.empty()) file = LoadSave_fopen(readPath.c_str(), mode);
    // Any of "w", "a" or "+" makes the handle writable: "rw" and "a+" count, "r" does not. A
    // read-only open ends here, null if it failed.
    const bool writable = std::strpbrk(mode, "wa+") != nullptr;
    if (!writable) return file;
    // A writable handle needs somewhere to write, so without a write path even a file that was
    // read successfully is dropped and the open fails.
    if (writePath.empty()) {
        Discard(file);
        return nullptr;
    }
    if (file == nullptr) {
        // Nothing to read: a fresh, empty handle for the write path.
        std::string fresh(mode);
        // Turns every reading or appending letter into a writing one: "a+" becomes "w+" and "rw"
        // becomes "ww", so the open does not depend on an existing file.
        for (char& c : fresh) {
            if (c == 'r' || c == 'a') c = 'w';
        }
        file = LoadSave_fopen(writePath.c_str(), fresh.c_str());
    } else {
        // The handle keeps what it read but gets a new target name. It owns that name, so the old
        // one is freed before the copy replaces it.
        MEM_FREE(file->fileName);
        file->fileName = String_Dup(writePath.c_str());
    }
    return file;
}

// ---------------------------------------------------------------------------
// Binary handles

bool BinaryHandle(int32_t handle) { return handle >= 1 && handle < FILE_SLOT_COUNT && g_files.binaryOpen[handle]; }

// Releases everything the slot owns. With writeBack false the contents are thrown away, as the
// start-up reset needs; the script's close and the shut-down pass true.
void CloseBinary(int32_t slot, bool writeBack) {
    BinarySlot& s = g_files.binary[slot];
    if (writeBack)
        LoadSave_fclose(s.file);
    else
        Discard(s.file);
    MEM_FREE(s.name);
    MEM_FREE(s.savePath);
    // Clears the freed pointers, because the reset and shut-down loops decide by non-null file or
    // name whether a slot still needs closing.
    s = BinarySlot{};
    g_files.binaryOpen[slot] = false;
}

// Reads the handle from argument 0 and gives it back, or reports `message` and gives -1. Callers
// must test for a negative result before indexing the table.
int32_t CheckedBinary(const ScriptValue* args, const char* message) {
    const int32_t handle = ZQGI32(args, 0);
    if (!BinaryHandle(handle)) {
        Report(message);
        return -1;
    }
    return handle;
}

// ---------------------------------------------------------------------------
// Text handles

int32_t FreeTextSlot() {
    // Starts at 1 because slot 0 belongs to the older-style file. The lowest free number is taken,
    // so with 1 and 3 open the next handle is 2.
    for (int32_t i = 1; i < FILE_SLOT_COUNT; ++i) {
        if (g_files.textState[i] == TEXT_CLOSED) return i;
    }
    return -1;
}

// Also used on slot 0 for the older-style file, whose end-of-file flag it leaves alone; CloseOld
// and the reset clear that themselves.
void CloseText(int32_t slot, bool writeBack) {
    TextSlot& s = g_files.text[slot];
    if (writeBack)
        LoadSave_fclose(s.file);
    else
        Discard(s.file);
    MEM_FREE(s.name);
    s = TextSlot{};
    g_files.textState[slot] = TEXT_CLOSED;
}

// One check covers three cases with the same message: a number out of range, a closed slot, and a
// text open in the other direction. Slot 0 is refused too, so no handle reaches the older-style
// file. Null means the error has been reported.
LoadSaveFile* TextFor(const ScriptValue* args, int32_t state, const char* message) {
    const int32_t handle = ZQGI32(args, 0);
    if (handle < 1 || handle >= FILE_SLOT_COUNT || g_files.textState[handle] != state) {
        Report(message);
        return nullptr;
    }
    return g_files.text[handle].file;
}

LoadSaveFile* TextForReading(const ScriptValue* args) {
    return TextFor(args, TEXT_READING, "File is not opened for reading.");
}
LoadSaveFile* TextForWriting(const ScriptValue* args) {
    return TextFor(args, TEXT_WRITING, "File not opened for writing.");
}

// The slot copies the name and takes over the file, which CloseText later closes. The slot number
// becomes the script's handle.
void TakeTextSlot(ScriptValue& result, int32_t slot, const char* name, LoadSaveFile* file, int32_t state) {
    g_files.text[slot].name = String_Dup(name);
    g_files.text[slot].file = file;
    g_files.textState[slot] = state;
    SetReal(result, slot);
}

// The file of a text open for writing; the save-area copy starts from the game
// folder's file when only that exists and `append` is set.
// Whether a name for writing can name a file: its last part is not empty, "." or
// "..", and its mapped path is not a folder (text written there would be lost at
// close).
bool NamesAFile(const char* name, const std::string& path) {
    if (name == nullptr || path.empty()) return false;
    // Finds the part after the last separator of either kind: "saves/" leaves an empty part and
    // "saves\\.." leaves "..", and both are refused below.
    const char* last = name;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') last = p + 1;
    }
    if (last[0] == '\0' || std::strcmp(last, ".") == 0 || std::strcmp(last, "..") == 0) return false;
    struct stat st;
    // A path that cannot be looked up counts as usable, since a file about to be created does not
    // exist yet.
    return ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

void OpenTextForWriting(ScriptValue& result, const char* name, bool append) {
    // Set first so that each early return below leaves the script with -1.
    SetReal(result, -1);
    const int32_t slot = FreeTextSlot();
    if (slot < 0) {
        Report(kTooManyFiles);
        return;
    }
    std::string path = File_MapSavePath(name);
    // The failure names the file where it is in the save area, not the name given.
    const std::string mapped = path;
    // A refused name goes on with an empty path, which skips the open and ends in the common
    // failure message. Only a path that is really a folder also gets a write failure report, with
    // EISDIR.
    if (!NamesAFile(name, path)) {
        struct stat st;
        if (!mapped.empty() && ::stat(mapped.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            LoadSave_ReportWriteFailure(mapped.c_str(), EISDIR);
        path.clear();
    }
    // Stays empty for a plain write, so OpenMapped starts from an empty file. For an append it may
    // point at the save area, at the game folder or at nothing.
    std::string readPath;
    if (append) readPath = File_MapReadPath(name);
    LoadSaveFile* file = path.empty() ? nullptr : OpenMapped(readPath, path, append ? "a+" : "w");
    if (file == nullptr) {
        LogConsole->Output("ERROR!!! :: Failed to open file: %s\n", !mapped.empty()   ? mapped.c_str()
                                                                    : name != nullptr ? name
                                                                                      : "");
        return;
    }
    // An append that started from the game folder's file puts that copy in the
    // save area at once, as the first write would.
    if (append && readPath != path) LoadSave_fflush(file);
    TakeTextSlot(result, slot, path.c_str(), file, TEXT_WRITING);
}

// ---------------------------------------------------------------------------
// The older-style file (text slot 0). Text mode: CR LF reads as LF, LF is
// written as CR LF.

LoadSaveFile*& OldFile() { return g_files.text[0].file; }

// Writes the file back and frees slot 0. With nothing open it only clears the end-of-file flag, so
// every open can call it first.
void CloseOld() {
    if (g_files.textState[0] != TEXT_CLOSED) CloseText(0, true);
    g_files.oldEof = false;
}

int32_t OldGetc() {
    LoadSaveFile* file = OldFile();
    // The end is noticed only when a read is tried there, not when the last character is taken.
    // F_FileEof relies on this flag, so it turns true one read later than the position alone would
    // suggest.
    if (LoadSave_feof(file)) {
        g_files.oldEof = true;
        return -1;
    }
    // Masking keeps a byte in 0 to 255, so a 0xFF byte comes back as 255 and cannot be mistaken
    // for the -1 that means the end.
    int32_t c = LoadSave_fgetc(file) & 0xFF;
    // Looks at the next byte without taking it, and only when there is one. The bytes "a\r\nb"
    // come out as 'a', '\n', 'b'; a CR not followed by LF is returned as it is.
    if (c == '\r' && LoadSave_ftell(file) < LoadSave_fsize(file)) {
        if (file->buffer->data[LoadSave_ftell(file)] == '\n') {
            LoadSave_fgetc(file);
            c = '\n';
        }
    }
    return c;
}

void OldWrite(const char* text) {
    if (text == nullptr) return;
    LoadSaveFile* file = OldFile();
    // `run` marks the start of the text not yet written. For "ab\ncd" the writes are "ab", CR LF,
    // then "cd" after the loop.
    const char* run = text;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\n') {
            LoadSave_fwrite(run, 1, static_cast<int32_t>(p - run), file);
            LoadSave_fwrite("\r\n", 1, 2, file);
            run = p + 1;
        }
    }
    LoadSave_fwrite(run, 1, static_cast<int32_t>(std::strlen(run)), file);
}

// A closed slot 0 and one open for writing fail alike; the caller returns without setting a
// result.
bool OldReadable() {
    if (g_files.textState[0] == TEXT_READING) return true;
    Report("File not opened for reading.");
    return false;
}
bool OldWritable() {
    if (g_files.textState[0] == TEXT_WRITING) return true;
    Report("File not opened for writing.");
    return false;
}

// The caller must have run CloseOld first, since slot 0 is overwritten without releasing what it
// held. If the open fails the slot stays closed and nothing is reported; the next read or write
// reports it.
void OpenOld(const char* name, const std::string& readPath, const std::string& writePath, const char* mode,
             int32_t state) {
    LoadSaveFile* file = OpenMapped(readPath, writePath, mode);
    if (file == nullptr) return;
    g_files.text[0].name = String_Dup(name);
    g_files.text[0].file = file;
    g_files.textState[0] = state;
    g_files.oldEof = false;
}

}  // namespace

// Closes by content rather than by the open flag, then clears the flag for every slot, slot 0
// included.
void File_ResetBinaryTable() {
    for (int32_t i = 0; i < FILE_SLOT_COUNT; ++i) {
        if (g_files.binary[i].file != nullptr || g_files.binary[i].name != nullptr) CloseBinary(i, false);
        g_files.binaryOpen[i] = false;
    }
}

// Covers slot 0 as well, so the older-style file is dropped unwritten along with the text handles.
void File_ResetTextTable() {
    for (int32_t i = 0; i < FILE_SLOT_COUNT; ++i) {
        if (g_files.text[i].file != nullptr || g_files.text[i].name != nullptr) CloseText(i, false);
        g_files.textState[i] = TEXT_CLOSED;
    }
    g_files.oldEof = false;
}

// The loop starts at 0 so that the older-style file in text slot 0 is written back too.
void File_CloseHandles() {
    for (int32_t i = 0; i < FILE_SLOT_COUNT; ++i) {
        if (g_files.binary[i].file != nullptr || g_files.binary[i].name != nullptr) CloseBinary(i, true);
        if (g_files.text[i].file != nullptr || g_files.text[i].name != nullptr) CloseText(i, true);
    }
    g_files = FileSlots{};  // every slot closed (TEXT_CLOSED), no end of file met
}

// ---------------------------------------------------------------------------
// Binary builtins

void F_FileBinOpen(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    SetReal(result, -1);
    const char* name = ZQGS(args, 0);
    int32_t mode = ZQGI32(args, 1);
    int32_t slot = -1;
    for (int32_t i = 1; i < FILE_SLOT_COUNT; ++i) {
        if (!g_files.binaryOpen[i]) {
            slot = i;
            break;
        }
    }
    if (slot < 0) {
        Report(kTooManyFiles);
        return;
    }
    // A slot marked closed may still hold a file or a name; these are released before the pointers
    // are replaced below.
    if (g_files.binary[slot].file != nullptr || g_files.binary[slot].name != nullptr) CloseBinary(slot, true);
    // Modes such as 7 or -1 are taken as reading and writing, so the switch below needs only three
    // cases.
    if (mode != BIN_READ && mode != BIN_WRITE) mode = BIN_READ_WRITE;

    // Reads come from where the file is; the write-back always goes to the save
    // area, so a game folder file opened for writing is copied there, never changed.
    const std::string savePath = File_MapSavePath(name);
    const std::string readPath = File_MapReadPath(name);
    LoadSaveFile* file = nullptr;
    switch (mode) {
        case BIN_READ:
            file = readPath.empty() ? nullptr : LoadSave_fopen(readPath.c_str(), "rb");
            break;
        case BIN_WRITE:
            // The empty read path makes the file start empty even when one of that name exists.
            file = savePath.empty() ? nullptr : OpenMapped({}, savePath, "wb");
            break;
        default:
            // Starts from the existing contents, wherever they were found, and from an empty file
            // when there are none.
            file = savePath.empty() ? nullptr : OpenMapped(readPath, savePath, "rw");
            break;
    }
    if (file == nullptr) {
        LogConsole->Output("Error opening binary file %s\n", name != nullptr ? name : "");
        return;
    }
    g_files.binary[slot].name = String_Dup(mode == BIN_READ ? readPath.c_str() : savePath.c_str());
    g_files.binary[slot].savePath = String_Dup(savePath.c_str());
    g_files.binary[slot].mode = mode;
    g_files.binary[slot].file = file;
    g_files.binaryOpen[slot] = true;
    SetReal(result, slot);
}

// Empties the file and leaves the handle open for writing only, whatever mode it was opened with.
void F_FileBinRewrite(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const int32_t handle = CheckedBinary(args, "Trying to rewrite unopened file.");
    if (handle < 0) return;
    BinarySlot& s = g_files.binary[handle];
    // A handle that was reading from the game folder is rewritten into the save area.
    const std::string path = s.savePath != nullptr ? s.savePath : "";
    // The old handle is closed before the path is opened again. It may write its contents back to
    // the same path, which would undo the rewrite if it happened afterwards.
    LoadSave_fclose(s.file);
    // With no save-area path the slot gets an empty memory file, so the handle stays usable.
    s.file = path.empty() ? LoadSave_fopenMemory(nullptr, 0) : LoadSave_fopen(path.c_str(), "wb+");
    MEM_FREE(s.name);
    s.name = String_Dup(path.c_str());
    // From here on F_FileBinReadByte refuses the handle, and F_FileBinWriteByte accepts it even if
    // it was opened for reading.
    s.mode = BIN_WRITE;
}

void F_FileBinClose(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const int32_t handle = CheckedBinary(args, "Trying to close unopened file.");
    if (handle >= 0) CloseBinary(handle, true);
}

void F_FileBinSeek(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const int32_t handle = CheckedBinary(args, "File is not opened.");
    if (handle >= 0) LoadSave_fseek(g_files.binary[handle].file, ZQGI32(args, 1), 0);
}

// On a bad handle the error is reported and the result is left untouched, as in F_FileBinPosition.
void F_FileBinSize(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const int32_t handle = CheckedBinary(args, "File is not opened.");
    if (handle >= 0) SetReal(result, LoadSave_fsize(g_files.binary[handle].file));
}

void F_FileBinPosition(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const int32_t handle = CheckedBinary(args, "File is not opened.");
    if (handle >= 0) SetReal(result, LoadSave_ftell(g_files.binary[handle].file));
}

void F_FileBinReadByte(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const int32_t handle = CheckedBinary(args, "File is not opened.");
    if (handle < 0) return;
    // The value the script gets when the read fails, whether at the end of the file or on a
    // write-only handle.
    SetReal(result, 0);
    uint8_t byte = 0;
    // The mode is tested first, so a write-only handle is refused without its position moving.
    if (g_files.binary[handle].mode == BIN_WRITE || LoadSave_fread(&byte, 1, 1, g_files.binary[handle].file) != 1) {
        Report("Error reading byte.");
        return;
    }
    SetReal(result, byte);
}

void F_FileBinWriteByte(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const int32_t handle = CheckedBinary(args, "File is not opened.");
    // Writing to a handle opened for reading is ignored without a report.
    if (handle < 0 || g_files.binary[handle].mode == BIN_READ) return;
    // Only the low eight bits are kept: 300 is written as 44 and -1 as 255.
    const auto byte = static_cast<uint8_t>(ZQGI32(args, 1) & 0xFF);
    LoadSave_fwrite(&byte, 1, 1, g_files.binary[handle].file);
}

// ---------------------------------------------------------------------------
// Text builtins

void F_FileTextOpenFromString(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const char* text = ZQGS(args, 0);
    SetReal(result, -1);
    // The slot is looked for before the argument's type is checked, so a full table is reported
    // even for a wrong argument.
    const int32_t slot = FreeTextSlot();
    if (slot < 0) {
        Report(kTooManyFiles);
        return;
    }
    if (args[0].Kind() != KIND_STRING) {
        LogConsole->Output("ERROR!!! :: wrong type for filename\n");
        return;
    }
    // The length runs to the first zero byte; a null string counts as 0 characters.
    const int32_t length = text != nullptr ? static_cast<int32_t>(std::strlen(text)) : 0;
    // There is no file behind this handle, so the name is only a label for the slot.
    TakeTextSlot(result, slot, "FileFromString", LoadSave_fopenMemory(text, length), TEXT_READING);
}

void F_FileTextOpenRead(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const char* name = ZQGS(args, 0);
    SetReal(result, -1);
    const int32_t slot = FreeTextSlot();
    if (slot < 0) {
        Report(kTooManyFiles);
        return;
    }
    const std::string path = File_MapReadPath(name);
    if (path.empty()) {
        // Where it was looked for first: the save folder (the game folder next).
        const std::string savePath = File_MapSavePath(name);
        LogConsole->Output("ERROR!!! :: Failed to open file: %s (not in the save folder nor the game folder)\n",
                           !savePath.empty() ? savePath.c_str()
                           : name != nullptr ? name
                                             : "");
        return;
    }
    LoadSaveFile* file = LoadSave_fopen(path.c_str(), "rt");
    if (file == nullptr) {
        LogConsole->Output("ERROR!!! :: Failed to open file: %s\n", path.c_str());
        return;
    }
    TakeTextSlot(result, slot, path.c_str(), file, TEXT_READING);
}

void F_FileTextOpenWrite(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    OpenTextForWriting(result, ZQGS(args, 0), false);
}

void F_FileTextOpenAppend(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    OpenTextForWriting(result, ZQGS(args, 0), true);
}

void F_FileTextClose(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const int32_t handle = ZQGI32(args, 0);
    // Only a number outside 1 to 31 is reported. Closing a handle in that range which is already
    // closed does nothing.
    if (handle < 1 || handle >= FILE_SLOT_COUNT) {
        Report("Trying to close text file that has not been opened.");
        return;
    }
    if (g_files.textState[handle] != TEXT_CLOSED) CloseText(handle, true);
}

void F_FileTextEof(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    if (LoadSaveFile* file = TextForReading(args)) SetReal(result, LoadSave_feof(file) ? 1 : 0);
}

// Tells whether the position is at a line end, without moving it; the result is set only for a
// handle open for reading.
void F_FileTextEoln(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    if (LoadSaveFile* file = TextForReading(args)) SetReal(result, LoadSave_IsEoln(file) ? 1 : 0);
}

void F_FileTextReadString(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    LoadSaveFile* file = TextForReading(args);
    if (file == nullptr) return;
    // Up to the line end, which stays for file_text_readln; bytes 0xFF are left out.
    std::string text;
    // A reference into the file's buffer, so assigning to it below moves the handle's read
    // position.
    int32_t& position = file->buffer->position;
    if (position >= 0 && position < file->length) {
        const uint8_t* begin = file->buffer->data + position;
        const uint8_t* end = file->buffer->data + file->length;
        const uint8_t* stop = begin;
        while (stop < end && *stop != '\r' && *stop != '\n') ++stop;
        text.assign(reinterpret_cast<const char*>(begin), static_cast<size_t>(stop - begin));
        if (text.find('\xFF') != std::string::npos) std::erase(text, '\xFF');
        // Taken from where the scan stopped, not from the text's length, so bytes left out are
        // still passed over. With "ab\r\ncd" read from the start the text is "ab" and the position
        // 2; a second call gives an empty string until file_text_readln moves on.
        position = static_cast<int32_t>(stop - file->buffer->data);
    }
    SetText(result, text);
}

void F_FileTextReadReal(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    LoadSaveFile* file = TextForReading(args);
    if (file == nullptr) return;
    double value = 0;
    LoadSave_ReadReal(file, &value);
    SetReal(result, value);
}

void F_FileTextReadln(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    LoadSaveFile* file = TextForReading(args);
    if (file == nullptr) return;
    // Collects the rest of the line with its line end. After file_text_read_string took "ab" from
    // "ab\r\ncd" this gives "\r\n". A CR alone does not end the line, and at the end of the file
    // the result is empty.
    std::string text;
    while (!LoadSave_feof(file)) {
        const auto c = static_cast<char>(LoadSave_fgetc(file));
        text.push_back(c);
        if (c == '\n') break;
    }
    SetText(result, text);
}

void F_FileTextWriteString(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    LoadSaveFile* file = TextForWriting(args);
    const char* text = ZQGS(args, 1);
    // The handle is checked even when the text is null, so a bad handle is still reported.
    if (file != nullptr && text != nullptr) LoadSave_fputs(file, text);
}

void F_FileTextWriteReal(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    LoadSaveFile* file = TextForWriting(args);
    if (file == nullptr) return;
    char text[64];
    // "%g" keeps six significant digits, so 1234567 is written as "1.23457e+06". The blank after
    // it keeps the next number apart.
    Format_Bounded(text, sizeof text, "%g ", ZQGR(args, 1));
    LoadSave_fputs(file, text);
}

void F_FileTextWriteln(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    if (LoadSaveFile* file = TextForWriting(args)) LoadSave_fwrite("\r\n", 1, 2, file);
}

// ---------------------------------------------------------------------------
// The older-style file

void F_FileOpenRead(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const char* name = ZQGS(args, 0);
    // The file open until now is written back and closed even if the new one is not found; slot 0
    // then stays closed.
    CloseOld();
    const std::string path = File_MapReadPath(name);
    if (path.empty()) return;
    OpenOld(name, path, {}, "r", TEXT_READING);
}

void F_FileOpenWrite(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const char* name = ZQGS(args, 0);
    // Tested before CloseOld, so a missing name leaves the file that is open as it was.
    if (name == nullptr) {
        Report("Error opening file for writing.");
        return;
    }
    CloseOld();
    OpenOld(name, {}, File_MapSavePath(name), "w", TEXT_WRITING);
    // Opening for writing empties the file at once, as the system's open does.
    if (g_files.textState[0] == TEXT_WRITING && !LoadSave_fflush(OldFile())) CloseText(0, false);
}

void F_FileOpenAppend(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const char* name = ZQGS(args, 0);
    if (name == nullptr) {
        Report("Error opening file for appending.");
        return;
    }
    CloseOld();
    const std::string savePath = File_MapSavePath(name);
    if (savePath.empty()) return;
    OpenOld(name, File_MapReadPath(name), savePath, "a+", TEXT_WRITING);
    // The state tells whether OpenOld got a file. The flush puts the starting contents in the save
    // area at once. If it fails the handle is discarded, so closing does not try the same write
    // again and later writes report that no file is open.
    if (g_files.textState[0] == TEXT_WRITING && !LoadSave_fflush(OldFile())) CloseText(0, false);
}

void F_FileClose(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue*) { CloseOld(); }

void F_FileEof(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    if (g_files.textState[0] != TEXT_READING) {
        Report("File is not opened for reading.");
        return;
    }
    // Answers from the flag, not from the position. After file_read_string has read "a" from a
    // file holding "a\n" the answer is still 0; one more read, which gives an empty string, makes
    // it 1.
    SetReal(result, g_files.oldEof ? 1 : 0);
}

void F_FileReadString(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    if (!OldReadable()) return;
    std::string text;
    // A longer line comes in pieces: 1500 characters arrive as 1024 and then 476. Unlike
    // file_text_read_string, this takes the line end out of the file without returning it, so the
    // next read starts on the next line.
    while (static_cast<int32_t>(text.size()) < kReadLimit) {
        const int32_t c = OldGetc();
        if (c < 0 || c == '\n' || c == '\r') break;
        text.push_back(static_cast<char>(c));
    }
    SetText(result, text);
}

void F_FileReadReal(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    if (!OldReadable()) return;
    double value = 0;
    LoadSaveFile* file = OldFile();
    LoadSave_ReadReal(file, &value);
    // LoadSave_ReadReal does not go through OldGetc, so the flag has to be set here.
    if (LoadSave_feof(file)) g_files.oldEof = true;  // the scan looked past the last character
    SetReal(result, value);
}

void F_FileReadln(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    if (!OldReadable()) return;
    std::string text;
    // The newline is kept in the result and counts towards the limit, so a line longer than that
    // needs further calls. A CR alone is kept and does not end the line.
    while (static_cast<int32_t>(text.size()) < kReadLimit) {
        const int32_t c = OldGetc();
        if (c < 0) break;
        text.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    SetText(result, text);
}

void F_FileWriteString(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const char* text = ZQGS(args, 0);
    if (OldWritable()) OldWrite(text);
}

void F_FileWriteReal(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const double value = ZQGR(args, 0);
    if (!OldWritable()) return;
    // Large enough for any double: the biggest has 309 digits before the point, and the sign, the
    // point and four decimals bring it to 315 characters.
    char text[400];
    // At least ten characters, padded with blanks on the left: 3.14159 gives four blanks and
    // "3.1416". No blank follows, unlike file_text_write_real.
    Format_Bounded(text, sizeof text, "%10.4f", value);
    OldWrite(text);
}

void F_FileWriteln(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue*) {
    // OldWrite turns this into CR LF, the same line end F_FileTextWriteln writes directly.
    if (OldWritable()) OldWrite("\n");
}
