// INI text parsed into sections and keys: lookups, changes, and the whole text
// written back to its file when it has changed. Both lists keep their records
// newest first, so a parsed text is held in reverse and written back in its own
// order. Names and values are byte strings compared exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>

// INI files are read through the save-area mapping (the save area when the file
// exists there, else the game folder) and written to the save area.

class CIniFile {
public:
    struct Key {
        Key* next;
        char* name;
        char* value;
    };
    struct Section {
        Section* next;
        Key* keys;
        char* name;
    };

    // An INI for the file `name` (null: an INI made from text, never written). With
    // `load` the file is read and logged at once; then it is parsed.
    CIniFile(const char* name, bool load);
    ~CIniFile();
    CIniFile(const CIniFile&) = delete;
    CIniFile& operator=(const CIniFile&) = delete;

    void Reset();
    // Reads the file when no text is held, parses it and frees the text; false when
    // there was no text.
    bool Parse();
    bool ParseText(const char* text);

    const Section* FindSection(const char* section) const;
    const Key* FindKey(const char* section, const char* key) const;
    const char* ReadString(const char* section, const char* key, const char* defaultText) const;
    int32_t ReadInt(const char* section, const char* key, int32_t defaultValue) const;

    bool WriteKey(const char* section, const char* key, const char* value);
    bool DeleteKey(const char* section, const char* key);
    bool DeleteSection(const char* section);

    // Length of the text Write renders.
    int32_t TextSize() const;
    // Renders the text; when changed and named, writes it to the file and clears
    // changed. Answers a new managed copy of the text (the caller frees it).
    char* Write();

    const char* FileName() const { return fileName_; }
    bool Changed() const { return changed_; }
    const Section* Sections() const { return sections_; }

private:
    bool AtEnd() const { return position_ >= textSize_; }
    void SkipBlank();
    Section* ReadSection();
    Key* ReadKey();
    void FreeSections();
    Section* FindSectionMutable(const char* section) const;
    // Puts the section at the front of the list, where lookups find it first.
    void PushSection(Section* section);
    Key* FindKeyMutable(const char* section, const char* key) const;

    char* fileName_ = nullptr;
    int32_t textSize_ = 0;
    Section* sections_ = nullptr;
    // Each section name's first section in the list, so a lookup takes the same
    // time however many sections the text holds.
    std::unordered_map<std::string_view, Section*> index_;
    int32_t position_ = 0;
    char* text_ = nullptr;
    int32_t line_ = 0;
    bool changed_ = false;
};
