#!/usr/bin/env python3
"""A straightforward decoder in Python, the yardstick for quendal-decode's speed.

It does what `quendal-decode FILE > out.csv` does (long format): clean each
line, recognise S1, S2 and H lines, read their fields, convert them and write
one CSV row per channel value. It is written the plain way, as a user would
write it, and is only used to time the real decoder against it.
"""
import sys


def hex_value(text, bits16):
    digits = ""
    for c in text:
        if c in "0123456789ABCDEF":
            digits += c
        else:
            break
    if not digits:
        return 0
    value = int(digits, 16)
    if value <= 0xFFFF and bits16 and value >= 0x8000:
        value -= 0x10000
    return value


def decimal_value(text):
    digits = ""
    for c in text:
        if c.isdigit():
            digits += c
        else:
            break
    return float(digits) if digits else 0.0


def scale(r):
    return (r / 255) * 5000


CHANNELS = [
    ("S1", "RSSI", "V", 3, 2, True, lambda r: float(int(r) * 5) / 255),
    ("S1", "Panel -Y Temp", "C", 5, 2, True, lambda r: ((0.000004 * (scale(r) * scale(r))) - (0.0447 * scale(r))) + 111.82),
    ("S1", "Panel -Z Temp", "C", 7, 2, True, lambda r: ((0.000004 * (scale(r) * scale(r))) - (0.0456 * scale(r))) + 112.41),
    ("S1", "Panel +Y Temp", "C", 9, 2, True, lambda r: ((0.000004 * (scale(r) * scale(r))) - (0.0444 * scale(r))) + 112.24),
    ("S2", "Panel +Z Temp", "C", 3, 2, True, lambda r: ((0.000005 * (scale(r) * scale(r))) - (0.0482 * scale(r))) + 112.61),
    ("S2", "Upper Panel Temp", "C", 5, 2, True, lambda r: ((0.000004 * (scale(r) * scale(r))) - (0.0453 * scale(r))) + 112.83),
    ("S2", "MM Temp", "C", 7, 2, True, lambda r: (r / 255) * 500),
    ("S2", "MM Pressure", "hPa", 9, 2, True, lambda r: 1013.25 - ((179.4594595 - (scale(r) / 11.1)) / 0.16)),
    ("H", "Batt 0 Volt", "V", 1, 4, True, lambda r: ((-0.015081062) * r) + 11.03494835),
    ("H", "Batt 1 Volt", "V", 6, 4, True, lambda r: ((-0.014715782) * r) + 10.96275368),
    ("H", "Panel +Y Curr", "mA", 11, 4, True, lambda r: ((-0.5259) * r) + 529.62),
    ("H", "Panel -Y Curr", "mA", 16, 4, True, lambda r: ((-0.50716) * r) + 519.534),
    ("H", "MM Hudimity", "%", 23, 3, False, lambda d: d / 10),
    ("H", "MM Pressure", "hPa", 29, 4, False, lambda v: 1013.25 - ((179.4594595 - (v / 11.1)) / 0.16)),
    ("H", "MM Temp", "C", 36, 3, False, lambda d: d / 10),
    ("H", "MM Temp 1", "C", 39, 3, False, lambda d: d / 10),
    ("H", "MM Temp 2", "C", 42, 3, False, lambda d: d / 10),
    ("H", "MM Temp 3", "C", 45, 3, False, lambda d: d / 10),
    ("H", "MM Temp 4", "C", 48, 3, False, lambda d: d / 10),
    ("H", "MM Heater", "", 52, 1, False, lambda d: d),
]


def kind_of(line):
    if len(line) == 10 and line.startswith("S1"):
        return "S1"
    if len(line) == 10 and line.startswith("S2"):
        return "S2"
    if len(line) >= 50 and line[4] == ":" and line[9] == ":" and line[14] == ":" and line[19:22] == ":H:":
        return "H"
    return None


def main():
    out = sys.stdout
    out.write("kind,frame,channel,caption,unit,value\r\n")
    counts = {"S1": 0, "S2": 0, "H": 0}
    for path in sys.argv[1:]:
        with open(path, encoding="utf-8", errors="replace") as log:
            for raw in log:
                line = raw.rstrip("\n").rstrip("\r").upper().replace(" ", "")
                kind = kind_of(line)
                if kind is None:
                    continue
                counts[kind] += 1
                for index, (channel_kind, caption, unit, position, width, hex_field, convert) in enumerate(CHANNELS):
                    if channel_kind != kind:
                        continue
                    field = line[position - 1:position - 1 + width]
                    raw_value = hex_value(field, True) if hex_field else decimal_value(field)
                    value = convert(raw_value)
                    out.write(f"{kind},{counts[kind]},{index},{caption},{unit},{value!r}\r\n")


if __name__ == "__main__":
    main()
