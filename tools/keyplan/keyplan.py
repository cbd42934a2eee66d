#!/usr/bin/env python3
"""Finds a key script that takes the ship through a stage's formation and its boss by
playing it closed-loop over the scenario harness (quasivex_test):

    tools/keyplan/keyplan.py BASE.json FROM LIMIT OUT.json [PREFIX.json]

BASE.json is a scenario (seed, save files, the key steps that reach the stage). From
step FROM on, every 20 steps the harness replays the whole run so far from the start,
probes the formation (every alien's cell, colour and state, the obstacles, the free
enemies and the ship) and the next 20 steps of keys are chosen from it:

- the plan: a beam search over shot sequences on the formation grid, with the chain
  reaction played out (an exploding alien sets off its idle neighbours of its colour;
  one that sets off none crystallizes its idle alien neighbours), scored by the highest
  row of free cells the ship can reach from its own cell; rocks cost ten shots;
- the ship goes to the cell under the plan's next target with a clear line to it and
  fires once, waits for the chain to end, and replans when the grid differs;
- metroids: the cells a metroid will cross within 50 steps are kept out of the ship's
  path; one above the ship in its column is shot (five shots), and one that blocks the
  path is hunted from below;
- the boss battle: fire held, and every 8 steps the move that keeps the ship clear of
  the bullets, the shells and the boss over the next 24 steps (up to a margin), then
  under the boss where no shell stands between, and out of the upper half (the
  look-ahead, the margin, the weight of the aim and the height held are
  KEYPLAN_LOOK, KEYPLAN_SAFE, KEYPLAN_XW and KEYPLAN_YLOW in the environment).

Once the boss has fallen every key goes up and z is tapped every 40 steps through the
banner and the results until the map shows. The result is BASE's steps plus the keys
found, written as a scenario (one seed, one run, keys only; ending on the map after a
win). PREFIX.json resumes from an earlier result's keys before FROM; OUT.json is
rewritten at every window, so a run stopped part way can be resumed from it.

Stage 6's formation has hazards of its own, kept as cells (`hazards`):
- lasers cannot be destroyed: they block like walls and are never a target. The line a
  resting laser watches (up its column, or along its row to the side it faces) may be
  crossed at right angles but never stopped in; a charging or firing laser's line is
  kept out of;
- an idle fish is not approached nearer than KEYPLAN_FISH pixels and is shot from two to
  eight cells below when a free cell sees it; the ring of eight bullets a fish throws is
  played forward from its exploding animation, and all bullets are kept clear of for 44
  steps (KEYPLAN_HIT pixels around each), except those a ship with feature 2 absorbs;
- an emerald alien (kind 6) counts before anything in the shot plan, one the ship can
  shoot is shot at once, and one only a way through hazards leads under is chased that
  way; the emerald and upgrade items are then picked up before anything else.
Each window of K steps is checked before it is kept: the run goes on KEYPLAN_CHECK (40)
steps with every key up, and a window after which the ship has lost a shield point (a
bullet, a beam, a fish, or the formation pushing it off the bottom) is replaced by the
first of up to KEYPLAN_ALTS goals within four cells that keeps it whole. The probe of
the kept window's end is the next window's, so a window costs one run when its plan
holds. From the boss of stage 6 on (the battle, the final scene, the results and the
ending's first credit) the keys come from keyplan_boss6.boss6_segment when that module
is on the path (its PROBE_VARIABLES join the probe), and the result ends at the first
credit.
"""
import collections, json, math, os, sys

K = int(os.environ.get('KEYPLAN_K', 20))
COLX = lambda c: 129 + 20 * c
EXTRA_VARIABLES = []
EXTRA_GLOBALS = []
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness_probes import probes
try:
    import keyplan_boss6
    EXTRA_VARIABLES = list(keyplan_boss6.PROBE_VARIABLES)
    EXTRA_GLOBALS = list(getattr(keyplan_boss6, 'PROBE_GLOBALS', []))
except ImportError:
    keyplan_boss6 = None


def num(v, default=0):
    return v if isinstance(v, (int, float)) else default


def run(base, events, end, every, at=()):
    """Replays `events` from the start to step `end`; the probes every `every` steps, or at
    the steps `at`."""
    s = dict(base)
    events = [dict(e) for e in events]
    for a in at:
        same = [e for e in events if e['step'] == a]
        if same:
            same[0]['probe'] = True
        else:
            events.append({'step': a, 'probe': True})
    events.sort(key=lambda e: e['step'])
    if at:
        every = 10 ** 7
    s['steps'] = events
    s['end'] = {'steps': end}
    s['bound'] = end
    s['probe'] = {'every': every, 'variables': ['alien_type', 'alien_state', 'index_x', 'index_y', 'o_state',
                                                 'state', 'speed', 'direction', 'hspeed', 'vspeed', 'move_speed_x', 'move_speed_y', 'ship_shield', 'is_boss_battle', 'life', 'image_angle', 'ship_speed',
                                                 'alien_speed', 'item_state', 'ship_feature'],
                  'globals': ['stage_id']}
    s['probe']['variables'] += [v for v in EXTRA_VARIABLES if v not in s['probe']['variables']]
    s['probe']['globals'] += [v for v in EXTRA_GLOBALS if v not in s['probe']['globals']]
    return probes(s)


