// The registration of the platform-service builtins: the Kavo family (mouse per
// device, virtual keys, achievements, cloud saves, URLs, advertising, social and
// store stubs, device and OS queries and digests, the GUI layer, the application
// surface, analytics, the game launcher), the Windows 8, push-notification and
// other-platform families, and the six read-only platform variables. The rows
// that read the window, the input, the room drawing or the run are made here; the
// others come from services/online/service_builtins.h.
#pragma once

// Registrars of the four families (installed by Runner_InstallBuiltinFamilies).
void Platform_RegisterKavoFunctions();
void Platform_RegisterWin8Functions();
void Platform_RegisterPushFunctions();
void Platform_RegisterOtherPlatformFunctions();

// os_type, os_device, os_version, os_browser, browser_width, browser_height: added
// read-only after the global builtin variables.
void Platform_RegisterVariables();
