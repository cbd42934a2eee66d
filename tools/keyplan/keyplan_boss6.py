#!/usr/bin/env python3
"""Picks the keys for stage 6 from the moment its boss appears to the ending's first
credit, for tools/keyplan/keyplan.py (which plays a stage closed-loop over the scenario harness,
quasivex_test) or on its own.

keyplan.py replays the run and hands over the last probe; this module reads it and
appends the key events of the next steps:

- the boss battle: fire (z) held, and every BK steps (one move of SEG steps while a
  touch is foreseen) the moves the planner finds best over the next SEG * SEGS steps.
  The planner plays the probed threats forward as the game moves them (the bullet
  engine's turning, speed steps, homing on the ship and bouncing off the column's
  sides; the rest of a burst under way, since patterns 2 to 4 fire a known volley every
  3 steps; the falling rocks, harmless once they break at a side, and the two small
  rocks a big one throws when the ship's shots in flight will break it; the boss's
  steering and its contact box). A beam search tries sequences of the nine moves
  (left/none/right by up/none/down), keeping BEAM of them spread one per CELL-pixel
  place. A sequence that touches a threat (a gap under TOUCH pixels) is kept only when
  nothing better exists, the later the touch the better; among the clear ones the
  score is the clearance (up to SAFE pixels), the ways out still clear for TAIL steps
  after it, the bullets crowding its end (a fan closing in), the aim (the ship under
  where the boss will be when a shot fired now reaches it), a height near YPREF (low
  shots do more damage and bullets are seen early) and room to the column's sides and
  bottom. The ship's box in the boss battle is 4 x 4 pixels. Fire is let go while a
  big rock hangs low in the line of fire (shot to pieces there, it throws its small
  rocks faster than the ship can dodge).
- the final scene (the boss's life spent): every key up; the scene plays by itself, and
  the emeralds saved plus those picked up in the stage decide it.
- the banner and the results: z is tapped every 40 steps; after a win in stage 6 the
  results' preselected button leads to rm_ending.
- rm_ending: no keys; the ending is one fixed sequence, and its first credit is the
  object obj_ending_credits_text.

Interface for keyplan.py (PROBE_VARIABLES and PROBE_GLOBALS go into its probe):

    boss6_active(p)   True from the step the boss of stage 6 exists, through the final
                      scene, the results and the ending
    boss6_segment(p, events, t, held) -> (next step, held keys)
                      p: the probe of step t; appends the key events of steps t + 1 to
                      the next step to `events`; held: the keys down after step t
    boss6_done(p)     True once the ending shows its first credit
    boss6_lost(p)     True once the ship is destroyed (the search has failed there;
                      boss6_segment then presses nothing, so no retry starts)

Alone, for development (a seeded save with five stages cleared and the emeralds of
stages 1 to 5, the boss created by a set-up at step 2, the formation kept still above
the view; the keys found depend on nothing the set-up gives that a run by keys lacks):

    tools/keyplan/keyplan_boss6.py [--seed N] [--ship N] [--stats DAM] [--x X] [--emeralds N]
                           [--limit STEPS] [--out OUT.json]

(--stats 333: the ship's saved defense, attack and mobility, 1 to 5 each; --emeralds:
those picked up in the stage, 3 for a win.)

It plays closed-loop to the first credit (or a lost ship) and writes the scenario with
the keys found. Tuning through the environment: KEYPLAN6_BK, KEYPLAN6_SEG,
KEYPLAN6_SEGS, KEYPLAN6_BEAM, KEYPLAN6_SAFE, KEYPLAN6_YPREF.
"""
import json, math, os, sys

from harness_probes import probes

PROBE_VARIABLES = ['id', 'state', 'life', 'speed', 'direction', 'image_angle', 'dir_new', 'dir_inc', 'spd_new', 'spd_inc',
                   'target', 'target_x', 'target_y', 'can_bounce', 'damage_allowed', 'x_new', 'y_new', 'dir_inc_min',
                   'dir_inc_max', 'was_outside_rect', 'can_damage_player', 'ai_script', 'ai_state', 'ai_wait',
                   'attack_count', 'attack_state', 'attack_angle_inc', 'is_boss_battle',
                   'ship_shield', 'ship_speed', 'ship_power', 'ship_feature', 'can_be_damaged', 'control_enabled',
                   'is_win']
