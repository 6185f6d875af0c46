"""Medians of hyperfine runs taken in rounds: every run of each command
over the JSON exports given (hyperfine --export-json), and the ratio of
each pair asked for.

  round_medians.py [--label TEXT] [--ratio A B]... FILE.json...
"""
import argparse
import json
import statistics

parser = argparse.ArgumentParser()
parser.add_argument('--label', default='')
parser.add_argument('--ratio', nargs=2, action='append', default=[], metavar=('A', 'B'))
parser.add_argument('files', nargs='+')
args = parser.parse_args()

times = {}
for path in args.files:
    with open(path) as f:
        for result in json.load(f)['results']:
            times.setdefault(result['command'], []).extend(result['times'])
median = {name: statistics.median(t) * 1000 for name, t in times.items()}
spread = {name: statistics.stdev(t) * 1000 if len(t) > 1 else 0.0 for name, t in times.items()}
prefix = f'{args.label} ' if args.label else ''
for name in times:
    print(f'{prefix}{name:16} median {median[name]:8.1f} ± {spread[name]:5.1f} ms '
          f'over {len(times[name])} runs')
for a, b in args.ratio:
    print(f'{prefix}{a} / {b}: {median[a] / median[b]:.3f}')