def parse(p):
    g = {}
    off = None
    mets = []
    player = None
    boss = None
    for i in p['instances']:
        o = i['object']
        if o.startswith('obj_alien_'):
            g[(i['index_x'], i['index_y'])] = ('A', i['alien_type'], i['alien_state'])
            off = i['y'] + 16 + 20 * i['index_y']
        elif o == 'obj_obstacle_laser':
            # cannot be destroyed: blocks like a wall, never a target
            g[(i['index_x'], i['index_y'])] = ('X', round(num(i.get('image_angle'))), i.get('o_state'))
            off = i['y'] + 16 + 20 * i['index_y']
        elif o.startswith('obj_obstacle'):
            g[(i['index_x'], i['index_y'])] = ('R', 0, i.get('o_state'))
            off = i['y'] + 16 + 20 * i['index_y']
        elif o.startswith('obj_enemy'):
            mets.append(i)
        elif o == 'obj_player':
            player = i
        elif o.startswith('obj_boss'):
            boss = i
    return g, off, mets, player, boss


NB = [(-1, 0), (1, 0), (0, 1), (0, -1)]


def laser_line(c, r, angle):
    """The cells a laser at (c, r) watches and fires along, and the axis of that line."""
    if angle == 90:
        return [(c, r + k) for k in range(1, 13)], 'v'
    if angle == 0:
        return [(k, r) for k in range(c + 1, 8)], 'h'
    return [(k, r) for k in range(0, c)], 'h'


def hazards(p, g, off):
    """Stage 6's hazards as cells: `hard` cells the ship keeps out of (a charging or firing
    laser's line, the cells near an idle fish, where a fish's ring of bullets will fly, the
    cells the bullets cross within 40 steps), and `soft` cells (a resting laser's line), which
    the ship may cross at right angles to the line but never stops in: the laser charges for
    30 steps after the ship enters its line, long enough to cross a cell."""
    hard, soft = set(), {}
    ship = [i for i in p['instances'] if i['object'] == 'obj_player']
    absorbs = bool(ship) and num(ship[0].get('ship_feature')) == 2  # small bullets do no harm
    for (c, r), e in g.items():
        if e[0] != 'X':
            continue
        cells, axis = laser_line(c, r, e[1])
        for q in cells:
            if e[2] in (5, 6):
                hard.add(q)
            else:
                soft.setdefault(q, set()).add(axis)
    cell_of = lambda x, y, k=0: (round((x - 129) / 20), round((off + FSPD_GUESS * k - 16 - y) / 20))
    for i in p['instances']:
        o = i['object']
        if o == 'obj_enemy_fish':
            st = i.get('state')
            rad = FISH_R if st == 1 else (0 if absorbs else 30)
            for c in range(8):
                for r in range(-12, 120):
                    cx, cy = COLX(c), off - 16 - 20 * r
                    if abs(cy - i['y']) > 80:
                        continue
                    if math.hypot(cx - i['x'], cy - i['y']) < rad:
                        hard.add((c, r))
            if st in (6, 7) and not absorbs:
                # the ring of eight bullets at 1.5 pixels a step when the exploding
                # animation (10 frames at 0.15 a step) has played: their cells within 44 steps
                ii = num(i.get('image_index'))
                left = (10 - ii) / 0.15 if st == 7 else (1 - ii) / 0.15 + 10 / 0.15
                for d in range(0, 360, 45):
                    for k in range(0, 44, 2):
                        if k < left:
                            continue
                        r = 1.5 * (k - left)
                        bx = i['x'] + r * math.cos(math.radians(d))
                        by = i['y'] + FSPD_GUESS * left - r * math.sin(math.radians(d))
                        for dx in (-HIT, 0, HIT):
                            for dy in (-HIT, 0, HIT):
                                hard.add(cell_of(bx + dx, by + dy, k))
        elif o.startswith('obj_bullet') and not (absorbs and o in SMALL_BULLETS):
            hs, vs = num(i.get('hspeed')), num(i.get('vspeed'))
            for k in range(0, 44, 2):
                bx, by = i['x'] + hs * k, i['y'] + vs * k
                for dx in (-HIT, 0, HIT):
                    for dy in (-HIT, 0, HIT):
                        hard.add(cell_of(bx + dx, by + dy, k))
    return hard, soft


def region6(g, start, hard, soft):
    """The free cells the ship reaches from `start`, keeping out of `hard` cells and
    crossing `soft` ones only at right angles to their line; returns the region and the
    cells it may stop in, with the BFS parents for the path."""
    prev = {start: None}
    dq = collections.deque([start])
    while dq:
        a, b = dq.popleft()
        for dx, dy in NB:
            q = (a + dx, b + dy)
            if not (0 <= q[0] < 8 and -10 <= q[1] <= 150) or q in prev or g.get(q) is not None or q in hard:
                continue
            axis = 'h' if dx else 'v'
            if axis in soft.get(q, ()) or axis in soft.get((a, b), ()):
                continue
            prev[q] = (a, b)
            dq.append(q)
    return prev



