#!/usr/bin/env python3
"""Rewrites game routine files (and the game's tests and benchmarks) of a branch made
before the named events and the one script namespace into the current forms:

1. Events by name (and an event routine's function where code names it:
   qsl_Object_obj_green_ray_Draw_0(...) -> qsl_Object_obj_green_ray_Draw(...)):
    QSL_EVENT(obj_alien, Collision, 61)  ->  QSL_EVENT(obj_alien, Collision(obj_player))
    QSL_EVENT(obj_beam, Other, 7)        ->  QSL_EVENT(obj_beam, AnimationEnd)
    QSL_EVENT(obj_ship, Other, 40)       ->  QSL_EVENT(obj_ship, OutsideView(0))
    QSL_EVENT(obj_boss, Alarm, 1)        ->  QSL_EVENT(obj_boss, Alarm(1))
   A collision's number is the other object's index in game/inventory.json; the
   names are those of Inventory_EventKey (tools/gameinventory/game_inventory.cpp).
2. Scripts by one name: sc::scr_ai_boss_move (the callable) and scr::ai_boss_move
   (its index, through a file's `namespace scr = game::scr;`) both become
   scr::ai_boss_move, the handle that is both (qsl_handles.h); `qsl::sc::` likewise.
3. The asset namespaces the layer provides: a routine file's own alias lines
   (`namespace obj = game::obj;` and kin) and its `#include "game_assets.h"` go.

Files are rewritten in place; running it again changes nothing.

Usage: tools/migrate_game_names.py [ROOT]   (ROOT: the repository; default this one)
"""
import json
import pathlib
import re
import sys

NAMED = {
    ("Create", 0): "Create", ("Destroy", 0): "Destroy",
    ("Step", 0): "Step", ("Step", 1): "BeginStep", ("Step", 2): "EndStep",
    ("Draw", 0): "Draw", ("Draw", 64): "DrawGUI", ("Draw", 65): "WindowResize",
    ("Draw", 72): "DrawBegin", ("Draw", 73): "DrawEnd", ("Draw", 74): "DrawGUIBegin",
    ("Draw", 75): "DrawGUIEnd", ("Draw", 76): "PreDraw", ("Draw", 77): "PostDraw",
    ("Other", 0): "OutsideRoom", ("Other", 1): "IntersectBoundary", ("Other", 2): "GameStart",
    ("Other", 3): "GameEnd", ("Other", 4): "RoomStart", ("Other", 5): "RoomEnd",
    ("Other", 6): "NoMoreLives", ("Other", 7): "AnimationEnd", ("Other", 8): "EndOfPath",
    ("Other", 9): "NoMoreHealth", ("Other", 30): "CloseButton", ("Other", 60): "ImageLoaded",
    ("Other", 62): "AsyncHTTP", ("Other", 63): "AsyncDialog", ("Other", 66): "AsyncInAppPurchase",
    ("Other", 67): "AsyncCloud", ("Other", 68): "AsyncNetworking", ("Other", 69): "AsyncSteam",
    ("Other", 70): "AsyncSocial", ("Other", 71): "AsyncPushNotification",
    ("Other", 72): "AsyncSaveLoad", ("Other", 73): "AsyncAudioRecording",
    ("Other", 74): "AsyncAudioPlayback", ("Other", 75): "AsyncSystem",
}
RANGES = (("Other", 10, 25, "UserEvent"), ("Other", 40, 47, "OutsideView"), ("Other", 50, 57, "BoundaryView"))
NUMBERED = ("Alarm", "Keyboard", "KeyPress", "KeyRelease", "Mouse")

DEFINITION = re.compile(r"QSL_EVENT\(\s*(\w+)\s*,\s*(\w+)\s*,\s*(\w+)\s*\)")
ALIAS = re.compile(r"^[ \t]*namespace (spr|bck|snd|obj|rm|pth|scr|shd|agrp) = (::)?game::\1;[ \t]*\n", re.M)
ASSETS_INCLUDE = re.compile(r'^#include "game_assets.h"[^\n]*\n', re.M)
# An event routine's function named in code (a test calling it directly).
FUNCTION = re.compile(r"\bqsl_Object_(\w+)_(Create|Destroy|Step|Alarm|Draw|Other|Collision|Keyboard|KeyPress|KeyRelease"
                      r"|Mouse)_(\d+)(\s*\()")
KEYWORDS = set("""alignas alignof and asm auto bool break case catch char class const continue default
delete do double else enum explicit export extern false float for friend goto if inline int long mutable
namespace new not operator or private protected public register return short signed sizeof static struct
switch template this throw true try typedef typeid typename union unsigned using virtual void volatile
while xor""".split())


def named(kind, number, objects):
    if kind == "Collision":
        return "Collision(%s)" % (objects[int(number)] if number.isdigit() else number)
    n = int(number)
    if (kind, n) in NAMED:
        return NAMED[(kind, n)]
    for range_kind, low, high, name in RANGES:
        if kind == range_kind and low <= n <= high:
            return "%s(%d)" % (name, n - low)
    if kind in NUMBERED:
        return "%s(%d)" % (kind, n)
    return "Other(%d)" % n


def short_name(name, prefix):
    """The name in its kind's namespace, as mkgameassets writes it (ShortName)."""
    if name.startswith(prefix) and len(name) > len(prefix):
        rest = name[len(prefix):]
        if (rest[0].isalpha() or rest[0] == "_") and rest not in KEYWORDS:
            return rest
    return name


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    inventory = json.loads((root / "game" / "inventory.json").read_text())
    objects = {o["index"]: o["name"] for o in inventory["objects"]}
    scripts = {s["name"]: short_name(s["name"], "scr_") for s in inventory["scripts"]}
    callable_ = re.compile(r"\b(?:qsl::)?sc::(\w+)")
    changed = 0
    files = [p for folder in ("game", "tests/game", "bench") for p in sorted((root / folder).rglob("*"))]
    for path in files:
        if path.suffix not in (".cpp", ".h") or path.name in ("qsl.h", "qsl_handles.h"):
            continue
        text = path.read_text()
        new = DEFINITION.sub(
            lambda m: "QSL_EVENT(%s, %s)" % (m.group(1), named(m.group(2), m.group(3), objects)), text)
        new = FUNCTION.sub(lambda m: "qsl_Object_%s_%s%s" % (
            m.group(1), re.sub(r"\((\w+)\)", r"_\1", named(m.group(2), m.group(3), objects)), m.group(4)), new)
        new = callable_.sub(lambda m: "scr::" + scripts.get(m.group(1), m.group(1)), new)
        new = new.replace("namespace sc = qsl::sc;", "namespace scr = qsl::scr;")
        # Only a file written in the layer (it includes qsl.h) has the layer's asset namespaces.
        if path.is_relative_to(root / "game") and '#include "qsl.h"' in new:
            new = ALIAS.sub("", new)
            new = ASSETS_INCLUDE.sub("", new)
        if new != text:
            path.write_text(new)
            changed += 1
    print("migrate_game_names: %d files rewritten" % changed)


if __name__ == "__main__":
    main()
