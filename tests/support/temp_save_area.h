// Test support: a folder of the test's own under /tmp holding the save area of a
// game (XDG_DATA_HOME points into it while this lives); the folder is removed and
// XDG_DATA_HOME put back afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "core/save_area.h"

class TempSaveArea {
public:
    explicit TempSaveArea(const char* gameName) {
        char tmpl[] = "/tmp/velmor_save_area_XXXXXX";
        if (::mkdtemp(tmpl) != nullptr) root_ = tmpl;
        const char* old = std::getenv("XDG_DATA_HOME");
        hadXdg_ = old != nullptr;
        if (hadXdg_) oldXdg_ = old;
        ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
        LoadSave_SetGameName(gameName);
        save_ = root_ / gameName;
    }
    ~TempSaveArea() {
        if (hadXdg_) {
            ::setenv("XDG_DATA_HOME", oldXdg_.c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
        std::error_code ec;
        if (!root_.empty()) std::filesystem::remove_all(root_, ec);
    }
    TempSaveArea(const TempSaveArea&) = delete;
    TempSaveArea& operator=(const TempSaveArea&) = delete;

    // The test's folder (empty when it could not be made) and the game's save area in it.
    const std::filesystem::path& Root() const { return root_; }
    const std::filesystem::path& Save() const { return save_; }

private:
    std::filesystem::path root_, save_;
    bool hadXdg_ = false;
    std::string oldXdg_;
};
