// The scenario harness of quasivex_test: plays one scenario through the runner's
// harness hooks (runner/session/run_harness.h). Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "scenario.h"

namespace harness {

// FNV-1a (64 bits) of a text: the state hash of a probe line.
uint64_t Harness_Hash(const std::string& text);

// The canonical text of a probe of the current room at `step` (what the "probe"
// line holds and the hash is taken over), with the variables and globals the
// installed scenario names.
std::string Harness_ProbeText(int64_t step);

// Installs the hooks for `scenario` (kept by reference until the run ends). Saved
// frames go into `runFolder`. A start room is reached through the game's first room:
// its first change of room goes to the start room, whose first step is the
// scenario's step 1.
void Harness_Install(const Scenario& scenario, const std::string& runFolder);
// Faults armed as the scenario's first step begins, once the start's own save has
// reached the disk (so only the steps' file changes count): a failing write from
// the `writeFault`-th replacement on (error `writeFaultError`; 0: none), a kill at
// the `killPoint`-th save point (0: none). See core/save_area_upkeep.h.
struct StepFaults {
    int32_t writeFault = 0;
    int writeFaultError = 0;
    int32_t killPoint = 0;
};
void Harness_SetStepFaults(const StepFaults& faults);
// After the run: whether the scenario ended as it asked (its end reached within
// its bound, every name found).
bool Harness_Succeeded();

}  // namespace harness
