/*
 * Reads INI text into linked lists of sections and keys, answers lookups and edits on them, and
 * renders them back as text. Parse takes the text it is given or loads the named file, copies
 * names and values out and frees the text. New sections and keys go to the front of their lists,
 * so the newest of several equal names is met first, and index_ must point at that same section.
 * Edits set changed_, which makes Write save a named INI; the destructor does not save, so the
 * owner calls Write first.
 */
#include "data/file/ini_file.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/save_area.h"
#include "core/value/value_string.h"

namespace {

// Reads the file from the save area when it is there, else from the game folder,
// into a block with a terminator after the text.
uint8_t* LoadMappedFile(const char* name, size_t* size) {
    *size = 0;
    int32_t length = 0;
    uint8_t* bytes =
        LoadSave_SaveFileExists(name) ? LoadSave_LoadSaveFile(name, &length) : LoadSave_LoadGameFile(name, &length);
    if (bytes == nullptr) return nullptr;
    auto* text = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(length) + 1));
    if (length > 0) std::memcpy(text, bytes, static_cast<size_t>(length));
    text[length] = 0;
    MEM_FREE(bytes);
    *size = static_cast<size_t>(length);
    return text;
}

bool SaveMappedFile(const char* name, const void* bytes, size_t size) {
    return size <= INT32_MAX && LoadSave_WriteSaveFile(name, bytes, static_cast<int32_t>(size));
}

// Comment starters count as blanks so that SkipBlank can drop whole comments; ReadKey also trims
// them off the end of a key name.
inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '#' || c == ';'; }

char* CopyRange(const char* text, int32_t length) {
    return String_DupRange(text, length > 0 ? static_cast<size_t>(length) : 0);
}

// A copy of the text; the empty text for null.
char* CopyText(const char* text) { return String_Dup(text != nullptr ? text : ""); }

bool SameText(const char* a, const char* b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }

void FreeKey(CIniFile::Key* key) {
    MEM_FREE(key->name);
    MEM_FREE(key->value);
    MEM_FREE(key);
}

void FreeSection(CIniFile::Section* section) {
    for (CIniFile::Key* key = section->keys; key != nullptr;) {
        CIniFile::Key* next = key->next;
        FreeKey(key);
        key = next;
    }
    MEM_FREE(section->name);
    MEM_FREE(section);
}

}  // namespace

CIniFile::CIniFile(const char* name, bool load) {
    fileName_ = name ? CopyText(name) : nullptr;
    if (load && fileName_ != nullptr) {
        size_t size = 0;
        uint8_t* bytes = LoadMappedFile(fileName_, &size);
        if (bytes != nullptr) {
            text_ = reinterpret_cast<char*>(bytes);
            textSize_ = static_cast<int32_t>(size);
            LogConsole->Output("%s file contents: %s\n", fileName_, text_);
        }
    }
    // With load false this call does the loading itself. A missing file leaves an empty INI that
    // can still be written to.
    Parse();
}

CIniFile::~CIniFile() {
    FreeSections();
    MEM_FREE(fileName_);
    MEM_FREE(text_);
}

// Pending edits are dropped without a save. The pointers are nulled so that the destructor does
// not free them again, and losing the name keeps a later Parse from loading the old file.
void CIniFile::Reset() {
    FreeSections();
    MEM_FREE(fileName_);
    MEM_FREE(text_);
    fileName_ = nullptr;
    text_ = nullptr;
    textSize_ = 0;
    position_ = 0;
    line_ = 0;
    changed_ = false;
}

void CIniFile::FreeSections() {
    for (Section* section = sections_; section != nullptr;) {
        Section* next = section->next;
        FreeSection(section);
        section = next;
    }
    sections_ = nullptr;
    index_.clear();
}

// Keeps the index entry on the first section of that name in the list: for sections A, B, A in the
// text the list is A2, B, A1 and the index gives A2.
void CIniFile::PushSection(Section* section) {
    section->next = sections_;
    sections_ = section;
    // A name met before keeps its key, which views the older section's name: that
    // section outlives this one (a deletion takes the newest first).
    const auto [entry, added] = index_.try_emplace(section->name, section);
    if (!added) entry->second = section;
}

