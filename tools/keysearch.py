#!/usr/bin/env python3
"""Finds a key script that plays a stage of Quasivex through, by replaying the
scenario harness (quasivex_test) from the start with one more segment of keys each
round and keeping the segment whose run looks best a little further on.

    tools/keysearch.py --harness build/game/quasivex_test --base BASE.json \
        --boss obj_boss_1 --from 1780 --out KEYS.json

BASE.json is a scenario (its seed, save files, start and the steps that reach the
stage, keys only). From step --from on the search adds segments of --segment steps:
the arrows move the ship ("z" pressed every few steps while the formation passes,
held in the boss battle): under one of the formation's columns (x 129 + 20 k) while
it passes, to one of nine places across the column or up or down in the boss
battle. A candidate segment is played, then --look steps of the ship left in place
firing, and scored from the probes of obj_player and the boss: a ship still in play
first, then (formation) a ship high on the screen or (boss) a boss with less life.
When no candidate keeps the ship in play the search backs up to the last segment
that had another live candidate (at most --backtracks times). Once the boss is down
it taps "z" until the mission map is reached. The result is BASE's steps plus the
keys found, written as a scenario: it replays exactly (one seed, one run). Each
candidate is a whole run from the start, --jobs at a time.
"""
import argparse
import concurrent.futures
import json
import os
import subprocess
import sys
import tempfile

FIRE_EVERY = 8  # a press of "z" every 8 steps while the formation passes


def segment_keys(start, length, h, v, fire, moving=None):
    """The key events of one segment: the arrows held for `moving` steps from its
    start (its whole length when None) and "z" pressed or held."""
    moving = length if moving is None else moving
    events = {}

    def add(step, kind, key):
        events.setdefault(step, {"keys_down": [], "keys_up": []})[kind].append(key)

    arrows = []
    if h < 0:
        arrows.append("left")
    elif h > 0:
        arrows.append("right")
    if v < 0:
        arrows.append("up")
    elif v > 0:
        arrows.append("down")
    for key in arrows:
        if moving > 0:
            add(start, "keys_down", key)
            add(start + moving, "keys_up", key)
    if fire == "tap":
        for t in range(start, start + length - 1, FIRE_EVERY):
            add(t, "keys_down", "z")
            add(t + 1, "keys_up", "z")
    elif fire == "hold":
        add(start, "keys_down", "z")
        add(start + length, "keys_up", "z")
    return events


def merge(base_steps, segments):
    by_step = {}
    for s in base_steps:
        e = by_step.setdefault(s["step"], {"keys_down": [], "keys_up": []})
        e["keys_down"] += s.get("keys_down", [])
        e["keys_up"] += s.get("keys_up", [])
    for seg in segments:
        for step, e in segment_keys(*seg).items():
            d = by_step.setdefault(step, {"keys_down": [], "keys_up": []})
            # A key released and pressed in the same step: the release is given first.
            d["keys_up"] += e["keys_up"]
            d["keys_down"] += e["keys_down"]
    out = []
    for step in sorted(by_step):
        e = by_step[step]
        ups = [k for k in e["keys_up"] if k not in e["keys_down"]]
        downs = [k for k in e["keys_down"] if k not in e["keys_up"]]
        entry = {"step": step}
        if downs:
            entry["keys_down"] = downs
        if ups:
            entry["keys_up"] = ups
        if downs or ups:
            out.append(entry)
    return out


class Runner:
    def __init__(self, harness, base, boss):
        self.harness = harness
        self.base = base
        self.boss = boss

    def run(self, steps, end, every):
        scenario = dict(self.base)
        scenario["steps"] = steps
        scenario["end"] = {"steps": end}
        scenario["bound"] = end
        scenario["probe"] = {
            "every": every,
            "variables": ["state", "ship_shield", "ship_speed", "is_boss_battle", "life", "game_state"],
            "globals": ["stage_id"],
            "objects": ["obj_player", self.boss, "obj_controller_game", "obj_controller_results"],
        }
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "s.json")
            with open(path, "w") as f:
                json.dump(scenario, f)
            result = subprocess.run([self.harness, "-scenario", path, "-savedir", os.path.join(folder, "run")],
                                    capture_output=True, text=True, env=dict(os.environ, SDL_VIDEODRIVER="offscreen",
                                                                             ALSOFT_DRIVERS="null"))
        probes = []
        for line in result.stdout.splitlines() + result.stderr.splitlines():
            if "[ harness ] probe " in line:
                probes.append(json.loads(line.split("[ harness ] probe ", 1)[1]))
        return probes


def first(probe, obj):
    for i in probe.get("instances", []):
        if i["object"] == obj:
            return i
    return None


