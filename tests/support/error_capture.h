// Test support shared by the test programs: lets fatal runtime errors return (as in
// a chain-loaded game), shows no dialogs, and collects the message console's error
// lines in memory.
#pragma once

#include <memory>
#include <string>

#include "core/code/runtime_error.h"
#include "core/console.h"
#include "core/run_flags.h"

class ErrorCapture {
public:
    ErrorCapture()
        : saved_(MessageConsole),
          savedChained_(RunFlags.Chained),
          savedNoDialogs_(RunFlags.HeadlessNoDialogs),
          savedNoConsole_(RunFlags.HeadlessNoConsole) {
        RunFlags.Chained = true;
        RunFlags.HeadlessNoDialogs = true;
        RunFlags.HeadlessNoConsole = true;
        Error_ResetRun();
        Fresh();
    }
    ~ErrorCapture() {
        MessageConsole = saved_;
        RunFlags.Chained = savedChained_;
        RunFlags.HeadlessNoDialogs = savedNoDialogs_;
        RunFlags.HeadlessNoConsole = savedNoConsole_;
        Run_ClearPendingRoom();
        Error_ResetRun();
        RuntimeError.Occurred = false;
    }
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;

    // The error lines logged so far.
    std::string Text() const { return console_->Text() != nullptr ? console_->Text() : ""; }

    // The error lines logged since the previous call ("" when none); the run may
    // report errors again afterwards.
    std::string Take() {
        std::string text = Text();
        Error_ResetRun();
        Run_ClearPendingRoom();
        Fresh();
        return text;
    }

private:
    void Fresh() {
        console_ = std::make_unique<TErrStreamConsole>();
        MessageConsole = console_.get();
        RuntimeError.Occurred = false;
    }
    tagIConsole* saved_;
    bool savedChained_;
    bool savedNoDialogs_;
    bool savedNoConsole_;
    std::unique_ptr<TErrStreamConsole> console_;
};
