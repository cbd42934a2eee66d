// The game's inventory (game/inventory.json) loaded once for the tests that read its
// names, and lists of names joined one a line for comparing them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_inventory.h"

namespace loaded_inventory {

// The inventory the build wrote the game's names and indexes from; a failure to load
// it fails the test that asked first.
inline const gameinv::Inventory& TheInventory() {
    static const gameinv::Inventory inventory = [] {
        gameinv::Inventory inv;
        std::string error;
        EXPECT_TRUE(gameinv::Inventory_Load(VELMOR_GAME_INVENTORY, inv, error)) << error;
        return inv;
    }();
    return inventory;
}

// The lines, each ending in a line break.
inline std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

}  // namespace loaded_inventory
