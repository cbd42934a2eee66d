// One ship of the mission map's grid (ship_selector.h). The controller sets which
// ship it is and the ship's state; scr_mission_ship_update_state gives it its look.
#include "qsl.h"
#include "screens/ship_selector.h"

using namespace qsl;

QSL_EVENT(obj_mission_ship_selector, Create) { ship_selector::Create(*this); }

// A ping-pong over the ship's frames.
QSL_EVENT(obj_mission_ship_selector, AnimationEnd) { ship_selector::PingPong(*this); }

// The ship, framed by the cursor while it is selected on the ship level.
QSL_EVENT(obj_mission_ship_selector, Draw) { ship_selector::Draw(*this, obj::mission_controller, 2); }