def toward(col, x, y, wx, wy):
    """The move from the ship at (x, y) to a way point (wx, wy) in column col: in
    another column it first takes the point's height and then goes across (down a
    little if above it); in the column it closes in on both axes. Returns the steps
    h and v (-1, 0, 1) and the arrow keys that make them."""
    h = v = 0
    if col != round((x - 129) / 20):
        if abs(y - wy) > 2:
            v = 1 if wy > y else -1
        else:
            h = 1 if wx > x else -1
            if y < wy - 0.9: v = 1
    else:
        if abs(x - wx) > 1.5: h = 1 if wx > x else -1
        if abs(y - wy) > 1.5: v = 1 if wy > y else -1
    want = set()
    if h < 0: want.add('left')
    if h > 0: want.add('right')
    if v < 0: want.add('up')
    if v > 0: want.add('down')
    return h, v, want


def chain(g, c, r):
    """Explodes the idle alien at (c, r) and plays the chain reaction; returns the new grid."""
    g = dict(g)
    colour = g[(c, r)][1]
    g[(c, r)] = ('A', colour, 2)
    level = [(c, r)]
    while level:
        nxt = []
        for (a, b) in sorted(level, key=lambda q: q[1] * 8 + q[0]):
            count = 0
            slots = []
            for dx, dy in NB:
                q = (a + dx, b + dy)
                if not (0 <= q[0] < 8 and 0 <= q[1] < 200): continue
                e = g.get(q)
                if e is None or e[0] != 'A': continue
                slots.append(q)
                if e[2] == 1 and e[1] == colour:
                    count += 1
                    g[q] = ('A', e[1], 2)
                    nxt.append(q)
            if count == 0:
                for q in slots:
                    e = g[q]
                    if e[2] == 1:
                        g[q] = ('A', e[1], 4)
            del g[(a, b)]
        level = nxt
    return g


def region(g, start, rmin, rmax):
    seen = {start}
    dq = collections.deque([start])
    while dq:
        a, b = dq.popleft()
        for dx, dy in NB:
            q = (a + dx, b + dy)
            if 0 <= q[0] < 8 and rmin <= q[1] <= rmax and q not in seen and g.get(q) is None:
                seen.add(q)
                dq.append(q)
    return seen


def targets(g, reg, rtop):
    out = {}
    rtop = min(rtop, max([b for (a, b) in g] or [0]))
    for (a, b) in reg:
        r = b + 1
        while r <= rtop + 3 and g.get((a, r)) is None:
            r += 1
        e = g.get((a, r))
        if e is None: continue
        if e[0] == 'A' and e[2] == 1:
            out.setdefault((a, r), (a, b))
        elif e[0] == 'R' and e[2] != 3:
            out.setdefault((a, r), (a, b))
    return out


BK = 8
LOOK = int(os.environ.get('KEYPLAN_LOOK', 24))
SAFE = float(os.environ.get('KEYPLAN_SAFE', 20))
XW = float(os.environ.get('KEYPLAN_XW', 1.0))
YLOW = float(os.environ.get('KEYPLAN_YLOW', 150))
FSPD_GUESS = 0.375
SMALL_BULLETS = ('obj_bullet_minion_plant', 'obj_bullet_minion_crab', 'obj_bullet_enemy_larvae', 'obj_bullet_enemy_bulb')
HIT = float(os.environ.get('KEYPLAN_HIT', 8))
FISH_R = float(os.environ.get('KEYPLAN_FISH', 50))


def threats(p):
    out = []
    for i in p['instances']:
        o = i['object']
        if o.startswith('obj_bullet') or o.startswith('obj_minion') or o.startswith('obj_boss'):
            hs = i.get('hspeed') if isinstance(i.get('hspeed'), (int, float)) else 0
            vs = i.get('vspeed') if isinstance(i.get('vspeed'), (int, float)) else 0
            r = 7 if o.startswith('obj_bullet') else (12 if o.startswith('obj_minion') else 34)
            out.append((i['x'], i['y'], hs, vs, r))
    return out


