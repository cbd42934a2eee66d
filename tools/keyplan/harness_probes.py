"""One run of a scenario on the scenario harness (quasivex_test, or $QUASIVEX_TEST),
in a save folder of its own, and the probes it printed: the search tools of this
folder replay a run through it at every decision."""
import json, os, subprocess, tempfile

HARNESS = os.environ.get('QUASIVEX_TEST', 'build/game/quasivex_test')


def probes(scenario):
    """Plays the scenario (a dict) and returns its probes in order, each a dict."""
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, 's.json')
        with open(path, 'w') as f:
            json.dump(scenario, f)
        r = subprocess.run([HARNESS, '-scenario', path, '-savedir', os.path.join(d, 'run')], capture_output=True,
                           text=True, env=dict(os.environ, SDL_VIDEODRIVER='offscreen', ALSOFT_DRIVERS='null'))
    return [json.loads(l.split('[ harness ] probe ', 1)[1]) for l in (r.stdout + r.stderr).splitlines()
            if '[ harness ] probe ' in l]
