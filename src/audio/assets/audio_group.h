// Audio groups: group 0 lives in the game data and is always loaded; the others keep
// their sample data in "audiogroup%d.dat" files loaded on demand.
//
// The group chunk and the loader are not built yet: the set holds no groups, so
// every asset falls into group 0 and only group 0 counts as loaded.
#pragma once

#include <cstdint>

class CAudioGroupSet {
public:
    // The set holds groups (an AGRP chunk was read).
    bool HasGroups() const { return count_ > 0; }
    int32_t Count() const { return count_; }
    // Counts and lists the assets of each group (once, at preparation).
    void AssignAssets();
    bool IsLoaded(int32_t group) const;
    int32_t GetProgress(int32_t group) const;
    // Step 1 of the tick: finished unloads and loads.
    void Tick();
    // Frees every group record (shut-down).
    void Free();

private:
    int32_t count_ = 0;
};

extern CAudioGroupSet g_AudioGroups;