PROBE_GLOBALS = ['stage_id']

BK = int(os.environ.get('KEYPLAN6_BK', 12))  # steps between two decisions
SEG = int(os.environ.get('KEYPLAN6_SEG', 6))  # steps of one move of a sequence
SEGS = int(os.environ.get('KEYPLAN6_SEGS', 6))  # moves in a sequence
BEAM = int(os.environ.get('KEYPLAN6_BEAM', 160))  # sequences kept at each move of the search
CELL = 6  # pixels: the search keeps one sequence per cell of this size
CROWD = 30  # pixels: threats nearer than this to where a sequence ends count against it
SAFE = float(os.environ.get('KEYPLAN6_SAFE', 10))  # clearance that counts in full, pixels
YPREF = float(os.environ.get('KEYPLAN6_YPREF', 184))  # height kept when nothing threatens
TAIL = 12  # steps after a sequence in which the ship must still have a way out
TOUCH = 2.0  # a gap under this many pixels counts as a hit (the boxes are rounded to pixels)

LEFT, RIGHT = 120.0, 280.0  # the play column
SHIP_LIMITS = (128.0, 272.0, 8.0, 224.0)
BOSS_BOX = (-20, -16, 20, 16)
# Collision boxes relative to the origin, as (left, top, right + 1, bottom + 1), and
# whether they turn with the image.
BOXES = {
    'obj_bullet_boss_shared': ((-3, -3, 3, 3), False),
    'obj_bullet_boss_6_1': ((4, 1, 10, 13), True),
    'obj_bullet_boss_6_2': ((-5, -5, 5, 5), False),
    'obj_bullet_boss_6_3': ((-6, -2, 6, 2), True),
    'obj_minion_rock_small': ((-5, -5, 5, 5), False),
    'obj_minion_rock_big': ((-8, -8, 8, 8), False),
}
MOVES = [(h, v) for v in (0, -1, 1) for h in (0, -1, 1)]


def num(i, k, d=0.0):
    v = i.get(k)
    return float(v) if isinstance(v, (int, float)) else d


def find(p, name):
    for i in p['instances']:
        if i['object'] == name:
            return i
    return None


def angle_difference(a, b):
    return ((a - b) % 360 + 540) % 360 - 180


def point_direction(x1, y1, x2, y2):
    if x1 == x2 and y1 == y2:
        return 0.0
    return math.degrees(math.atan2(-(y2 - y1), x2 - x1)) % 360


def sign(v):
    return (v > 0) - (v < 0)


def box_at(box, turn, x, y, angle):
    l, t, r, b = box
    if not turn or angle == 0:
        return (x + l, y + t, x + r, y + b)
    c, s = math.cos(math.radians(angle)), math.sin(math.radians(angle))
    xs = [c * l, c * r]
    ys = [c * t, c * b]
    sxs = [s * l, s * r]
    sys_ = [s * t, s * b]
    return (x + min(xs) + min(sys_), y + min(ys) - max(sxs), x + max(xs) + max(sys_), y + max(ys) - min(sxs))


def predict_boss(boss, steps):
    """The boss's positions over the next steps, steered as its Step steers it; a target
    drawn when it leaves its rectangle is unknown, so it is taken as the rectangle's middle."""
    x, y = num(boss, 'x'), num(boss, 'y')
    d, spd = num(boss, 'direction'), num(boss, 'speed')
    xn, yn = num(boss, 'x_new', 200), num(boss, 'y_new', 40)
    inc_min, inc_max = num(boss, 'dir_inc_min', 0.5), num(boss, 'dir_inc_max', 5)
    out_flag = num(boss, 'was_outside_rect') > 0.5
    inc = inc_max if out_flag else inc_min
    x1, y1, x2, y2 = 152.0, 16.0, 248.0, 56.0
    out = []
    for _ in range(steps):
        if spd != 0 and num(boss, 'state', 1) != 5:
            td = point_direction(x, y, xn, yn)
            if abs(d - td) > 1:
                d = (d - inc * sign(angle_difference(d, td))) % 360
            inside = x1 <= x <= x2 and y1 <= y <= y2
            if inside and out_flag:
                out_flag, inc = False, inc_min
            if not inside and not out_flag:
                xn, yn, out_flag, inc = 200.0, 36.0, True, inc_max
        x += spd * math.cos(math.radians(d))
        y -= spd * math.sin(math.radians(d))
        out.append((x, y))
    return out