def boss_segment(p, player, boss, events, t, held):
    sx, sy = player['x'], player['y']
    th = threats(p)
    best = None
    bx = boss['x'] if boss else 200
    # Shells (idle or frozen) take the ship's shots: aim from an x under the boss whose
    # line up to it is free of them, or else the boss's x.
    by = boss['y'] if boss else 40
    shells = [(i['x'] + (i.get('hspeed') or 0) * BK, i['y'] + (i.get('vspeed') or 0) * BK)
              for i in p['instances'] if i['object'].startswith('obj_minion')]
    clear = [x for x in range(int(bx) - 24, int(bx) + 25, 2)
             if 128 <= x <= 272 and not any(abs(mx - x) < 13 and by < my < sy for mx, my in shells)]
    aims = clear or [bx]
    for h in (-1, 0, 1):
        for v in (-1, 0, 1):
            x, y = sx, sy
            md = 1e9
            for k in range(1, LOOK + 1):
                if k <= BK:
                    x = min(272, max(128, x + 1.2 * h))
                    y = min(224, max(8, y + 1.2 * v))
                for (tx, ty, hs, vs, r) in th:
                    d = math.hypot(tx + hs * k - x, ty + vs * k - y) - r
                    w = 1.0 if k <= LOOK // 2 else 0.5
                    md = min(md, d / w)
            # Clearance counts up to a margin only; past it the ship keeps under the boss
            # (its shots only hit there) and off the upper half, where it gets cornered.
            score = min(md, SAFE) * 10 - min(abs(x - a) for a in aims) * XW - max(0, YLOW - y) * 2 - abs(y - 200) * 0.1
            if best is None or score > best[0]:
                best = (score, h, v)
    _, h, v = best
    want = set()
    if h < 0: want.add('left')
    if h > 0: want.add('right')
    if v < 0: want.add('up')
    if v > 0: want.add('down')
    dead = boss is None or boss.get('state') == 2 or (isinstance(boss.get('life'), (int, float)) and boss['life'] <= 0)
    if not dead:
        want.add('z')
    ev = {'step': t}
    dn = sorted(want - held)
    up = sorted(held - want)
    if dead:
        # tap z to go through the end screens
        dn.append('z') if 'z' not in held else None
    if dn: ev['keys_down'] = dn
    if up: ev['keys_up'] = up
    if dn or up: events.append(ev)
    held = set(want) | ({'z'} if dead and 'z' not in held else set())
    if dead and 'z' in held:
        events.append({'step': t + 1, 'keys_up': ['z']})
        held = set(want) - {'z'}
    print(f'boss t {t} ship ({sx:.1f},{sy:.1f}) move {h},{v} boss {boss and boss.get("life")} at {bx:.0f} clear {len(clear)} threats {len(th)}', flush=True)
    return t + BK, held


def keys_for(want, held, fire):
    """The key event that turns `held` into `want` (plus a tap of z when `fire`)."""
    dn = sorted(want - held)
    up = sorted((held - {'z'}) - want)
    if fire:
        dn.append('z')
    if 'z' in held:
        up.append('z')
    ev = {}
    if dn: ev['keys_down'] = dn
    if up: ev['keys_up'] = up
    return ev, want | ({'z'} if fire else set())


