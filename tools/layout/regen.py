#!/usr/bin/env python3
"""Regenerates the layout goldens: exports every golden tree as an HTML page (through the
C++ test binary), lays each page out in headless Chromium and records every element's
border box in tests/ui/kit/data/layout/<name>.boxes.

Usage: tools/layout/regen.py [--test-binary BUILD/tests/test_ui_kit] [--chromium chromium]

Needs Debian's chromium (apt-get install chromium). CI does not run this: it only compares
the C++ layout with the committed boxes.
"""
import argparse
import base64
import html
import os
import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
DATA = ROOT / "tests" / "ui" / "kit" / "data"
LAYOUT = DATA / "layout"
FONT = DATA / "wyvern-box.ttf"


def find_test_binary():
    for build in sorted(ROOT.glob("build*")):
        candidate = build / "tests" / "test_ui_kit"
        if candidate.exists():
            return candidate
    sys.exit("test_ui_kit not found; pass --test-binary")


def export_pages(binary):
    LAYOUT.mkdir(parents=True, exist_ok=True)
    for old in LAYOUT.glob("*.html"):
        old.unlink()
    env = dict(os.environ, WYVERN_LAYOUT_EXPORT=str(LAYOUT), QT_QPA_PLATFORM="offscreen")
    subprocess.run([str(binary), "--gtest_filter=Trees/LayoutGolden.*"], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    return sorted(LAYOUT.glob("*.html"))


def browser_boxes(chromium, page, font_url, profile):
    with tempfile.NamedTemporaryFile("w", suffix=".html", delete=False, encoding="utf-8") as tmp:
        tmp.write(page.read_text(encoding="utf-8").replace("WYVERN_FONT_URL", font_url))
        path = tmp.name
    try:
        out = subprocess.run(
            [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--no-first-run", "--user-data-dir=" + profile,
             "--virtual-time-budget=5000", "--dump-dom", "file://" + path],
            check=True, capture_output=True, text=True, timeout=120).stdout
    finally:
        os.unlink(path)
    match = re.search(r'<pre id="boxes">(.*?)</pre>', out, re.S)
    if not match or not match.group(1).strip():
        sys.exit("no boxes in %s" % page.name)
    text = html.unescape(match.group(1)).strip()
    if not text.startswith("font true"):
        sys.exit("the test font did not load for %s" % page.name)
    return text + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--test-binary", type=pathlib.Path)
    parser.add_argument("--chromium", default="chromium")
    args = parser.parse_args()
    binary = args.test_binary or find_test_binary()
    font_url = "data:font/ttf;base64," + base64.b64encode(FONT.read_bytes()).decode()
    pages = export_pages(binary)
    with tempfile.TemporaryDirectory() as profile:
        for page in pages:
            boxes = browser_boxes(args.chromium, page, font_url, profile)
            page.with_suffix(".boxes").write_text(boxes, encoding="utf-8")
            print("%s: %d boxes" % (page.stem, boxes.count("\n") - 1))


if __name__ == "__main__":
    main()