// Counts line ends in line_, which ReadKey compares to learn whether a value follows on the same
// line.
void CIniFile::SkipBlank() {
    while (!AtEnd() && IsBlank(text_[position_])) {
        char c = text_[position_];
        if (c == '#' || c == ';') {
            while (!AtEnd() && text_[position_] != '\r' && text_[position_] != '\n') ++position_;
            if (!AtEnd() && text_[position_] == '\r') {
                ++position_;
                if (!AtEnd() && text_[position_] == '\n') ++position_;
            } else if (!AtEnd()) {
                ++position_;  // the LF
            }
            ++line_;
        } else {
            if (c == '\n') ++line_;
            ++position_;
        }
    }
}

// The name is the text between the brackets as it stands: "[ a ]" is found as " a ", blanks
// included.
CIniFile::Section* CIniFile::ReadSection() {
    SkipBlank();
    while (!AtEnd() && text_[position_] != '[') ++position_;
    if (AtEnd()) return nullptr;
    int32_t start = position_ + 1;
    int32_t end = start;
    while (end < textSize_ && text_[end] != ']') ++end;
    if (end >= textSize_) {
        position_ = textSize_;
        return nullptr;
    }
    Section* section = static_cast<Section*>(MEM_ALLOC(sizeof(Section)));
    section->next = nullptr;
    section->keys = nullptr;
    section->name = CopyRange(text_ + start, end - start);
    position_ = end + 1;
    return section;
}

// Gives null at the end of the text, at a '[' (left for ReadSection) and for a key without a
// value. In b = "x;y" ; note the name is trimmed to b, the value runs to the closing quote as x;y,
// and the rest of the line is skipped.
CIniFile::Key* CIniFile::ReadKey() {
    SkipBlank();
    if (AtEnd() || text_[position_] == '[') return nullptr;
    int32_t start = position_;
    int32_t equals = start;
    while (equals < textSize_ && text_[equals] != '=') ++equals;
    if (equals >= textSize_) {
        // Without this move Parse would call again at the same place for ever.
        position_ = textSize_;
        return nullptr;
    }
    int32_t nameEnd = equals;
    while (nameEnd > start && IsBlank(text_[nameEnd - 1])) --nameEnd;

    position_ = equals + 1;
    int32_t line = line_;
    SkipBlank();
    // The key is dropped here so that the next line is not taken as its value. An "a=" that ends
    // the text crosses no line and gives an empty value.
    if (line_ != line) return nullptr;  // nothing but a comment or the line end after '='

    char quote = 0;
    if (!AtEnd() && (text_[position_] == '"' || text_[position_] == '\'')) quote = text_[position_++];
    int32_t valueStart = position_;
    while (!AtEnd()) {
        char c = text_[position_];
        if (c == '\r' || c == '\n') break;
        // Inside quotes '#' and ';' belong to the value; outside they start a comment. A line end
        // stops both kinds, so an unclosed quote cannot swallow the next line.
        if (quote ? c == quote : (c == '#' || c == ';')) break;
        ++position_;
    }
    int32_t valueEnd = position_;
    while (valueEnd > valueStart && (text_[valueEnd - 1] == ' ' || text_[valueEnd - 1] == '\t')) --valueEnd;
    if (quote && !AtEnd() && text_[position_] == quote) {
        while (!AtEnd() && text_[position_] != '\r' && text_[position_] != '\n') ++position_;
    }

    Key* key = static_cast<Key*>(MEM_ALLOC(sizeof(Key)));
    key->next = nullptr;
    key->name = CopyRange(text_ + start, nameEnd - start);
    key->value = CopyRange(text_ + valueStart, valueEnd - valueStart);
    return key;
}

