// The platform-service builtins that need nothing above the services: the
// achievement, cloud, advertising, social and store stubs, the pause notice, the
// analytics calls, the Windows Phone, Windows 8, push-notification and
// console-platform names. Each table is one stretch of its family's registration
// order; the builtins that read the window, the input or the room drawing sit in
// the runner's registrar (runner/service_families.h), which adds these tables and
// its own rows in order.
#pragma once

#include <cstdint>

#include "core/registry/builtin_table.h"

// achievement_login .. cloud_synchronise.
extern const BuiltinFunctionTable kServiceAchievementCloudFunctions;
// Kavo_EnableAds .. device_get_tilt_z.
extern const BuiltinFunctionTable kServiceAdsFunctions;
// Kavo_OF_StartDashboard .. os_is_paused.
extern const BuiltinFunctionTable kServiceSocialFunctions;
// code_is_compiled and the vaultkeep names.
extern const BuiltinFunctionTable kServiceCompiledFunctions;
// os_powersave_enable.
extern const BuiltinFunctionTable kServicePowerFunctions;
// analytics_event .. immersion_stop.
extern const BuiltinFunctionTable kServiceAnalyticsFunctions;
// extension_stubfunc_real, extension_stubfunc_string.
extern const BuiltinFunctionTable kServiceExtensionStubFunctions;
// The other platforms' names: -1 each, nothing read.
extern const BuiltinFunctionTable kServiceConsoleFunctions;
// The Windows 8 names: a "not supported" line and 0.
extern const BuiltinFunctionTable kServiceWin8Functions;

// The URL rows (url_open .. url_get_domain), os_get_info, and the OS query and
// digest rows (os_get_language .. sha1_file), added from their modules' tables
// with this family's argument counts.
void PlatformServices_AddUrlRows();
void PlatformServices_AddOsInfoRow();
void PlatformServices_AddOsQueryRows();

// The push-notification family: logs "InitPushFunctions..." and adds its four names.
void PlatformServices_RegisterPush();
// The Windows 8 family.
void PlatformServices_RegisterWin8();
