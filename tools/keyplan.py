#!/usr/bin/env python3
"""Finds a key script that takes the ship through a stage's formation and its boss by
playing it closed-loop over the scenario harness (quasivex_test):

    tools/keyplan.py BASE.json FROM LIMIT OUT.json [PREFIX.json]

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
win). PREFIX.json resumes from an earlier result's keys before FROM.
"""
import collections, json, math, os, subprocess, sys, tempfile

HARNESS = os.environ.get('QUASIVEX_TEST', 'build/game/quasivex_test')
K = 20
COLX = lambda c: 129 + 20 * c


def run(base, events, end, every):
    s = dict(base)
    s['steps'] = events
    s['end'] = {'steps': end}
    s['bound'] = end
    s['probe'] = {'every': every, 'variables': ['alien_type', 'alien_state', 'index_x', 'index_y', 'o_state',
                                                 'state', 'speed', 'direction', 'hspeed', 'vspeed', 'move_speed_x', 'move_speed_y', 'ship_shield', 'is_boss_battle', 'life'],
                  'globals': ['stage_id']}
    with tempfile.TemporaryDirectory() as d:
        p = os.path.join(d, 's.json')
        json.dump(s, open(p, 'w'))
        r = subprocess.run([HARNESS, '-scenario', p, '-savedir', os.path.join(d, 'run')], capture_output=True,
                           text=True, env=dict(os.environ, SDL_VIDEODRIVER='offscreen', ALSOFT_DRIVERS='null'))
    out = [json.loads(l.split('[ harness ] probe ', 1)[1]) for l in (r.stdout + r.stderr).splitlines()
           if '[ harness ] probe ' in l]
    return out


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


def beam(g, start, width=30, depth=16):
    reg = region(g, start, -10, 50)
    top0 = max(b for a, b in reg)
    states = [((top0, 0), g, [])]
    best = states[0]
    for d in range(depth):
        nxt = []
        seen = set()
        for (v, gg, seq) in states:
            reg = region(gg, start, -10, 50)
            for t, cell in targets(gg, reg, 10 ** 6).items():
                if gg[t][0] == 'R':
                    g2 = dict(gg); del g2[t]; cost = 4
                else:
                    g2 = chain(gg, *t); cost = 1
                reg2 = region(g2, start, -10, 50)
                top = max(b for a, b in reg2)
                key = frozenset(reg2)
                if key in seen: continue
                seen.add(key)
                nv = (top, v[1] - cost)
                nxt.append((nv, g2, seq + [t]))
        if not nxt: break
        nxt.sort(key=lambda s: s[0], reverse=True)
        states = nxt[:width]
        if states[0][0] > best[0]:
            best = states[0]
        if best[0][0] >= 50: break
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
    while t < limit:
        pr = run(base, events, t, t)
        p = pr[-1]
        if p['room'] != 'rm_game':
            print('room', p['room'], 'at', t)
            if p['room'] == 'rm_mission':
                break
        g, off, mets, player, boss = parse(p)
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
            h = v = 0
            if way[0] != round((x - 129) / 20):
                if abs(y - wy) > 2:
                    v = 1 if wy > y else -1
                else:
                    h = 1 if wx > x else -1
                    if y < wy - 0.9: v = 1
            else:
                if abs(x - wx) > 1.5:
                    h = 1 if wx > x else -1
                if abs(y - wy) > 1.5:
                    v = 1 if wy > y else -1
                elif way == goal and way != path[0] and len(path) > 1:
                    pass
            want = set()
            if h < 0: want.add('left')
            if h > 0: want.add('right')
            if v < 0: want.add('up')
            if v > 0: want.add('down')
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