def formation6_plan(p, g, off, player, t, mem):
    """The plan for the next K steps in stage 6's formation (lasers, fish, bullets, the
    emeralds): the goal cell, the path to it and the target to fire at."""
    sx, sy = player['x'], player['y']
    spd = num(player.get('ship_speed'), 1.2)
    fspd = mem.get('fspd', 0.3)
    ship_cell = (round((sx - 129) / 20), round((off - 16 - sy) / 20))
    busy = any(e[0] == 'A' and e[2] in (2, 3) for e in g.values())
    lowrow = math.ceil((off - 16 - 226) / 20)
    gl = dict(g)
    for c in range(8):
        for r in range(lowrow - 12, lowrow):
            if (c, r) != ship_cell: gl[(c, r)] = ('L', 0, 0)
    g = gl
    hard, soft = hazards(p, g, off)
    own_hard = ship_cell in hard
    hard.discard(ship_cell)
    par = region6(g, ship_cell, hard, soft)
    reg = set(par)
    stops = {q for q in reg if (q not in soft and 12 <= off - 16 - 20 * q[1] <= 226) or q == ship_cell}
    tg = {k: v for k, v in targets(g, stops, 10 ** 6).items()}
    planned = mem.setdefault('planned', [])
    tgt = cell = None
    val = None
    if not busy:
        em = [q for q in tg if g[q][0] == 'A' and g[q][1] == 6]
        if em:
            planned[:] = [em[0]]
        while planned and planned[0] not in g:
            planned.pop(0)
        if not planned or planned[0] not in tg:
            val, _, planned[:] = beam(g, ship_cell)
        if planned and planned[0] in tg:
            tgt = planned[0]; cell = tg[tgt]
    items = []
    for i in p['instances']:
        if (i['object'] == 'obj_item_emerald' or i['object'].startswith('obj_item_upgrade')) and num(i.get('item_state')) == 0:
            q = (round((i['x'] - 129) / 20), round((off - 16 - i['y']) / 20))
            if q in reg and i['y'] < 226:
                items.append(q)
    # Idle fish that a stop cell sees from 60 to 160 pixels below: shot from there, the
    # ring of bullets then comes 75 steps later, time enough to leave the fish's lines.
    fishes = []
    for f in p['instances']:
        if f['object'] != 'obj_enemy_fish' or f.get('state') != 1 or not (0 < f['y'] < 200):
            continue
        fc = round((f['x'] - 129) / 20)
        fr = (off - 16 - f['y']) / 20
        for q in stops:
            if q[0] != fc or not (2 <= fr - q[1] <= 8) or q in soft:
                continue
            if any((fc, b) in g and g[(fc, b)][0] != 'L' for b in range(q[1] + 1, math.ceil(fr))):
                continue
            if off - 16 - 20 * q[1] > 224:
                continue
            fishes.append((abs(q[0] - ship_cell[0]) + abs(q[1] - ship_cell[1]), q, f))
    # An emerald alien on the screen that only a way through hazards leads under: that way
    # (the window's check refuses it if it costs a shield point).
    chase = None
    if not busy and not (tgt is not None and g[tgt][1] == 6):
        par_all = region6(g, ship_cell, set(), soft)
        stops_all = {q for q in par_all if q not in soft and 12 <= off - 16 - 20 * q[1] <= 226}
        tg_all = targets(g, stops_all, 10 ** 6)
        for q, under in tg_all.items():
            if g[q][0] == 'A' and g[q][1] == 6 and off - 16 - 20 * q[1] > -4:
                sight = [r for r in stops_all if r[0] == q[0] and r[1] < q[1]
                         and all((q[0], b) not in g for b in range(r[1] + 1, q[1]))]
                if sight:
                    chase = (q, max(sight, key=lambda r: r[1]), par_all)
    capy = 100
    if chase is not None and not items:
        tgt, goal, par = chase
        print('  emerald', tgt, 'from', goal, 'through hazards', flush=True)
    elif items:
        goal = min(items, key=lambda q: abs(q[0] - ship_cell[0]) + abs(q[1] - ship_cell[1]))
        tgt = None
    elif fishes and not (tgt is not None and g[tgt][1] == 6):
        _, goal, f = min(fishes, key=lambda e: e[0])
        tgt = None
        print(f'  fish at ({f["x"]},{f["y"]:.1f}) shot from {goal}', flush=True)
    elif tgt is None:
        maxrow = int((off - 16 - capy) / 20)
        cands = [q for q in stops if q[1] <= maxrow] or list(stops)
        goal = max(cands, key=lambda q: (q[1], -abs(q[0] - ship_cell[0])))
    else:
        goal = cell
        sight = [q for q in stops if q[0] == cell[0] and q[1] < tgt[1]
                 and all((cell[0], k) not in g for k in range(q[1] + 1, tgt[1]))]
        col = [q for q in sight if off - 16 - 20 * q[1] >= capy] or sight
        if col:
            goal = max(col, key=lambda q: q[1])
    if goal not in par:
        goal = ship_cell
    if own_hard or ship_cell in soft:
        safe = [q for q in stops if q != ship_cell and q not in hard]
        if safe and (own_hard or goal == ship_cell):
            goal = min(safe, key=lambda q: (abs(q[0] - ship_cell[0]) + abs(q[1] - ship_cell[1]), -q[1]))
        elif own_hard:
            # no way out that keeps clear: the nearest clear cell, crossing hazards
            par = region6(g, ship_cell, set(), soft)
            depth = {ship_cell: 0}
            for q in par:
                n, c = 0, q
                while par[c] is not None:
                    c = par[c]; n += 1
                depth[q] = n
            out = [q for q in par if q not in hard and q != ship_cell and 12 <= off - 16 - 20 * q[1] <= 226]
            if out:
                goal = min(out, key=lambda q: (depth[q], -q[1]))
                print('  crossing hazards to', goal, flush=True)
    path = [goal]
    while par.get(path[-1]) is not None:
        path.append(par[path[-1]])
    path.reverse()
    print(f't {t} sh {player.get("ship_shield")} st {player.get("state")} plan {planned[:3]} ship ({sx:.1f},{sy:.1f}) '
          f'cell {ship_cell} off {off:.1f} busy {busy} tgt {tgt} goal {goal} items {items} hard {own_hard} '
          f'soft {ship_cell in soft} path {len(path)}', flush=True)
    fish = [i for i in p['instances'] if i['object'] == 'obj_enemy_fish' and i.get('state') == 1 and i['y'] > -8]
    return dict(sx=sx, sy=sy, spd=spd, fspd=fspd, off=off, g=g, busy=busy, fish=fish, path=path, goal=goal, tgt=tgt,
                ship_cell=ship_cell, soft=soft, hard=hard)


