#!/usr/bin/env python3
"""The stretches missing from each tone in the recordings bench/gaps.sh made.

A recording holds six sine tones, each played at full level for 4 s, with
silence between them. Within a tone (from its first loud sample to its last)
every 5 ms window of near silence is a stretch the listener lost. Prints, per
player and run, the number of such stretches and the milliseconds missing, and
one summary line per player:
    summary PLAYER runs=N stretches=a,b,c missing_ms=x,y,z
"""
import array
import math
import pathlib
import sys

RATE = 44100
WINDOW = RATE * 5 // 1000
LOUD = 1000
QUIET_RMS = 2000  # a sine at full level has an RMS near 23000


def tones(samples):
    """(first, last) loud sample of each tone: tones are apart by at least 0.4 s of silence."""
    spans, start, last = [], None, None
    for i in range(0, len(samples), 64):
        if abs(samples[i]) >= LOUD or (i + 32 < len(samples) and abs(samples[i + 32]) >= LOUD):
            if start is None:
                start = i
            last = i
        elif start is not None and i - last > RATE * 4 // 10:
            spans.append((start, last))
            start = None
    if start is not None:
        spans.append((start, last))
    return spans


def missing(samples, first, last):
    gaps = 0
    stretches = 0
    in_gap = False
    for start in range(first, last - WINDOW, WINDOW):
        window = samples[start:start + WINDOW]
        rms = math.sqrt(sum(s * s for s in window) / WINDOW)
        quiet = rms < QUIET_RMS
        if quiet:
            gaps += 1
            if not in_gap:
                stretches += 1
        in_gap = quiet
    return stretches, gaps * 5


def main():
    raw = pathlib.Path(sys.argv[1])
    results = {}
    for path in sorted(raw.glob("*-*.raw")):
        player, run = path.stem.rsplit("-", 1)
        samples = array.array("h")
        samples.frombytes(path.read_bytes())
        spans = tones(samples)
        stretches = missing_ms = 0
        for first, last in spans:
            s, m = missing(samples, first, last)
            stretches += s
            missing_ms += m
        print(f"{player} run {run}: {len(spans)} tones, {stretches} stretches missing, {missing_ms} ms")
        results.setdefault(player, []).append((stretches, missing_ms, len(spans)))
    for player, rows in results.items():
        print(f"summary {player} runs={len(rows)} tones={','.join(str(r[2]) for r in rows)} "
              f"stretches={','.join(str(r[0]) for r in rows)} missing_ms={','.join(str(r[1]) for r in rows)}")


if __name__ == "__main__":
    main()