def sim_bullet(frames, o, k0, x, y, d, spd, dn, di, sn, si, homing, bounce, ship_xy):
    """Moves a bullet as the bullet engine does, from step k0 on, adding its boxes."""
    box, turn = BOXES.get(o, ((-4, -4, 4, 4), False))
    sx, sy = ship_xy
    for k in range(k0, len(frames)):
        if x <= LEFT or x >= RIGHT:
            if not bounce:
                return
            d = (180 - d) % 360
            dn = d
            x = LEFT + 1 if x <= LEFT else RIGHT - 1
        if homing:
            dn = point_direction(x, y, sx, sy)
        if d != dn:
            if abs(d - dn) > 0.5:
                d = (d - di * sign(angle_difference(d, dn))) % 360
            elif not homing:
                dn = d
        if spd != sn:
            spd = min(spd + si, sn) if sn > spd else max(spd - si, sn)
        x += spd * math.cos(math.radians(d))
        y -= spd * math.sin(math.radians(d))
        if y > 260 or y < -40:
            return
        frames[k].append(box_at(box, turn, x, y, d if turn else 0))


def sim_rock(frames, k0, x, y, d, spd):
    """A small rock from step k0 on, harmless once it breaks at a side of the column."""
    for k in range(k0, len(frames)):
        if x <= LEFT or x >= RIGHT:
            return
        x += spd * math.cos(math.radians(d))
        y -= spd * math.sin(math.radians(d))
        if y > 260:
            return
        frames[k].append((x - 5, y - 5, x + 5, y + 5))


def rock_breaks(p, rock, ship):
    """The steps at which a big rock may break under the ship's shots: those in flight
    below it in its column, and the ship's next one when it stands under the rock."""
    rx, ry, rs = num(rock, 'x'), num(rock, 'y'), num(rock, 'speed')
    life = num(rock, 'life', 5)
    hits = sorted((num(i, 'y') - ry) / (3.0 + rs) for i in p['instances']
                  if i['object'].startswith('obj_projectile_ship') and abs(num(i, 'x') - rx) < 10 and num(i, 'y') > ry)
    power = num(ship, 'ship_power', 1) + 0.5
    out = set()
    for n, k in enumerate(hits):
        if life - power * (n + 1) <= 0:
            out.update(range(max(0, int(k) - 3), int(k) + 4))
            break
    else:
        if abs(num(ship, 'x') - rx) < 12 and life - power * (len(hits) + 1) <= 0:
            k = (num(ship, 'y') - 12 - ry) / (3.0 + rs)
            out.update(range(max(0, int(k) - 2), int(k) + 12))
    return out


def script_names():
    try:
        inv = json.load(open(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'game', 'inventory.json')))
        return {s['index']: s['name'] for s in inv['scripts']}
    except (OSError, ValueError, KeyError):
        return {}


SCRIPTS = script_names()


def predict_volleys(frames, boss, ship_xy, path):
    """The rest of a burst under way (patterns 2, 3 and 4 fire a known volley every 3
    steps), played forward from where the boss will be."""
    name = SCRIPTS.get(int(num(boss, 'ai_script', -4)), '')
    if name not in ('scr_ai_boss_6_attack_2', 'scr_ai_boss_6_attack_3', 'scr_ai_boss_6_attack_4'):
        return
    st = num(boss, 'ai_state')
    if st == 0:
        count, state, inc, first = (4, 0, 0, 2) if name.endswith('_2') else (4, 4, 0, 2) if name.endswith('_3') \
            else (5, 0, 0, 2)
    else:
        count, state, inc = num(boss, 'attack_count'), num(boss, 'attack_state'), num(boss, 'attack_angle_inc')
        alarm = boss.get('alarms', [-1, -1])[1]
        first = int(alarm) if num(boss, 'ai_wait') > 0.5 and isinstance(alarm, (int, float)) and alarm > 0 else 1
    step_x = (RIGHT - LEFT) / 8
    for n in range(int(count)):
        k = first - 1 + 3 * n
        if k >= len(frames) or k >= len(path):
            return
        bx, by = path[k]
        oy = by + 12
        if name.endswith('_4'):
            for dd in (270 + inc, 270 - inc):
                sim_bullet(frames, 'obj_bullet_boss_6_3', k, bx, oy, dd % 360, 5.0, dd % 360, 1, 2.3, 0.1, False, True,
                           ship_xy)
            inc += 12
            continue
        ay = 240.0 if name.endswith('_2') else ship_xy[1]
        for ax in (200 - step_x * state, 200 + step_x * state):
            dd = point_direction(bx, oy, ax, ay)
            sim_bullet(frames, 'obj_bullet_boss_6_2', k, bx, oy, dd, 2.5, dd, 1, 2.5, 0.01, False, False, ship_xy)
        state += 1 if name.endswith('_2') else -1


