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
#   ogg       streamed Ogg playback: open, fill, loop and seek (seeded with the tone)
#   group     audio group files past their check, their entries mapped onto sounds
#             (seeded with a WAV group file and one of the Ogg tone)
#   pages     texture pages and skeleton atlas pages through their own readers
#             (seeded with fuzz_image_seeds' images and fuzz/corpus/image_decode)
#   tools/fuzz/fuzz_files.sh audio|skeleton|buffer|font|model|steam|saves|open|ogg|group|pages [SECONDS] [JOBS]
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
    ogg) target=fuzz_ogg_stream ;;
    group) target=fuzz_audio_group ;;
    pages) target=fuzz_page_images ;;
    *) echo "usage: $0 audio|skeleton|buffer|font|model|steam|saves|open|ogg|group|pages [SECONDS] [JOBS]" >&2; exit 2 ;;
esac
which=$1
seconds=${2:-600}
jobs=${3:-1}
. "$(dirname "$0")/fuzz_common.sh"
fuzz_build build-files-fuzz "$target" fuzz_reader_seeds fuzz_image_seeds oggtone mp3tone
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
# A little-endian 32-bit word, as printf escapes.
le32() {
    for shift in 0 8 16 24; do printf "\\$(printf %03o $(( ($1 >> shift) & 255 )))"; done
}
if [ "$which" = ogg ] || [ "$which" = group ]; then
    tone="$build/reader-seeds/tone-$which.ogg"
    "$build/tools/oggtone/oggtone" "$tone" 2205 1 22050 440
    if [ "$which" = ogg ]; then
        # Options: bit 0 from a file, bit 1 looping; then the start and seek bytes.
        { printf '\000\000\000'; cat "$tone"; } > "$build/reader-seeds/ogg/memory-once"
        { printf '\003\002\020'; cat "$tone"; } > "$build/reader-seeds/ogg/file-looping-seek"
    else
        # One sound decoded while playing (kind 1) on entry 0: an AUDO chunk of one
        # entry, the tone right after the table (offsets count from the file's start).
        n=$(wc -c < "$tone")
        { printf '\000\001FORM'; le32 $((n + 20)); printf AUDO; le32 $((n + 12)); le32 1; le32 24; le32 "$n"
          cat "$tone"; } > "$build/reader-seeds/group/ogg-tone"
    fi
    rm "$tone"
fi
if [ "$which" = pages ]; then
    mkdir -p "$build/image-seeds"
    "$build/fuzz/fuzz_image_seeds" "$build/image-seeds"
    for image in "$build/image-seeds/"* "$root/fuzz/corpus/image_decode/"*; do
        name=$(basename "$image")
        for reader in 0 1 2; do
            { printf "\\00$reader"; cat "$image"; } > "$build/reader-seeds/pages/$reader-$name"
        done
    done
fi
# OpenAL Soft's null device; a headless window. The readers' errors go to standard
# error once per input: it is closed (the sanitizers' reports still come through).
export ALSOFT_DRIVERS=null SDL_VIDEODRIVER=offscreen
fuzz_run "$target" "$build/$which-corpus" "$build/reader-seeds/$which" \
    -max_len=65536 -timeout="${FUZZ_TIMEOUT:-10}" -rss_limit_mb=2560 -close_fd_mask=2
