#!/usr/bin/env python3
"""Writes the sample firmware packages shipped for the demo.

The image is made-up data (not firmware for any real device): 97 blocks of
9 lines of 16 hexadecimal digits, as the tool expects of a package.
"""
import random

BLOCKS = 97
LINES_PER_BLOCK = 9


def package(device_code: int, version: str, seed: int) -> str:
    rng = random.Random(seed)
    lines = [
        "Kolva Prog Tool sample package (demo data, not real firmware)",
        f"Device={device_code}",
        f"Version={version}",
        "Made by assets/samples/make_samples.py",
        "[Hex]",
    ]
    for _ in range(BLOCKS * LINES_PER_BLOCK):
        lines.append("".join(f"{rng.randrange(256):02X}" for _ in range(8)))
    return "\r\n".join(lines) + "\r\n"


SAMPLES = [
    ("kolva20_v1.4.upd", 72, "1.4", 1),
    ("kolva20_v1.5.upd", 72, "1.5", 2),
    ("kolva40_v2.0.upd", 73, "2.0", 3),
    ("progcard_v1.1.upd", 70, "1.1", 4),
]

if __name__ == "__main__":
    for name, code, version, seed in SAMPLES:
        with open(name, "w", newline="") as f:
            f.write(package(code, version, seed))