bool CIniFile::Parse() {
    if (text_ == nullptr && fileName_ != nullptr) {
        size_t size = 0;
        uint8_t* bytes = LoadMappedFile(fileName_, &size);
        if (bytes != nullptr) {
            text_ = reinterpret_cast<char*>(bytes);
            textSize_ = static_cast<int32_t>(size);
        }
    }
    if (text_ == nullptr) return false;

    position_ = 0;
    line_ = 0;
    if (textSize_ >= 3 && static_cast<uint8_t>(text_[0]) == 0xEF && static_cast<uint8_t>(text_[1]) == 0xBB &&
        static_cast<uint8_t>(text_[2]) == 0xBF) {
        position_ = 3;
    }
    // Room in the index for as many sections as the text has '[' characters (a
    // section takes four bytes at least: "[a]" and its line end).
    size_t brackets = 0;
    for (const char* p = text_ + position_;
         (p = static_cast<const char*>(std::memchr(p, '[', static_cast<size_t>(text_ + textSize_ - p)))) != nullptr;
         ++p)
        ++brackets;
    // The cap limits what stray brackets can reserve: 40 bytes of '[' ask for 10 places, not 40.
    index_.reserve(index_.size() + std::min(brackets, static_cast<size_t>(textSize_) / 4));
    Section* current = ReadSection();
    if (current != nullptr) PushSection(current);
    while (current != nullptr && !AtEnd()) {
        Key* key = ReadKey();
        if (key != nullptr) {
            // Going in at the front makes the later of two equal keys win: after a=1 and a=2 a
            // lookup finds 2.
            key->next = current->keys;
            current->keys = key;
        } else if (!AtEnd() && text_[position_] == '[') {
            current = ReadSection();
            if (current == nullptr) break;
            PushSection(current);
        }
    }
    MEM_FREE(text_);
    text_ = nullptr;
    textSize_ = 0;
    return true;
}

// Adds to the sections already held, and leaves changed_ as it is, so parsing alone causes no
// save.
bool CIniFile::ParseText(const char* text) {
    MEM_FREE(text_);
    int32_t length = text ? static_cast<int32_t>(std::strlen(text)) : 0;
    text_ = CopyRange(text ? text : "", length);
    textSize_ = length;
    return Parse();
}

CIniFile::Section* CIniFile::FindSectionMutable(const char* section) const {
    if (section == nullptr) return nullptr;
    const auto found = index_.find(section);
    return found != index_.end() ? found->second : nullptr;
}

// Looks in the newest section of that name and does not go on to an older one. Letter case counts.
CIniFile::Key* CIniFile::FindKeyMutable(const char* section, const char* key) const {
    Section* s = FindSectionMutable(section);
    if (s == nullptr || key == nullptr) return nullptr;
    for (Key* k = s->keys; k != nullptr; k = k->next) {
        if (std::strcmp(k->name, key) == 0) return k;
    }
    return nullptr;
}

const CIniFile::Section* CIniFile::FindSection(const char* section) const { return FindSectionMutable(section); }

const CIniFile::Key* CIniFile::FindKey(const char* section, const char* key) const {
    return FindKeyMutable(section, key);
}

// The text found belongs to the key and is valid until that key is rewritten or freed.
const char* CIniFile::ReadString(const char* section, const char* key, const char* defaultText) const {
    const Key* k = FindKey(section, key);
    return k ? k->value : defaultText;
}

