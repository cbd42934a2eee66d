#!/usr/bin/env bash
# Rewrites include paths of headers that moved into subfolders of src/core and
# src/runner, in the given files or folders (default: src tests bench fuzz tools docs).
# Run it on a branch made before the move, after rebasing:  tools/migrate_includes.sh
set -euo pipefail
cd "$(dirname "$0")/.."
moves=(
  core/vm:vm.h,vm_buffer.h,vm_internal.h,vm_opcodes.h,with_iterator.h
  core/value:value.h,value_array.h,value_string.h,builtin_args.h,js_to_number.h,safe_math.h,object_base.h
  core/registry:builtin_registry.h,builtin_table.h,variable_registry.h,variable_access.h,constants.h,constants_tables.h,instance_world.h
  core/code:code.h,code_source.h,line_table.h,runtime_error.h,current_event.h,event_names.h
  runner/loader:game_data.h,game_data_internal.h,game_data_state.h,compiled_game_link.h,options.h
  runner/world:instance.h,instance_list.h,object.h,object_lists.h,room.h,room_internal.h,script.h,gc.h
  runner/events:event.h,event_dispatch.h,timeline.h
  runner/session:startup.h,command_line.h,frame_loop.h,frame_loop_trace.h,game_lifecycle.h,game_save.h
)
expr=()
for m in "${moves[@]}"; do
  dir=${m%%:*}; top=${dir%%/*}
  IFS=, read -ra headers <<< "${m#*:}"
  for h in "${headers[@]}"; do
    expr+=(-e "s#\([\"< (]\)${top}/${h%.h}\.h\b#\1${dir}/${h%.h}.h#g")
  done
done
# Headers that moved under another name.
renames=(
  runner/events/event_trace.h:runner/events/event_trace.h
  runner/events/event_trace.h:runner/events/event_trace.h
  core/value/ibuffer.h:core/value/ibuffer.h
)
for r in "${renames[@]}"; do
  expr+=(-e "s#\([\"< (]\)${r%%:*}\b#\1${r#*:}#g")
done
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(src tests bench fuzz tools docs)
grep -rlE --include='*.h' --include='*.cpp' --include='*.md' --include='*.txt' --include='*.sh' \
  '(core|runner|data)/[a-z_0-9/]+\.h' "${targets[@]}" | while read -r f; do
  sed -i "${expr[@]}" "$f"
done
