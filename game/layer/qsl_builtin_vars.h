// The runner's builtin variables the game's routines name, as handles: `self[bv::x]`,
// `self[bv::alarm[0]]`, `get(game::obj::player, bv::x)`. Each is one entry of the
// game's link whose index the loader writes by name.
#pragma once

#include "qsl.h"

namespace qsl::bv {

// Ties each handle to the runner by its string, not its C++ name: the link resets the records'
// slots before a load, and the loader then writes the index found for that string. An index
// therefore holds only until the next load. A misspelled string still compiles and surfaces in
// gamelink::MissingNames. Being inline, each handle is one object shared by the whole program.
inline BuiltinVar room_speed{"room_speed"};
inline BuiltinVar depth{"depth"};
inline BuiltinVar x{"x"};
inline BuiltinVar y{"y"};
inline BuiltinVar view_hview{"view_hview"};
inline BuiltinVar visible{"visible"};
inline BuiltinVar sprite_index{"sprite_index"};
// Set to 0 along with a new sprite_index, or the new animation would start partway through.
inline BuiltinVar image_index{"image_index"};
inline BuiltinVar image_speed{"image_speed"};
// Taken per view, as in view_wview[0]; a width of 320 gives minions a rectangle from 320 * 0.5 -
// 80 + 16 = 96 to 224.
inline BuiltinVar view_wview{"view_wview"};
inline BuiltinVar working_directory{"working_directory"};
inline BuiltinVar current_year{"current_year"};
inline BuiltinVar current_month{"current_month"};
inline BuiltinVar current_day{"current_day"};
inline BuiltinVar current_hour{"current_hour"};
inline BuiltinVar current_minute{"current_minute"};
inline BuiltinVar current_second{"current_second"};
inline BuiltinVar view_wport{"view_wport"};
inline BuiltinVar view_hport{"view_hport"};
inline BuiltinVar timeline_index{"timeline_index"};
inline BuiltinVar timeline_running{"timeline_running"};
inline BuiltinVar timeline_position{"timeline_position"};
inline BuiltinVar timeline_loop{"timeline_loop"};
inline BuiltinVar timeline_speed{"timeline_speed"};
inline BuiltinVar application_surface{"application_surface"};
inline BuiltinVar room_last{"room_last"};
inline BuiltinVar room{"room"};
inline BuiltinVar async_load{"async_load"};
inline BuiltinVar background_width{"background_width"};
inline BuiltinVar vspeed{"vspeed"};
inline BuiltinVar image_alpha{"image_alpha"};
inline BuiltinVar sprite_width{"sprite_width"};
inline BuiltinVar view_xview{"view_xview"};
inline BuiltinVar view_yview{"view_yview"};
inline BuiltinVar background_vspeed{"background_vspeed"};
inline BuiltinVar background_hspeed{"background_hspeed"};
inline BuiltinVar object_index{"object_index"};
inline BuiltinVar image_angle{"image_angle"};
// Counts down in steps, so seconds are multiplied by room_speed: 2 seconds at 60 is 120.
inline BuiltinVar alarm{"alarm"};
inline BuiltinVar speed{"speed"};
// In degrees, with 270 pointing down the screen.
inline BuiltinVar direction{"direction"};
inline BuiltinVar image_xscale{"image_xscale"};
inline BuiltinVar image_number{"image_number"};
inline BuiltinVar id{"id"};
inline BuiltinVar sprite_height{"sprite_height"};
// The horizontal part of speed and direction; writing either side updates the other.
inline BuiltinVar hspeed{"hspeed"};
inline BuiltinVar background_index{"background_index"};
inline BuiltinVar background_x{"background_x"};
inline BuiltinVar background_y{"background_y"};
inline BuiltinVar background_visible{"background_visible"};
inline BuiltinVar background_htiled{"background_htiled"};
inline BuiltinVar background_vtiled{"background_vtiled"};
inline BuiltinVar image_yscale{"image_yscale"};

}  // namespace qsl::bv
