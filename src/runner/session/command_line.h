// The command line: the list of arguments the runner was started with, the switches
// it understands, and the settings they set (the fields of RunVars' carried part,
// runner/run_state.h).
//
// Arguments arrive as a list (argv) and each is one token, taken byte for byte: a
// UTF-8 path, a path with blanks or with quote characters stays whole. A command
// line that arrives as one text is split by NextCommandLineToken (blanks and control
// characters separate tokens, '"' groups, bytes of 0x80 and above belong to tokens).
#pragma once

#include <cstdint>
#include <cstdio>

#include "runner/run_state.h"  // CommandLine, RunSettings and the command line's fields of RunVars

// Replaces `line` with copies of the given arguments.
void CommandLine_Set(CommandLine& line, int32_t count, const char* const* args);
// Appends a copy of one argument.
void CommandLine_Append(CommandLine& line, const char* arg);
void CommandLine_Free(CommandLine& line);
// Splits a text into arguments with NextCommandLineToken.
void CommandLine_FromText(CommandLine& line, const char* text);

// Reads the token that starts at or after `position` in `text` into a new text
// (*token; quotes removed) and answers the position of the byte that ended it. At
// the end of the text (or with a null text) *token is null and the position past
// the separators is answered.
int32_t NextCommandLineToken(int32_t position, const char* text, char** token);

// The switches the runner knows, as "-help" lists them: the name, what follows it
// (null: nothing) and what it does.
struct RunSwitch {
    const char* name;
    const char* argument;
    const char* what;
};
extern const RunSwitch kRunSwitches[];
extern const int32_t kRunSwitchCount;
// The entry of a switch by its exact name, or null.
const RunSwitch* CommandLine_FindSwitch(const char* name);
// Whether the token asks for the list of switches ("-help", "-h", "--help").
bool CommandLine_IsHelp(const char* token);
// The program's name for its messages: the last part of its path ("velmor" when
// there is none).
const char* CommandLine_ProgramName(const char* programPath);
// Writes "usage: PROGRAM [-game FILE] [switch ...]" and a line per switch.
void CommandLine_WriteUsage(std::FILE* out, const char* program);

// Applies every switch of `line` (the first argument, the program path, is a
// parameter but no switch). A token that starts with '-' and is no switch stays a
// parameter, and a line on the standard error says it is ignored (naming the switch
// meant by a GNU-style "--name" or a miscased name).
void ParseCommandLine(const CommandLine& line);
// Whether any argument equals `token`.
bool CommandLine_Has(const CommandLine& line, const char* token);

// `atoi`: leading blanks, an optional sign, digits; anything else gives 0.
int32_t CommandLine_Atoi(const char* text);
// A whole number and nothing else: an optional sign, then decimal digits, within
// the int32 range. False for anything else (null, empty, blanks, letters, overflow).
bool CommandLine_ParseInt(const char* text, int32_t* out);

// Frees every text of this module (process end).
void CommandLine_FreeAll();
