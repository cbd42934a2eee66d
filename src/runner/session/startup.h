// The outermost shell of the runner: the program's entry and its restart loop, the
// one-time initialisation, the start sequence that loads the game and opens the
// window, the end-of-run steps, the ordered shut-down and the chain-load of
// another game.
#pragma once

#include <cstdint>

#include "runner/run_state.h"

// The program's entry: runs passes of start-up, frame loop and shut-down while a
// chain-load asks for another; answers the process exit status (0, or 1 when the
// game could not be loaded or started).
int Velmor_Main(int argc, const char* const* argv);

// Ends the process with `status` after a fatal runtime error: the loaded game is
// freed as at the end of a run, without running any more of its code.
[[noreturn]] void Runner_ExitAfterFatalError(int status);
// Ends the run from inside the game's compiled code, which cannot be left half-way
// as a bytecode script can: a quit signal the frame loop has not answered soon
// enough. The same end as after a fatal error (rooms, modules, temporary folder),
// status 0.
[[noreturn]] void Runner_ExitOnQuitSignal();

// Runs the game without a window: the headless window and the recording graphics
// device, whatever display there is. For tools that check a game's logic and never
// its pixels (the scenario harness); called before Velmor_Main.
void Startup_RunWithoutWindow();

// The clock of "-virtualclock" back to 0: the reset table's row of this module
// (the run-loop values InitCaptions sets are RunVars' game part).
void Startup_Reset();

bool InitRunner();
void StartRunner();
bool PrepareGame();
void FinishRunner();
void ShutdownRunner();
void ChainLoadGame();
void ResetRunLoop();
void InitCaptions();

// Takes every waiting window event; a quit ends the run (RunFlags.Running = false).
void ProcessMessages();
// Whether a pump of this run saw the player's request to quit (a closed window, a
// quit signal): scripts still running end at their next pump.
bool QuitRequested();
// A new run (a chain-loaded game) starts with no such request.
void ClearQuitRequest();
// Posts a quit that the next ProcessMessages takes.
void PostQuit();

// Cached paths, UTF-8. The program's own path; the folder of the game data file
// with a trailing '/' ("" without one); the save prefix.
const char* GetProgramPath();
const char* GetGameFolder();
const char* GetSavePrePend();
// The save prefix a chain-load chose, and the game's save-folder name.
void SetSavePrePend(const char* prefix);
void SetSaveFolderName(const char* name);

// Makes a path absolute against the working folder and removes its "." and ".."
// parts (the file need not exist). A new managed text.
char* MakeAbsolutePath(const char* path);

// The '@' expansion of files in the working folder: a file "a@b@c" becomes
// "a/b/c", its folders made as needed. Never moves a file out of the working
// folder or over an existing file. UnflattenFileName answers whether it moved.
void UnpackFlattenedFiles();
bool UnflattenFileName(const char* name);

// The "-headless" crash handlers: print their line and end the process with 1.
void UnitTest_InstallHandlers();
[[noreturn]] void UnitTest_ExceptionHandler();
[[noreturn]] void UnitTest_ErrorHandler(int32_t type, const char* file, int32_t line, const char* module);

// "splash.png" in the game folder.
bool Splash_Exists();
// Frame 0 and on: the image (made a texture once) drawn at Splash_Placement in the
// back buffer; a negative frame frees the file and the texture.
void Splash_Draw(int32_t frame);
// Five frames of the splash, unless there is none or "-headless" asked for none,
// with texture interpolation on and put back afterwards.
void Splash_Show();
// Where a w x h image lies in a W x H window, as fractions of the window:
// [left, right] across and [top, bottom] down, keeping the image's ratio.
struct SplashRect {
    float left, top, right, bottom;
};
SplashRect Splash_Placement(float windowWidth, float windowHeight, float imageWidth, float imageHeight);

// Start-up and shut-down of the platform's drawing helpers; the first also clears
// the live input block.
void InitGDIPlus();
void ShutdownGDIPlus();
// Frees the cached paths; the program path and save prefix stay unless asked.
void Startup_FreePaths(bool keepProgramPath);
