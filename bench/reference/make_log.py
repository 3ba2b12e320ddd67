#!/usr/bin/env python3
"""Writes a beacon log of N lines (default 100,000) to standard output, for
timing the command-line decoder against the Python yardstick.

The telemetry changes slowly, as a satellite's does from one beacon to the
next: every field takes a small random step from its previous value. One
line in ten is noise, as in an operator's copy.
"""
import random
import sys


def main():
    lines = int(sys.argv[1]) if len(sys.argv) > 1 else 100000
    rng = random.Random(20140305)
    s1 = [0x80, 0xFF, 0x00, 0x7F]
    s2 = [0x6A, 0x5C, 0x41, 0xB2]
    h_hex = [0x8F3A, 0x8E21, 0x0312, 0x0344]
    h_dec = [453, 1002, 215, 216, 217, 218, 219]

    def walk(values, low, high, step):
        for i, v in enumerate(values):
            values[i] = min(high, max(low, v + rng.randint(-step, step)))

    out = []
    for i in range(lines):
        kind = i % 10
        if kind in (0, 3, 6):
            walk(s1, 0, 255, 1)
            out.append("s1 %02x %02x %02x %02x" % tuple(s1))
        elif kind in (1, 4, 7):
            walk(s2, 0, 255, 1)
            out.append("S2 %02X %02X %02X %02X" % tuple(s2))
        elif kind in (2, 5, 8):
            walk(h_hex, 0, 0xFFFF, 3)
            pressure = h_dec[1]
            walk(h_dec, 0, 999, 1)
            h_dec[1] = min(9999, max(0, pressure + rng.randint(-1, 1)))
            out.append("%04X:%04X:%04X:%04X:H:%03d:P:%04d:T:%03d%03d%03d%03d%03d:%d" % (
                *h_hex, h_dec[0], h_dec[1], *h_dec[2:], rng.randint(0, 1)))
        else:
            out.append("qrm, lost a line")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
