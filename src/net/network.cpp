// No socket can be opened yet, so there is nothing to poll or to close.
#include "net/network.h"

void Network_Update() {}

void Network_Shutdown() {}
