#!/usr/bin/env bash
# Rewrites the paths of headers and sources that moved into subfolders of src/core,
# src/runner, src/draw, src/input, src/render, src/audio and src/data, or to another
# folder or name (the general builtins to src/stdlib, the object model's prototypes,
# physics, highscore and service files; the list "renames") (includes, and
# names in comments, docs and tools), in the given files or folders (default: src
# tests bench fuzz tools docs).
# Run it on a branch made before a move, after rebasing:  tools/migrate_includes.sh
# It is safe to run more than once; it leaves itself alone (its lists hold old paths).
set -euo pipefail
cd "$(dirname "$0")/.."
# Each entry is [from>]to:files (quoted when it has a from); a file moved from the folder 'from' (by default the
# subsystem's own folder, the first part of 'to') into 'to'. Later entries take on
# from where earlier ones left a path, so a file moved twice is listed twice.
moves=(
  core/vm:vm.h,vm_buffer.h,vm_internal.h,vm_opcodes.h,with_iterator.h
  core/value:value.h,value_array.h,value_string.h,builtin_args.h,js_to_number.h,safe_math.h,object_base.h
  core/registry:builtin_registry.h,builtin_table.h,variable_registry.h,variable_access.h,constants.h,constants_tables.h,instance_world.h
  core/code:code.h,code_source.h,line_table.h,runtime_error.h,current_event.h,event_names.h
  runner/loader:game_data.h,game_data_internal.h,game_data_state.h,compiled_game_link.h,options.h
  runner/world:instance.h,instance_list.h,object.h,object_lists.h,room.h,room_internal.h,script.h,gc.h
  runner/events:event.h,event_dispatch.h,timeline.h
  runner/session:startup.h,command_line.h,frame_loop.h,frame_loop_trace.h,game_lifecycle.h,game_save.h
  draw/sprite:sprite.h,sprite_assets.h,skeleton.h,sprite.cpp,sprite_assets.cpp,sprite_collision.cpp,sprite_load.cpp,sprite_mask.cpp,skeleton.cpp
  draw/font:font.h,font_glyph_cache.h,font_internal.h,font.cpp,font_chunk.cpp,font_glyph_cache.cpp
  draw/layers:background.h,room_layers.h,particles.h,background.cpp,room_layers.cpp,particles.cpp
  draw/buffer_access:surface_pixels.h,vertex_buffer.h,surface_pixels.cpp,vertex_buffer.cpp
  input/builtins:array_builtins.h,date_builtins.h,debug_builtins.h,external_builtins.h,math_builtins.h,string_builtins.h,variable_builtins.h
  input/builtins:array_builtins.cpp,date_builtins.cpp,debug_builtins.cpp,external_builtins.cpp,math_builtins.cpp,string_builtins.cpp,variable_builtins.cpp
  input/misc:pixel_helpers.h,action.h,highscore.h,pixel_helpers.cpp,action.cpp,highscore.cpp
  render/device:graphics_device.h,display_modes.h,render_state_cache.h,render_states.h
  render/device:graphics_device.cpp,display_modes.cpp,render_state_cache.cpp,render_states.cpp
  render/pipeline:colour.h,matrices.h,colour.cpp,matrices.cpp
  render/window:graphics_window.h,window_builtins.h,window_views.h,graphics_window.cpp,window_builtins.cpp,window_views.cpp
  render/image:bitmap.h,image_decode.h,png_write.h,bitmap.cpp,image_decode.cpp,png_write.cpp
  render/debug:debug_overlay.h,debug_font.h,debug_overlay.cpp,debug_font_image.cpp
  audio/engine:audio_engine.h,audio_voice.h,audio_emitter.h,audio_gain.h,audio_queue.h,audio_debug.h
  audio/engine:audio_engine.cpp,audio_voice.cpp,audio_emitter.cpp,audio_gain.cpp,audio_queue.cpp,audio_debug.cpp
  audio/assets:audio_asset.h,audio_ogg.h,audio_stream.h,audio_group.h,audio_asset.cpp,audio_ogg.cpp,audio_stream.cpp,audio_group.cpp
  audio/legacy:legacy_sound.h,sound_hardware.h,legacy_sound.cpp,sound_hardware.cpp
  data/ds:ds_common.h,ds_functions.h,ds_helpers.h,ds_index_table.h,ds_list.h,ds_list_calls.h,ds_map.h
  data/ds:ds_common.cpp,ds_functions.cpp,ds_helpers.cpp,ds_list.cpp,ds_map.cpp
  "data/ds>data/ds/builtins:ds_builtin_support.h,ds_builtins.h,ds_functions.h,ds_list_calls.h"
  "data/ds>data/ds/builtins:ds_functions.cpp,ds_grid_builtins.cpp,ds_list_builtins.cpp,ds_map_builtins.cpp,ds_stack_queue_builtins.cpp"
  data/buffer:buffer.h,buffer_async.h,buffer_builtins.h,memory_stream.h
  data/buffer:buffer.cpp,buffer_async.cpp,buffer_builtins.cpp,buffer_range.cpp,memory_stream.cpp
  data/file:ini_file.h,ini_file.cpp
  "runner/world>runner/world/instance:instance.h,instance_list.h,node_index.h"
  "runner/world>runner/world/instance:instance.cpp,instance_bbox.cpp,instance_collision.cpp,instance_list.cpp,instance_motion.cpp,instance_vars.cpp,instance_world.cpp"
  "runner/world>runner/world/object:object.h,object_lists.h,object_model.h,gc.h"
  "runner/world>runner/world/object:object.cpp,object_lists.cpp,object_model.cpp,gc.cpp"
  "runner/world>runner/world/room:room.h,room_internal.h,room.cpp,room_instances.cpp,room_table.cpp"
)
expr=()
for m in "${moves[@]}"; do
  dir=${m%%:*}; top=${dir%%/*}
  if [[ $dir == *'>'* ]]; then top=${dir%%>*}; dir=${dir#*>}; fi
  IFS=, read -ra files <<< "${m#*:}"
  for f in "${files[@]}"; do
    expr+=(-e "s#\([\"< (/]\)${top}/${f//./\\.}\b#\1${dir}/${f}#g")
  done
done
# Headers that moved under another name or into another subsystem (applied after
# the moves above, so a path already moved by them is taken on from there).
renames=(
  runner/session/frame_loop_trace.h:runner/events/event_trace.h
  data/ibuffer.h:core/value/ibuffer.h
  services/save_area.h:core/save_area.h
  services/save_area.cpp:core/save_area.cpp
  data/file/http_builtins.h:services/http_builtins.h
  data/file/http_builtins.cpp:services/http_builtins.cpp
  data/buffer/buffer_async.h:services/buffer_async.h
  data/buffer/buffer_async.cpp:services/buffer_async.cpp
  input/builtins/array_builtins.h:stdlib/array_builtins.h
  input/builtins/array_builtins.cpp:stdlib/array_builtins.cpp
  input/builtins/date_builtins.h:stdlib/date_builtins.h
  input/builtins/date_builtins.cpp:stdlib/date_builtins.cpp
  input/builtins/debug_builtins.h:stdlib/debug_builtins.h
  input/builtins/debug_builtins.cpp:stdlib/debug_builtins.cpp
  input/builtins/math_builtins.h:stdlib/math_builtins.h
  input/builtins/math_builtins.cpp:stdlib/math_builtins.cpp
  input/builtins/string_builtins.h:stdlib/string_builtins.h
  input/builtins/string_builtins.cpp:stdlib/string_builtins.cpp
  input/builtins/variable_builtins.h:stdlib/variable_builtins.h
  input/builtins/variable_builtins.cpp:stdlib/variable_builtins.cpp
  input/builtins/external_builtins.h:net/external_builtins.h
  input/builtins/external_builtins.cpp:net/external_builtins.cpp
  input/misc/pixel_helpers.h:render/image/pixel_helpers.h
  input/misc/pixel_helpers.cpp:render/image/pixel_helpers.cpp
  input/misc/action.h:runner/events/action_relative.h
  input/misc/action.cpp:runner/events/action_relative.cpp
  input/misc/highscore.h:draw/highscore/highscore.h
  input/misc/highscore.cpp:draw/highscore/highscore.cpp
  draw/highscore_draw.h:draw/highscore/highscore_draw.h
  draw/highscore_draw.cpp:draw/highscore/highscore_draw.cpp
  script/builtins/array_builtins.h:script/builtins/array_prototype.h
  script/builtins/array_builtins.cpp:script/builtins/array_prototype.cpp
  script/builtins/date_builtins.cpp:script/builtins/date_prototype.cpp
  script/builtins/error_builtins.cpp:script/builtins/error_prototype.cpp
  script/builtins/function_builtins.cpp:script/builtins/function_prototype.cpp
  script/builtins/number_builtins.h:script/builtins/number_prototype.h
  script/builtins/number_builtins.cpp:script/builtins/number_prototype.cpp
  script/builtins/object_builtins.cpp:script/builtins/object_prototype.cpp
  script/builtins/string_builtins.h:script/builtins/string_prototype.h
  script/builtins/string_builtins.cpp:script/builtins/string_prototype.cpp
  script/builtins/math_builtins.h:script/builtins/math_object.h
  script/builtins/math_builtins.cpp:script/builtins/math_object.cpp
  script/builtins/json_builtins.h:script/builtins/json_object.h
  script/builtins/json_builtins.cpp:script/builtins/json_object.cpp
  runner/world/physics_world.h:runner/world/physics/room_physics.h
  runner/world/physics_world.cpp:runner/world/physics/room_physics.cpp
  runner/world/physics_builtins.h:runner/world/physics/physics_builtins.h
  runner/world/physics_builtins.cpp:runner/world/physics/physics_builtins.cpp
  runner/world/physics_joint_builtins.h:runner/world/physics/physics_joint_builtins.h
  runner/world/physics_joint_builtins.cpp:runner/world/physics/physics_joint_builtins.cpp
  runner/world/physics_particle_builtins.h:runner/world/physics/physics_particle_builtins.h
  runner/world/physics_particle_builtins.cpp:runner/world/physics/physics_particle_builtins.cpp
  draw/physics_debug_render.h:draw/physics/physics_debug_render.h
  draw/physics_debug_render.cpp:draw/physics/physics_debug_render.cpp
  draw/physics_particle_draw.h:draw/physics/physics_particle_draw.h
  draw/physics_particle_draw.cpp:draw/physics/physics_particle_draw.cpp
  render/device/render_states.h:render/device/game_device_state.h
  render/device/render_states.cpp:render/device/game_device_state.cpp
  services/platform/achievement_cache.h:services/online/achievement_cache.h
  services/platform/achievement_cache.cpp:services/online/achievement_cache.cpp
  services/platform/service_builtins.h:services/online/service_builtins.h
  services/platform/service_builtins.cpp:services/online/service_builtins.cpp
  runner/platform_builtins.h:runner/service_families.h
  runner/platform_builtins.cpp:runner/service_families.cpp
)
for r in "${renames[@]}"; do
  expr+=(-e "s#\([\"< (/]\)${r%%:*}\b#\1${r#*:}#g")
done
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(src tests bench fuzz tools docs)
grep -rlE --include='*.h' --include='*.cpp' --include='*.md' --include='*.txt' --include='*.sh' --include='*.py' \
  '(core|runner|data|services|draw|input|render|audio|net|script)/[a-z_0-9/]+\.(h|cpp)' "${targets[@]}" |
  grep -v 'tools/migrate_includes\.sh$' | while read -r f; do
  sed -i "${expr[@]}" "$f"
done
