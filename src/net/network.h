// Sockets: the per-step poll and the shut-down.
#pragma once

// Polls every socket once per step.
void Network_Update();
// Destroys every socket slot.
void Network_Shutdown();
