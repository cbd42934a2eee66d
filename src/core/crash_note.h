// What the runner is doing, for the line a crash leaves. A fault in the runner or
// in a library under it (a GL driver compiling a shader, say) ends the process
// with one line on the standard error naming the signal and the activity noted
// here, the run's temporary folder removed (ExitFolder) and a non-zero status.
#pragma once

// Notes the activity ("compiling shader \"name\""); longer texts are cut. Null
// or "" forgets it. Plain stores into a fixed buffer: safe to call often.
void CrashNote_Set(const char* activity);
// The activity noted, or "".
const char* CrashNote_Get();

// Notes an activity for the life of the scope and puts the previous one back.
class CrashNoteScope {
public:
    explicit CrashNoteScope(const char* activity);
    ~CrashNoteScope();
    CrashNoteScope(const CrashNoteScope&) = delete;
    CrashNoteScope& operator=(const CrashNoteScope&) = delete;

private:
    char saved_[160];
};

// Catches SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT (on a stack of their own,
// so a stack overflow is caught too): the line, the folder removed, exit status 1.
// Sanitizer builds keep the sanitizers' own reports: nothing is installed there.
void Crash_InstallHandlers();
bool Crash_HandlersWanted();
// The line the handler writes for a signal, into `out` (for tests); its length.
int Crash_FormatLine(int signal, char* out, int capacity);