def predict_threats(p, ship, boss, steps):
    """For each step 1..steps, the boxes that hurt the ship."""
    ship_xy = (num(ship, 'x'), num(ship, 'y'))
    frames = [[] for _ in range(steps)]
    for i in p['instances']:
        o = i['object']
        if o.startswith('obj_bullet_boss') or (o.startswith('obj_bullet') and not o.startswith('obj_bullet_player')):
            if num(i, 'damage_allowed', 1) <= 0.5:
                continue
            d, spd = num(i, 'direction'), num(i, 'speed')
            sim_bullet(frames, o, 0, num(i, 'x'), num(i, 'y'), d, spd, num(i, 'dir_new', d), num(i, 'dir_inc', 1),
                       num(i, 'spd_new', spd), num(i, 'spd_inc', 0.01), num(i, 'target', -4) != -4,
                       num(i, 'can_bounce') > 0.5, ship_xy)
        elif o in ('obj_minion_rock_small', 'obj_minion_rock_big'):
            if num(i, 'state', 1) != 1 or num(ship, 'ship_feature') == 9:  # feature 9 breaks rocks unhurt
                continue
            box, _ = BOXES[o]
            x, y, d, spd = num(i, 'x'), num(i, 'y'), num(i, 'direction', 270), num(i, 'speed')
            breaks = rock_breaks(p, i, ship) if o == 'obj_minion_rock_big' else ()
            for k in range(steps):
                if o == 'obj_minion_rock_small' and (x <= LEFT or x >= RIGHT):
                    break
                x += spd * math.cos(math.radians(d))
                y -= spd * math.sin(math.radians(d))
                if y > 260:
                    break
                frames[k].append(box_at(box, False, x, y, 0))
                if k in breaks:
                    # Shot to pieces, a big rock throws two small ones down and aside.
                    for fd in (240, 300):
                        sim_rock(frames, k + 1, x, y, fd, 3.5)
        elif o.startswith('obj_enemy') and i.get('visible', 1) and -20 < num(i, 'y') < 250:
            # a free enemy left over from the formation: a 16-pixel box on its course
            x, y, d, spd = num(i, 'x'), num(i, 'y'), num(i, 'direction'), num(i, 'speed')
            for k in range(steps):
                x += spd * math.cos(math.radians(d))
                y -= spd * math.sin(math.radians(d))
                frames[k].append((x - 8, y - 8, x + 8, y + 8))
    if boss is not None and num(boss, 'state', 1) == 1:
        path = predict_boss(boss, steps)
        predict_volleys(frames, boss, ship_xy, path)
        if num(boss, 'can_damage_player', 1) > 0.5:
            for k, (bx, by) in enumerate(path):
                frames[k].append((bx + BOSS_BOX[0], by + BOSS_BOX[1], bx + BOSS_BOX[2], by + BOSS_BOX[3]))
    return frames


def gap(x, y, b):
    gx = max(b[0] - (x + 2), (x - 2) - b[2], 0.0)
    gy = max(b[1] - (y + 2), (y - 2) - b[3], 0.0)
    return math.hypot(gx, gy)


