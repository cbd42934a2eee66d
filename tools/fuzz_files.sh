#!/bin/sh
# Builds a libFuzzer target of files that come from outside the game data with
# clang and runs it, seeded with files the project makes (fuzz_reader_seeds; the
# Ogg and MP3 tones by tools/oggtone and tools/mp3tone):
#   audio     WAV images, whole Ogg files, MP3 music, sound_add and audio group files
#   skeleton  skeleton sprites' JSON and atlas texts
#   buffer    buffer_load, buffer_read, buffer_peek and the base64 decoders
#   font      TrueType files of font_add
#   model     model text of d3d_model_load
#   steam     steam_file_read (over the Steam test double)
#   saves     the game's save files through the builtins it reads them with
#             (seeded by fuzz/corpus/save_files)
#   open      the open-file builtins' reads over a hostile file
#   tools/fuzz_files.sh audio|skeleton|buffer|font|model|steam|saves|open [SECONDS] [JOBS]
# Crashes are written to build-files-fuzz/fuzz-artifacts/.
set -eu
case "${1:-}" in
    audio) target=fuzz_audio_files ;;
    skeleton) target=fuzz_skeleton_files ;;
    buffer) target=fuzz_buffer_calls ;;
    font) target=fuzz_font_file ;;
    model) target=fuzz_model_text ;;
    steam) target=fuzz_steam_file ;;
    saves) target=fuzz_save_files ;;
    open) target=fuzz_open_files ;;
    *) echo "usage: $0 audio|skeleton|buffer|font|model|steam|saves|open [SECONDS] [JOBS]" >&2; exit 2 ;;
esac
which=$1
seconds=${2:-600}
jobs=${3:-1}
. "$(dirname "$0")/fuzz_common.sh"
fuzz_build build-files-fuzz "$target" fuzz_reader_seeds oggtone mp3tone
mkdir -p "$build/$which-corpus" "$build/reader-seeds"
"$build/fuzz/fuzz_reader_seeds" "$build/reader-seeds"
mkdir -p "$build/reader-seeds/$which"
if [ "$which" = saves ]; then cp "$root/fuzz/corpus/save_files/"* "$build/reader-seeds/saves/"; fi
if [ "$which" = audio ]; then
    "$build/tools/oggtone/oggtone" "$build/reader-seeds/tone.ogg" 2205 1 22050 440
    "$build/tools/mp3tone/mp3tone" "$build/reader-seeds/tone.mp3" 4410 2 44100 440
    { printf '\001'; cat "$build/reader-seeds/tone.ogg"; } > "$build/reader-seeds/audio/ogg-whole"
    { printf '\002'; cat "$build/reader-seeds/tone.mp3"; } > "$build/reader-seeds/audio/mp3-tone"
    { printf '\263'; cat "$build/reader-seeds/tone.mp3"; } > "$build/reader-seeds/audio/sound-add-mp3-tone"
    rm "$build/reader-seeds/tone.ogg" "$build/reader-seeds/tone.mp3"
fi
# OpenAL Soft's null device; a headless window. The readers' errors go to standard
# error once per input: it is closed (the sanitizers' reports still come through).
export ALSOFT_DRIVERS=null SDL_VIDEODRIVER=offscreen
fuzz_run "$target" "$build/$which-corpus" "$build/reader-seeds/$which" \
    -max_len=65536 -timeout="${FUZZ_TIMEOUT:-10}" -rss_limit_mb=2560 -close_fd_mask=2