int32_t CIniFile::ReadInt(const char* section, const char* key, int32_t defaultValue) const {
    const Key* k = FindKey(section, key);
    if (k == nullptr) return defaultValue;
    // Leading blanks, an optional sign and the leading digits; 0 when there are none.
    const char* p = k->value;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t value = 0;
    while (*p >= '0' && *p <= '9') {
        // Digits stop counting once the value passes INT32_MAX, so it cannot overflow 64 bits:
        // 99999999999 stops at 9999999999 and is clamped to 2147483647 below.
        if (value <= INT32_MAX) value = value * 10 + (*p - '0');
        ++p;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

bool CIniFile::WriteKey(const char* section, const char* key, const char* value) {
    // Set before the command test, so that a flush saves even when nothing else has changed.
    changed_ = true;
    // This section name is a command and is not stored: the flush key with NOW saves at once, and
    // other keys or values do nothing.
    if (SameText(section, "SYSTEM_COMMAND")) {
        if (SameText(key, "INI_FILE_FLUSH") && SameText(value, "NOW")) MEM_FREE(Write());
        return true;
    }
    if (section == nullptr || key == nullptr) return false;
    Key* k = FindKeyMutable(section, key);
    if (k == nullptr) {
        Section* s = FindSectionMutable(section);
        if (s == nullptr) {
            s = static_cast<Section*>(MEM_ALLOC(sizeof(Section)));
            s->keys = nullptr;
            s->name = CopyText(section);
            // PushSection sets next and indexes the section by its name, so the name must be in
            // place first.
            PushSection(s);
        }
        k = static_cast<Key*>(MEM_ALLOC(sizeof(Key)));
        k->name = CopyText(key);
        k->value = nullptr;
        k->next = s->keys;
        s->keys = k;
    }
    MEM_FREE(k->value);
    k->value = CopyText(value);
    return true;
}

bool CIniFile::DeleteKey(const char* section, const char* key) {
    Section* s = FindSectionMutable(section);
    if (s == nullptr || key == nullptr) return false;
    // link is the address of the pointer leading to the key, so the first key is unlinked like a
    // later one.
    for (Key** link = &s->keys; *link != nullptr; link = &(*link)->next) {
        if (std::strcmp((*link)->name, key) == 0) {
            Key* k = *link;
            *link = k->next;
            FreeKey(k);
            changed_ = true;
            return true;
        }
    }
    return false;
}

bool CIniFile::DeleteSection(const char* section) {
    if (section == nullptr) return false;
    for (Section** link = &sections_; *link != nullptr; link = &(*link)->next) {
        if (std::strcmp((*link)->name, section) == 0) {
            Section* s = *link;
            *link = s->next;
            // A later section of the same name is the one found from now on.
            Section* same = s->next;
            while (same != nullptr && std::strcmp(same->name, section) != 0) same = same->next;
            // The entry must go before FreeSection, because its key may view this section's name.
            // With two sections B the newer one is deleted and the older is then indexed under its
            // own name.
            index_.erase(s->name);
            if (same != nullptr) index_.emplace(same->name, same);
            FreeSection(s);
            changed_ = true;
            return true;
        }
    }
    return false;
}

int32_t CIniFile::TextSize() const {
    int64_t size = 0;
    for (const Section* s = sections_; s != nullptr; s = s->next) {
        // The 4 covers '[', ']', CR and LF; the 5 for a key covers '=', two quotes, CR and LF.
        // Section a with key k and value 1 takes 5 + 7 = 12 bytes.
        size += static_cast<int64_t>(std::strlen(s->name)) + 4;
        for (const Key* k = s->keys; k != nullptr; k = k->next) {
            size += static_cast<int64_t>(std::strlen(k->name)) + static_cast<int64_t>(std::strlen(k->value)) + 5;
        }
    }
    return size > INT32_MAX - 1 ? INT32_MAX - 1 : static_cast<int32_t>(size);
}

char* CIniFile::Write() {
    int32_t size = TextSize();
    char* text = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(size) + 1));
    size_t at = 0;
    auto put = [&](const char* part, size_t length) {
        // Cuts a part to the room left, so text beyond the cap in TextSize is shortened and cannot
        // run past the block.
        length = length < static_cast<size_t>(size) - at ? length : static_cast<size_t>(size) - at;
        std::memcpy(text + at, part, length);
        at += length;
    };
    for (const Section* s = sections_; s != nullptr; s = s->next) {
        put("[", 1);
        put(s->name, std::strlen(s->name));
        put("]\r\n", 3);
        for (const Key* k = s->keys; k != nullptr; k = k->next) {
            put(k->name, std::strlen(k->name));
            put("=\"", 2);
            put(k->value, std::strlen(k->value));
            put("\"\r\n", 3);
        }
    }
    text[at] = 0;
    // A failed save leaves changed_ set, so the next Write tries again.
    if (changed_ && fileName_ != nullptr && SaveMappedFile(fileName_, text, at)) changed_ = false;
    return text;
}