def plan(p, ship, boss):
    """The best sequence of moves: (score, moves, clearance, first touch or None). A beam
    search: each level tries the nine moves for SEG steps from the BEAM best sequences."""
    sp = num(ship, 'ship_speed', 1.2)
    h_total = SEG * SEGS + TAIL
    frames = predict_threats(p, ship, boss, h_total)
    sx, sy = num(ship, 'x'), num(ship, 'y')
    reach = sp * h_total + 30
    near = [[b for b in f if gap(sx, sy, b) < reach] for f in frames]
    future = predict_boss(boss, h_total + 90) if boss is not None else None
    L, R, T, B = SHIP_LIMITS

    def aim_x(k, y):
        if future is None:
            return 200.0
        fl = int(max(0.0, (y - 12 - 4 - (future[min(k, len(future) - 1)][1] + 16)) / 3.0))
        return future[min(k + fl, len(future) - 1)][0]

    def place(x, y):
        # where the ship stands: its height, and room to the sides and the bottom
        return (-abs(y - YPREF) * 0.6 - max(0.0, 146 - x) * 2 - max(0.0, x - 254) * 2 - max(0.0, y - 204) * 4
                - max(0.0, 150 - y) * 2 - max(0.0, 138 - x, x - 262, y - 214) * 12)

    def rank(node):
        _, x, y, clear, touch, aim, seq = node
        if touch is not None:
            return -1e6 + touch * 1000 - aim / len(seq)
        return min(clear, SAFE) * 40 - aim / (SEG * len(seq)) + place(x, y)

    level = [(0, sx, sy, 1e9, None, 0.0, ())]
    for depth in range(SEGS):
        nxt = []
        for _, x, y, clear, touch, aim, seq in level:
            for h, v in MOVES:
                nx, ny, c, tch, a = x, y, clear, touch, aim
                for k in range(depth * SEG, depth * SEG + SEG):
                    nx = min(R, max(L, nx + sp * h))
                    ny = min(B, max(T, ny + sp * v))
                    for b in near[k]:
                        g = gap(nx, ny, b)
                        if g < c:
                            c = g
                        if g < TOUCH and tch is None:
                            tch = k
                    a += abs(nx - aim_x(k, ny))
                nxt.append((depth + 1, nx, ny, c, tch, a, seq + ((h, v),)))
        # one sequence per end cell of CELL pixels, the best of it: the beam keeps
        # places spread over all the ship can reach, not a crowd round the best aim
        cells = {}
        for n in nxt:
            key = (round(n[1] / CELL), round(n[2] / CELL))
            if key not in cells or rank(n) > rank(cells[key]):
                cells[key] = n
        level = sorted(cells.values(), key=rank, reverse=True)[:BEAM]
    best = None
    for node in level:
        _, x, y, clear, touch, aim, seq = node
        # The tail: the ways out of where the sequence ends. The best of the nine moves
        # held for TAIL steps counts, and each one that stays clear adds a little: a
        # place with one way out is a trap in the making.
        tail_best, tail_touch, ways = -1.0, None, 0
        for h, v in MOVES:
            nx, ny, c, tch = x, y, 1e9, None
            for k in range(SEG * SEGS, h_total):
                nx = min(R, max(L, nx + sp * h))
                ny = min(B, max(T, ny + sp * v))
                for b in near[k]:
                    g = gap(nx, ny, b)
                    if g < c:
                        c = g
                    if g < TOUCH and tch is None:
                        tch = k
            if tch is None:
                ways += 1
            if tail_best < 0 or (tch is None and (tail_touch is not None or c > tail_best)) or \
                    (tch is not None and tail_touch is not None and tch > tail_touch):
                tail_best, tail_touch = c, tch
        # the crowd round the place where the sequence ends: many bullets near, even
        # when none touches, are a fan or a burst closing in
        crowd = sum(max(0.0, CROWD - gap(x, y, b)) for k in range(SEG * SEGS - 6, h_total, 3) for b in near[k])
        n = (SEGS, x, y, min(clear, tail_best), touch if touch is not None else tail_touch, aim, seq)
        score = rank(n) + ways * 6 - crowd * 1.5
        if best is None or score > best[0]:
            best = (score, seq, n[3], n[4])
    return best


def phase(p):
    if p['room'] == 'rm_ending':
        return 'ending'
    if p['room'] != 'rm_game':
        return 'other'
    if find(p, 'obj_controller_results') is not None:
        return 'results'
    ship = find(p, 'obj_player')
    boss = find(p, 'obj_boss_6')
    if ship is None or num(ship, 'state', 1) in (4, 5) or num(ship, 'control_enabled', 1) <= 0.5:
        return 'scene'
    if boss is None or num(boss, 'state', 1) != 1:
        return 'scene'
    return 'battle'


