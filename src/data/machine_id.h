// This program's machine id: the key of the secure map files and the machine's
// identity in the OS queries.
#pragma once

// This program's machine id: an HMAC-SHA-1 keyed with the machine's id
// (/etc/machine-id, else /var/lib/dbus/machine-id) over this program's own key,
// its first 16 bytes as a version-4 UUID text. The raw machine id is never
// answered, stored or logged. "NOT SUPPORTED" when the machine has no valid id.
// A new MemoryManager text the caller frees.
char* OS_GetMachineGuid();
// Test hook: the machine-id file read instead of the system's (null restores).
void OS_SetMachineIdPath(const char* path);
