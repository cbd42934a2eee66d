#!/usr/bin/env python3
"""One file per object, for a branch made before it: an object whose events were split
between game/playfield/X.cpp (its Create, beside the formation grid) and X.cpp of its
own part's folder (game/aliens, game/obstacles) gets the Create in that file, above
its other events, with the playfield file's comment on it; the playfield file goes
(git rm), and the aliens' kinds (obj_alien_N.cpp) move to game/aliens (git mv).
Run it once, then clang-format the files it wrote.

Usage: tools/migrate_object_files.py [ROOT]   (ROOT: the repository; default the current folder)
"""
import pathlib, re, subprocess, textwrap, sys
root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
play = root / "game" / "playfield"
SENTENCE = re.compile(r"\s*(Its|Their) Create events? stands? with the formation grid's \(game/playfield\)\.")

def split(text):
    lines = text.split("\n")
    i = 0
    while i < len(lines) and lines[i].startswith("//"):
        i += 1
    return lines[:i], lines[i:]

for source in sorted(play.glob("obj_*.cpp")):
    targets = [root / "game" / f / source.name for f in ("aliens", "obstacles")]
    targets = [t for t in targets if t.exists()]
    if not targets:
        continue
    target = targets[0]
    s_comment, s_rest = split(source.read_text())
    s_text = "\n".join(s_rest)
    s_includes = re.findall(r'^#include .*$', s_text, re.M)
    s_body = s_text.split("using namespace qsl;\n", 1)[1].lstrip("\n")
    t_comment, t_rest = split(target.read_text())
    t_text = "\n".join(t_rest)
    paragraph = " ".join(line[3:] if line.startswith("// ") else line[2:] for line in t_comment)
    paragraph = SENTENCE.sub("", paragraph)
    new_comment = textwrap.fill(paragraph, width=87, initial_indent="// ", subsequent_indent="// ",
                                break_long_words=False, break_on_hyphens=False)
    for inc in s_includes:
        if inc not in t_text:
            t_text = t_text.replace('#include "qsl.h"', inc + '\n#include "qsl.h"', 1) if inc < '#include "qsl.h"' \
                else t_text.replace('#include "qsl.h"', '#include "qsl.h"\n' + inc, 1)
    head, tail = t_text.split("using namespace qsl;\n", 1)
    t_text = head + "using namespace qsl;\n\n" + "\n".join(s_comment) + "\n" + s_body.rstrip("\n") + "\n\n" + tail.lstrip("\n")
    target.write_text(new_comment + "\n" + t_text)
    subprocess.run(["git", "rm", "-q", "-f", str(source)], cwd=root, check=True)
    print("merged", source.name, "into", target.parent.name)

for source in sorted(play.glob("obj_alien_*.cpp")):
    subprocess.run(["git", "mv", str(source), str(root / "game" / "aliens" / source.name)], cwd=root, check=True)
    print("moved", source.name, "to aliens")
