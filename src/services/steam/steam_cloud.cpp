// Cloud files: their start and shut-down steps (the cloud builtins call the
// remote-storage interface directly).
#include "services/steam/steam_services.h"

void Steam_InitRemoteStorage() {}

void Steam_ShutdownRemoteStorage() {}
