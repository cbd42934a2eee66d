// Operating-system, device and display facts for the platform builtins: the
// user's language and region (from the POSIX locale variables), the kernel
// version, the display density, whether the machine is online, the video
// adapters of the device layer and this program's machine id. Every query has a
// fixed answer instead of an error when the system cannot tell.
#pragma once

#include <cstddef>
#include <cstdint>

struct utsname;
class GpuSystem;

// The locale name the user's language and region come from: the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty, else "" (the C locale).
const char* OS_LocaleName();

// The language code of a locale name such as "de_CH.UTF-8": the table's code of
// the locale's language, "--" when the table has none. Languages that share one
// table row answer that row's code (Serbian and Bosnian "hr", Bokmål and Nynorsk
// "no", Upper Sorbian "dsb"). An empty, "C" or "POSIX" locale answers "en".
const char* OS_LanguageOfLocale(const char* locale);
const char* OS_GetLanguage();

// The country of a locale name ("de_CH.UTF-8" gives "CH") written into out;
// "US" for an empty, "C" or "POSIX" locale, "" when the name holds none.
void OS_RegionOfLocale(const char* locale, char* out, size_t capacity);
// The region as a new MemoryManager text the caller frees.
char* OS_GetRegion();

// Kernel major x 65536 + minor from uname's release ("6.1.0-13-amd64" gives
// 393217); -1 when uname fails or the release does not start with "N.N".
double OS_GetVersion();
int32_t OS_VersionOfRelease(const char* release);
// Test hook: the uname the version query calls (null restores the system's).
void OS_SetUnameSource(int (*source)(struct utsname*));

int32_t Display_GetDpiX();
int32_t Display_GetDpiY();

// 1 when an interface other than loopback is up and running with an IPv4 or
// IPv6 address (link-local IPv6 left out), else 0.
int32_t OS_IsNetworkConnected();

// A new ds_map (main thread) describing the adapters of the device layer's
// current system ("video_adapter_%d_name", "_device_name",
// "_driver_version_high", "_driver_version_low", "_device_identifier"); with no
// system made yet, the displays of the recording backend. Answers the index.
int32_t OS_GetInfo();
int32_t OS_GetInfoOf(GpuSystem* system);
// The driver version of an adapter's driver text, four 16-bit fields packed as
// Direct3D packs them: the first dotted number after the OpenGL version (the
// vendor's, "Mesa 23.2.1" gives 23.2.1.0), else the OpenGL version itself.
uint64_t OS_DriverVersionOfText(const char* driver);
// The adapter's device identifier: a name-based (MD5) id of its driver and
// description texts, the same for the same driver and chip.
void OS_DeviceIdentifierOf(const char* driver, const char* description, uint8_t id[16]);
// "{%08lX-%04hX-%04hX-%02hhX%02hhX-%02hhX...}" of 16 identifier bytes (the first
// three fields little-endian, as a GUID is stored); out holds 39 bytes.
void OS_FormatGuid(const uint8_t id[16], char out[39]);