def schedule6(c, path, goal, tgt, t, held, last_fire):
    """K steps of keys that follow `path` cell by cell (the cells scroll with the formation)
    and fire at `tgt` from under it, or at an idle fish in the ship's column with nothing
    between; returns the events, the keys held after them and the step of the last shot."""
    events = []
    g, fspd, spd = c['g'], c['fspd'], c['spd']
    x, y, o = c['sx'], c['sy'], c['off']
    k = 1 if len(path) > 1 else 0
    for s in range(t, t + K):
        way = path[k]
        wy, wx = o - 16 - 20 * way[1], COLX(way[0])
        if abs(x - wx) < 1.5 and abs(y - wy) < 1.5 and k + 1 < len(path):
            k += 1
            way = path[k]
            wy, wx = o - 16 - 20 * way[1], COLX(way[0])
        h, v, want = toward(way[0], x, y, wx, wy)
        fire = False
        if tgt is not None and not c['busy'] and abs(x - COLX(tgt[0])) < 3 and way == goal and abs(y - wy) < 6 \
                and (s - last_fire > 40 or (g[tgt][0] == 'R' and s - last_fire > 5)) \
                and o - 16 - 20 * tgt[1] > -4:
            fire = True
        colx = round((x - 129) / 20)
        for f in c['fish']:
            fy = f['y'] + fspd * (s - t)
            if abs(f['x'] - x) < 8 and 38 < y - fy < 170 and s - last_fire > 10:
                between = [b for (a, b), e in g.items() if a == colx and e[0] in 'ARX' and fy < o - 16 - 20 * b < y]
                if not between:
                    fire = True
        ev, held = keys_for(want, held, fire)
        if fire:
            last_fire = s
        if ev:
            events.append(dict({'step': s}, **ev))
        x = min(272, max(128, x + spd * h))
        y = min(224, max(8, y + spd * v))
        o += fspd
    return events, held, last_fire


def alternatives6(c):
    """Other goals for a window whose keys lose a shield point: every cell the ship reaches
    within four cells (hazards ignored, walls and laser lines kept), nearest first."""
    par = region6(c['g'], c['ship_cell'], set(), c['soft'])
    out = []
    for q in par:
        path = [q]
        while par.get(path[-1]) is not None:
            path.append(par[path[-1]])
        path.reverse()
        if len(path) <= 5 and 12 <= c['off'] - 16 - 20 * q[1] <= 224 and (q not in c['soft'] or q == c['ship_cell']):
            out.append((len(path), q in c['hard'], path))
    out.sort(key=lambda e: (e[1], e[0]))
    return [e[2] for e in out]


LOOK6 = int(os.environ.get('KEYPLAN_CHECK', 40))
ALTS = int(os.environ.get('KEYPLAN_ALTS', 8))


def formation6_window(base, p, g, off, player, events, t, held, mem):
    """Plays the plan's K steps and checks them: the run goes on LOOK6 steps with every key
    up, and a window after which the ship has lost a shield point (a bullet, a laser, a fish,
    or the formation pushing it off the bottom) is replaced by the first of the nearby
    goals that keeps it whole, else by the one that leaves it most. Returns the next step,
    the keys held and the probe at the next step."""
    c = formation6_plan(p, g, off, player, t, mem)
    shield0 = num(player.get('ship_shield'))
    cands = [(c['path'], c['goal'], c['tgt'])] + [(pa, pa[-1], None) for pa in alternatives6(c)]
    best = None
    for n, (pa, goal, tgt) in enumerate(cands[:ALTS]):
        ev, h2, lf = schedule6(c, pa, goal, tgt, t, held, mem['last_fire'])
        trial = events + ev
        if h2:
            trial = trial + [{'step': t + K + 1, 'keys_up': sorted(h2)}]
        pr = run(base, trial, t + K + LOOK6, 0, at=(t + K, t + K + LOOK6))
        pn = [q for q in pr if q['step'] == t + K]
        pc = [q for q in pr if q['step'] == t + K + LOOK6]
        score = -1
        if pn and pc:
            pl = [i for i in pc[-1]['instances'] if i['object'] == 'obj_player']
            if pc[-1]['room'] != 'rm_game':
                score = 99
            elif pl and pl[0].get('state') in (1, 2, 3, 5):
                score = num(pl[0].get('ship_shield'))
        if best is None or score > best[0]:
            best = (score, ev, h2, lf, pn[-1] if pn else None, n)
        if score >= shield0:
            break
    score, ev, h2, lf, pn, n = best
    if n:
        print(f'  window at {t}: alternative {n} keeps shield {score} of {shield0}', flush=True)
    events.extend(ev)
    mem['last_fire'] = lf
    return t + K, h2, pn


def beam(g, start, width=30, depth=16):
    """The shot sequence whose chain reactions open the ship's region highest, an emerald
    alien (kind 6) shot counting before any height; rocks cost four shots."""
    gtop = max([b for (a, b), e in g.items() if e[0] in 'ARX'] or [0]) + 1
    reg = region(g, start, -10, 200)
    top0 = max(b for a, b in reg)
    states = [((0, top0, 0), g, [])]
    best = states[0]
    for d in range(depth):
        nxt = []
        seen = set()
        for (v, gg, seq) in states:
            reg = region(gg, start, -10, 200)
            for t, cell in targets(gg, reg, 10 ** 6).items():
                em = v[0]
                if gg[t][0] == 'R':
                    g2 = dict(gg); del g2[t]; cost = 4
                else:
                    em += gg[t][1] == 6
                    g2 = chain(gg, *t); cost = 1
                reg2 = region(g2, start, -10, 200)
                top = max(b for a, b in reg2)
                key = frozenset(reg2)
                if key in seen: continue
                seen.add(key)
                nv = (em, top, v[2] - cost)
                nxt.append((nv, g2, seq + [t]))
        if not nxt: break
        nxt.sort(key=lambda s: s[0], reverse=True)
        states = nxt[:width]
        if states[0][0] > best[0]:
            best = states[0]
        if best[0][1] >= gtop: break
    return best