def ship_in_play(probe):
    p = first(probe, "obj_player")
    return p is not None and p.get("state") in (1, 2, 3) and p.get("visible") == 1


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--harness", required=True)
    ap.add_argument("--base", required=True)
    ap.add_argument("--boss", required=True)
    ap.add_argument("--from", dest="start", type=int, required=True)
    ap.add_argument("--segment", type=int, default=40)
    ap.add_argument("--look", type=int, default=200)
    ap.add_argument("--limit", type=int, default=12000)
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--backtracks", type=int, default=40)
    ap.add_argument("--fire", nargs="+", default=["tap"], help="while the formation passes: tap, none")
    ap.add_argument("--reach", type=int, default=2, help="columns tried on either side of the ship's")
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    base = json.load(open(args.base))
    base_steps = base.pop("steps", [])
    runner = Runner(args.harness, base, args.boss)
    seg = args.segment
    plan = []
    t = args.start
    phase = "formation"
    pool = concurrent.futures.ThreadPoolExecutor(args.jobs)
    boss_seen = False
    ship = {}
    stack = []  # per decision kept: its step, the other segments that looked alive, the phase
    backtracks = 0
    while t < args.limit:
        # Where the ship is and how fast it moves, from the last run kept.
        x = ship.get("x", 200)
        speed = ship.get("ship_speed") or 1.2

        def towards(target, fire):
            k = min(seg, int(round(abs(target - x) / speed)))
            return (-1 if target < x else 1, 0, fire, k)

        if phase == "formation":
            # Under the formation's column nearest the ship (x 129 + 20 k) or one of the
            # two on either side, firing; the nearest first, so a tie keeps it.
            near = min(range(8), key=lambda c: abs(129 + 20 * c - x))
            columns = sorted((c for c in range(near - args.reach, near + args.reach + 1) if 0 <= c < 8),
                             key=lambda c: abs(c - near))
            choices = [towards(129 + 20 * c, f) for c in columns for f in args.fire]
            cont = (0, 0, "tap")
        elif phase == "boss":
            choices = sorted((towards(128 + 18 * c, "hold") for c in range(9)), key=lambda c: c[3])
            choices += [(0, -1, "hold", seg // 2), (0, 1, "hold", seg // 2)]
            cont = (0, 0, "hold")
        else:
            plan.append((t, seg, 0, 0, "tap"))
            t += seg
            probes = runner.run(merge(base_steps, plan), t, seg)
            if probes and probes[-1]["room"] == "rm_mission":
                break
            continue

        def score(choice):
            h, v, f, k = choice
            segments = plan + [(t, seg, h, v, f, k), (t + seg, args.look, cont[0], cont[1], cont[2])]
            probes = runner.run(merge(base_steps, segments), t + seg + args.look, seg)
            end = probes[-1] if probes else {}
            mid = next((p for p in probes if p["step"] == t + seg), end)
            alive = ship_in_play(end) and ship_in_play(mid)
            player = first(end, "obj_player") or {}
            boss = first(end, args.boss)
            value = 0.0
            if alive:
                value += 1e6
                value += 100 * (player.get("ship_shield") or 0)
            if boss is not None:
                value += 1e4 - 10 * (boss.get("life") or 0) + (5e5 if boss.get("state") == 2 else 0)
            elif phase == "boss" and alive and boss_seen:
                value += 5e5  # the boss is gone: beaten
            else:
                value -= player.get("y", 240)
            return value, probes, alive

        results = list(pool.map(score, choices))
        ranked = sorted(range(len(choices)), key=lambda i: -results[i][0])
        alternatives = [(choices[i], results[i]) for i in ranked if results[i][2]]
        if not alternatives:
            # No segment keeps the ship in play: back to the last decision that had
            # another segment whose run looked alive, and take that one instead.
            while stack and not stack[-1][1]:
                stack.pop()
            if not stack or backtracks >= args.backtracks:
                print(f"step {t}: no segment keeps the ship in play", flush=True)
                break
            backtracks += 1
            del plan[len(stack) - 1:]
            t, rest, saved_phase, saved_seen = stack[-1]
            phase, boss_seen = saved_phase, saved_seen
            alternatives = rest
            stack.pop()
            print(f"back to step {t} ({backtracks} backtracks)", flush=True)
        choice, (value, probes, alive) = alternatives[0]
        stack.append((t, alternatives[1:], phase, boss_seen))
        plan.append((t, seg, *choice))
        ship = first(next((p for p in probes if p["step"] == t + seg), {}), "obj_player") or {}
        t += seg
        at = next((p for p in probes if p["step"] == t), probes[-1] if probes else {})
        player = first(at, "obj_player") or {}
        boss = first(at, args.boss)
        print(f"step {t} choice {choice} score {value:.0f} ship ({player.get('x')}, {player.get('y')}) "
              f"state {player.get('state')} boss {boss and boss.get('life')}", flush=True)
        boss_seen = boss_seen or boss is not None
        if phase == "formation" and player.get("is_boss_battle") == 1:
            phase = "boss"
        if phase == "boss" and boss_seen and (boss is None or boss.get("state") == 2):
            phase = "end"
    scenario = dict(base)
    scenario["steps"] = merge(base_steps, plan)
    json.dump(scenario, open(args.out, "w"), indent=None)
    print("written", args.out)


if __name__ == "__main__":
    sys.exit(main())
