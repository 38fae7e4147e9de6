#!/usr/bin/env python3
"""Writes the dimmed "-disabled" twin of every icon in resources/img.

Each colour of an icon becomes a grey of its own lightness, pressed into a narrow, darker band,
so a disabled button keeps its shape but no longer draws the eye on the dark theme.
Run it again after editing an icon: python3 scripts/dim-icons.py
"""
import pathlib
import re

img = pathlib.Path(__file__).resolve().parent.parent / "resources" / "img"
skip = {"app-icon.svg"}


def dim(match):
    r, g, b = (int(match.group(1)[i:i + 2], 16) for i in (0, 2, 4))
    lightness = 0.299 * r + 0.587 * g + 0.114 * b
    grey = round(56 + 0.38 * lightness)
    return "#%02X%02X%02X" % (grey, grey, grey)


for icon in sorted(img.glob("*.svg")):
    if icon.name in skip or icon.stem.endswith("-disabled"):
        continue
    text = re.sub(r"#([0-9A-Fa-f]{6})\b", dim, icon.read_text())
    text = re.sub(r"<!-- (.*?)\.? -->", r"<!-- \1, dimmed for the disabled state. -->", text, count=1)
    (img / (icon.stem + "-disabled.svg")).write_text(text)