def boss6_active(p):
    """True while the boss of stage 6, the final scene's rays or stage 6's results are
    there, and in the ending. Between the boss's end and the results none of them is:
    a caller keeps to boss6_segment once this has been true."""
    if p['room'] == 'rm_ending':
        return True
    if p['room'] != 'rm_game':
        return False
    if find(p, 'obj_boss_6') is not None or find(p, 'obj_green_ray') is not None:
        return True
    return find(p, 'obj_controller_results') is not None and p.get('globals', {}).get('stage_id') == 6


def boss6_lost(p):
    """True once the ship is destroyed (the stage is lost; the results would offer a retry)."""
    ship = find(p, 'obj_player') if p['room'] == 'rm_game' else None
    return ship is not None and num(ship, 'state') == 4


def boss6_done(p):
    return p['room'] == 'rm_ending' and find(p, 'obj_ending_credits_text') is not None


def keys_event(events, step, want, held):
    dn = sorted(want - held)
    up = sorted(held - want)
    ev = {'step': step}
    if dn:
        ev['keys_down'] = dn
    if up:
        ev['keys_up'] = up
    if dn or up:
        events.append(ev)
    return set(want)


def boss6_segment(p, events, t, held):
    ph = phase(p)
    if ph == 'battle':
        ship = find(p, 'obj_player')
        boss = find(p, 'obj_boss_6')
        best = plan(p, ship, boss)
        seq = best[1] if best else ((0, 0),)
        # A sequence that stays clear is followed for BK steps, one that touches for one move.
        n = max(1, BK // SEG) if best and best[3] is None else 1
        sp = num(ship, 'ship_speed', 1.2)
        x, y = num(ship, 'x'), num(ship, 'y')
        rocks = [(num(i, 'x'), num(i, 'y'), num(i, 'speed')) for i in p['instances']
                 if i['object'] == 'obj_minion_rock_big' and num(i, 'state', 1) == 1]
        for j in range(n):
            h, v = seq[j]
            # No fire while a big rock hangs low in the line of fire: shot to pieces so
            # near, it would throw its two small rocks faster than the ship can dodge.
            hold = not any(abs(rx - x) < 14 and 0 < y - (ry + rs * SEG * j) < 120 for rx, ry, rs in rocks)
            want = {'z'} if hold else set()
            if h < 0: want.add('left')
            if h > 0: want.add('right')
            if v < 0: want.add('up')
            if v > 0: want.add('down')
            if j == 0 and num(ship, 'is_boss_battle') <= 0.5 and 'z' in held and hold:
                # before the battle proper a held key fires once: press it anew
                held = keys_event(events, t + 1, want - {'z'}, held)
                held = keys_event(events, t + 2, want, held)
            else:
                held = keys_event(events, t + 1 + j * SEG, want, held)
            x = min(SHIP_LIMITS[1], max(SHIP_LIMITS[0], x + sp * h * SEG))
            y = min(SHIP_LIMITS[3], max(SHIP_LIMITS[2], y + sp * v * SEG))
        print(f'boss6 t {t} ship ({num(ship, "x"):.1f},{num(ship, "y"):.1f}) shield {num(ship, "ship_shield"):.0f} '
              f'moves {seq[:n]} '
              f'clear {best[2] if best else -1:.1f} touch {best[3] if best else None} '
              f'boss {num(boss, "life"):.1f} at ({num(boss, "x"):.0f},{num(boss, "y"):.0f})', flush=True)
        return t + n * SEG, held
    results = find(p, 'obj_controller_results')
    if boss6_lost(p) or results is not None and num(results, 'is_win', 1) <= 0.5:
        # lost: no key, so that the results do not take the retry into a new run
        held = keys_event(events, t + 1, set(), held)
        print(f'boss6 t {t}: the ship is lost', flush=True)
        return t + 200, held
    if ph in ('results', 'scene') and results is not None or \
            ph == 'scene' and find(p, 'obj_controller_text_game_state') is not None:
        held = keys_event(events, t + 1, set(), held)
        held = keys_event(events, t + 2, {'z'}, held)
        held = keys_event(events, t + 3, set(), held)
        print(f'boss6 t {t} {ph}: z tapped', flush=True)
        return t + 40, held
    held = keys_event(events, t + 1, set(), held)
    ship, boss = find(p, 'obj_player'), find(p, 'obj_boss_6')
    wait = 60 if ph == 'scene' else 200
    print(f'boss6 t {t} {ph} in {p["room"]}: waiting {wait}; ship state {ship and ship.get("state")} '
          f'ai {ship and ship.get("ai_state")}, boss state {boss and boss.get("state")} ai {boss and boss.get("ai_state")}',
          flush=True)
    return t + wait, held


# ---- running alone -------------------------------------------------------------------

WATCHED = ['obj_player', 'obj_boss_6', 'obj_bullet_boss_shared', 'obj_bullet_boss_6_1', 'obj_bullet_boss_6_2',
           'obj_bullet_boss_6_3', 'obj_minion_rock_small', 'obj_minion_rock_big', 'obj_controller_results',
           'obj_controller_text_game_state', 'obj_green_ray', 'obj_purple_ray', 'obj_controller_game',
           'obj_ending_credits_text', 'obj_ending_controller'] + ['obj_projectile_ship_%d' % n for n in range(1, 6)]


def dev_base(seed, ship, x, emeralds, stats=111):
    ini = ''
    for s in range(1, 7):
        ini += f'[STAGE{s}]\r\nindex="{s}.000000"\r\nunlocked="1.000000"\r\ncleared="{1 if s < 6 else 0}.000000"\r\n'
        if s < 6:
            ini += ''.join(f'emerald_{e}="1.000000"\r\n' for e in (1, 2, 3))
    d, a, m = (stats // 100) % 10, (stats // 10) % 10, stats % 10
    ini += (f'[SHIP{ship}]\r\nunlocked="1.000000"\r\npurchased="1.000000"\r\ndefense="{d}.000000"\r\n'
            f'attack="{a}.000000"\r\nmobility="{m}.000000"\r\n')
    ini += '[MISC]\r\nfirst_play="0.000000"\r\nshow_tutorial="0.000000"\r\n'
    return {'name': 'boss6-dev', 'seed': seed, 'save': [{'name': 'qra.sci', 'ini': ini}],
            'start': {'room': 'rm_game', 'globals': {'stage_id': 6, 'ship_id': ship}},
            'steps': [{'step': 1, 'set': [{'self': 'obj_controller_text_game_state', 'variable': 'label_script',
                                           'value': -4}]},
                      {'step': 2, 'calls': [{'script': 'scr_ingame_boss_create'}],
                       'set': [{'self': 'obj_player', 'variable': 'x', 'value': x}]},
                      {'step': 3, 'set': [{'self': 'obj_player', 'variable': 'is_boss_battle', 'value': 1},
                                          {'self': 'obj_controller_game', 'variable': 'num_emeralds',
                                           'value': emeralds}],
                       'calls': [{'script': 'scr_ingame_player_update_sprite', 'self': 'obj_player'}]}]}


def run(base, events, end):
    s = dict(base)
    s['steps'] = sorted(base['steps'] + events, key=lambda e: e['step'])
    s['end'] = {'steps': end}
    s['bound'] = end + 100
    s['probe'] = {'every': end, 'variables': PROBE_VARIABLES, 'globals': PROBE_GLOBALS, 'objects': WATCHED}
    out = probes(s)
    return out[-1] if out else None


def main():
    args = dict(seed=7, ship=1, x=200, emeralds=3, stats=111, limit=20000, out=None)
    a = sys.argv[1:]
    while a:
        k = a.pop(0).lstrip('-')
        args[k] = a.pop(0) if k == 'out' else int(a.pop(0))
    base = dev_base(args['seed'], args['ship'], args['x'], args['emeralds'], args['stats'])
    events, held, t = [], set(), 10
    result = 'limit'
    while t < args['limit']:
        p = run(base, events, t)
        if p is None:
            result = 'no probe'
            break
        if boss6_done(p):
            result = 'first credit'
            break
        if boss6_lost(p):
            result = 'ship lost'
            break
        if p['room'] == 'rm_mission':
            result = 'back on the map'
            break
        t, held = boss6_segment(p, events, t, held)
    print(f'result {result} at step {t}', flush=True)
    if args['out']:
        json.dump(dict(base, steps=base['steps'] + events, end={'object': 'obj_ending_credits_text'}, bound=t + 600),
                  open(args['out'], 'w'))


if __name__ == '__main__':
    main()