def finish(base, events, t, held):
    """After the boss's fall: every key up, then z tapped every 40 steps through the
    banner and the results until the map (rm_mission) shows; returns the step to end at."""
    if held:
        events.append({'step': t, 'keys_up': sorted(held)})
    for s in range(t + 60, t + 3000, 40):
        events.append({'step': s, 'keys_down': ['z']})
        events.append({'step': s + 1, 'keys_up': ['z']})
        if any(q['room'] == 'rm_mission' and q['step'] > t for q in run(base, events, s + 40, 20)):
            print('map at', s + 40, flush=True)
            return s + 40
    return t + 3000


def main():
    base = json.load(open(sys.argv[1]))
    t0 = int(sys.argv[2])
    limit = int(sys.argv[3])
    out = sys.argv[4]
    events = list(base.pop('steps'))
    held = set()
    if len(sys.argv) > 5:
        prev = json.load(open(sys.argv[5]))['steps']
        events = [e for e in prev if e['step'] < t0]
        for e in events:
            for k in e.get('keys_up', []): held.discard(k)
            for k in e.get('keys_down', []): held.add(k)
        held.discard('z')
    t = t0
    last_fire = -100
    planned = []
    fallen = False
    end = None
    mem = {'last_fire': -100}
    nextp = None
    while t < limit:
        json.dump(dict(base, steps=events), open(out, 'w'))
        if nextp is not None and nextp['step'] == t:
            p = nextp
        else:
            pr = run(base, events, t, t)
            p = pr[-1]
        nextp = None
        if keyplan_boss6 is not None and (mem.get('boss6') or p['globals'].get('stage_id') == 6
                                          and keyplan_boss6.boss6_active(p)):
            mem['boss6'] = True
            # stage 6 from its boss on: the boss battle, the final scene, the results and
            # the ending's first credit
            if keyplan_boss6.boss6_done(p):
                end = t
                break
            if keyplan_boss6.boss6_lost(p):
                print('the ship was lost at', t)
                break
            t, held = keyplan_boss6.boss6_segment(p, events, t, held)
            continue
        if p['room'] != 'rm_game':
            print('room', p['room'], 'at', t)
            if p['room'] == 'rm_mission':
                break
            if p['room'] == 'rm_ending':
                end = t
                break
        g, off, mets, player, boss = parse(p)
        six = p['globals'].get('stage_id') == 6
        if six:
            sp = [num(i.get('alien_speed')) for i in p['instances'] if i['object'].startswith('obj_alien_')]
            if sp and max(sp) > 0:
                mem['fspd'] = max(sp)
            if player is not None and (player.get('is_boss_battle') == 1 or off is None):
                t, held = boss_segment(p, player, boss, events, t, held)
                continue
        if player is None or player.get('state') not in (1, 2, 3):
            print('ship lost at', t, player and player.get('state'))
            break
        sx, sy = player['x'], player['y']
        if boss is not None and isinstance(boss.get('life'), (int, float)) and boss['life'] <= 0:
            fallen = True
        if fallen and boss is None:
            end = finish(base, events, t, held)
            break
        if off is None or player.get('is_boss_battle') == 1:
            t, held = boss_segment(p, player, boss, events, t, held)
            continue
        if six:
            t, held, nextp = formation6_window(base, p, g, off, player, events, t, held, mem)
            continue
        ship_cell = (round((sx - 129) / 20), round((off - 16 - sy) / 20))
        busy = any(e[0] == 'A' and e[2] in (2, 3) for e in g.values())
        lowrow = math.ceil((off - 16 - 212) / 20)
        gl = {q: e for q, e in g.items()}
        for c in range(8):
            for r in range(lowrow - 12, lowrow):
                if (c, r) != ship_cell: gl[(c, r)] = ('L', 0, 0)
        g = gl
        reg = region(g, ship_cell, -10, 50)
        tg = targets(g, reg, 10 ** 6)
        val = None; tgt = None; cell = None
        if not busy:
            while planned and planned[0] not in g:
                planned.pop(0)
            if not planned or planned[0] not in tg:
                val, _, planned[:] = beam(g, ship_cell)
            if planned and planned[0] in tg:
                tgt = planned[0]; cell = tg[tgt]
        danger = set()
        for m in mets:
            if m['y'] < -20 or m.get('state') == 2: continue
            vx = 0.5 * (m.get('move_speed_x') or 0)
            vy = 0.5 * (m.get('move_speed_y') or 0)
            for q in reg:
                for k in range(0, 50, 5):
                    cx, cy = COLX(q[0]), off - 16 - 20 * q[1]
                    mx, my = m['x'] + vx * k, m['y'] + vy * k
                    if abs(cx - mx) < 20 and abs(cy - my) < 22:
                        danger.add(q)
        own_danger = ship_cell in danger
        danger.discard(ship_cell)
        above = g.get((ship_cell[0], ship_cell[1] + 1))
        if sy > 175 and above is not None:
            danger = set()
        reg = region({**g, **{q: ('D', 0, 0) for q in danger}}, ship_cell, -10, 50)
        capy = 100
        if tgt is None:
            # go as high as the region allows, keeping y >= 40
            goal = max(reg, key=lambda q: (q[1], -abs(q[0] - ship_cell[0])))
            maxrow = int((off - 16 - capy) / 20)
            cands = [q for q in reg if q[1] <= maxrow]
            if cands:
                goal = max(cands, key=lambda q: (q[1], -abs(q[0] - ship_cell[0])))
        else:
            goal = cell
            # shoot from as high as possible in that column
            sight = [q for q in reg if q[0] == cell[0] and q[1] < tgt[1]
                     and all((cell[0], k) not in g for k in range(q[1] + 1, tgt[1]))]
            col = [q for q in sight if off - 16 - 20 * q[1] >= capy]
            if not col:
                col = sight
            if col:
                goal = max(col, key=lambda q: q[1])
        if goal not in reg:
            goal = ship_cell
            act = [m for m in mets if m['y'] > 0 and m.get('state') != 2]
            if act:
                m = min(act, key=lambda m: abs(m['x'] - sx) + abs(m['y'] - sy))
                mc = round((m['x'] - 129) / 20)
                below = [q for q in reg if q[0] == mc and off - 16 - 20 * q[1] > m['y'] + 30
                         and all((mc, k) not in g for k in range(q[1] + 1, q[1] + 1 + int((off - 16 - 20 * q[1] - m['y']) / 20)))]
                if below:
                    goal = max(below, key=lambda q: q[1])
        if own_danger:
            safe = [q for q in reg if q != ship_cell]
            if safe:
                goal = min(safe, key=lambda q: (abs(q[0] - ship_cell[0]) + abs(q[1] - ship_cell[1]), -q[1]))
        print(f't {t} plan {planned[:4]} danger {sorted(danger)} ship ({sx:.1f},{sy:.1f}) cell {ship_cell} off {off:.1f} busy {busy} val {val} tgt {tgt} goal {goal}',
              flush=True)
        # Path from ship cell to goal through the region.
        prev = {ship_cell: None}
        dq = collections.deque([ship_cell])
        while dq:
            q = dq.popleft()
            if q == goal: break
            for dx, dy in NB:
                n = (q[0] + dx, q[1] + dy)
                if n in reg and n not in prev:
                    prev[n] = q
                    dq.append(n)
        path = [goal]
        while prev.get(path[-1]) is not None:
            path.append(prev[path[-1]])
        path.reverse()
        way = path[1] if len(path) > 1 else path[0]
        # Key schedule for K steps, predicting ship motion.
        x, y = sx, sy
        o = off
        for s in range(t, t + K):
            wy = o - 16 - 20 * way[1]
            wx = COLX(way[0])
            h, v, want = toward(way[0], x, y, wx, wy)
            ev = {'step': s}
            dn = sorted(want - held)
            up = sorted(held - want)
            # fire
            fire = False
            if tgt is not None and not busy and abs(x - COLX(tgt[0])) < 3 and round((o - 16 - y) / 20) >= goal[1] - 0 \
                    and (s - last_fire > 40 or (g[tgt][0] == 'R' and s - last_fire > 5)) and abs(y - wy) < 6 and way == goal \
                    and o - 16 - 20 * tgt[1] > -4:
                fire = True
            for m in mets:
                if m.get('state') in (1, 6, 7) and abs(m['x'] - x) < 10 and m['y'] < y - 8 and m['y'] > y - 140:
                    # metroid above in the ship's column: nearer than the nearest grid object?
                    colx = round((x - 129) / 20)
                    above = [(b, e) for (a, b), e in g.items() if a == colx and e[0] in 'AR' and o - 16 - 20 * b < y - 8]
                    if above:
                        b, e = max(above, key=lambda q: q[0] if False else o - 16 - 20 * q[0])
                        first_y = o - 16 - 20 * b
                        safe = (e[0] != 'A' or e[2] != 1 or (tgt is not None and (colx, b) == tgt) or first_y < -8)
                    else:
                        first_y, safe = -100, True
                    if first_y < m['y'] and (safe or m['y'] > y - 70):
                        if s % 2 == 0: fire = True
            if fire:
                dn.append('z')
                last_fire = s
            if dn: ev['keys_down'] = dn
            upk = list(up)
            if 'z' in held: upk.append('z')
            if upk: ev['keys_up'] = upk
            held = want | ({'z'} if fire else set())
            held.discard('z') if not fire else None
            if 'keys_down' in ev or 'keys_up' in ev:
                events.append(ev)
            x = min(272, max(128, x + 1.2 * h))
            y = min(224, max(8, y + 1.2 * v))
            o += 0.3 if off is not None else 0
        # release z after the segment if held
        t += K
    result = dict(base, steps=events)
    if end is not None:
        result.update(end={'steps': end}, bound=end)
    json.dump(result, open(out, 'w'))
    print('written', out, 'at', t)


if __name__ == '__main__':
    main()
