#!/usr/bin/env python3
"""Regenerates the layout goldens: exports every golden tree as an HTML page (through the
C++ test binaries), lays each page out in headless Chromium and records every element's
border box in <name>.boxes beside the page: the toolkit's trees in tests/kit/data/layout,
the launcher's whole window in tests/ui/data/layout. The random trees are laid out in one
page and recorded in random.boxes, each under its seed and the hash of its page.

Usage: tools/layout/regen.py [--test-binary BUILD/tests/test_kit]
                             [--window-test-binary BUILD/tests/test_ui] [--chromium chromium]

Installs Debian's chromium when it is missing. CI does not run this: it only compares the C++
layout with the committed boxes.
"""
import argparse
import base64
import html
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
DATA = ROOT / "tests" / "kit" / "data"
LAYOUT = DATA / "layout"
FONT = DATA / "wyvern-box.ttf"
WINDOW_LAYOUT = ROOT / "tests" / "ui" / "data" / "layout"


def find_test_binary():
    for build in sorted(ROOT.glob("build*")):
        candidate = build / "tests" / "test_kit"
        if candidate.exists():
            return candidate
    sys.exit("test_kit not found; pass --test-binary")


def ensure_chromium(chromium):
    if shutil.which(chromium):
        return
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(sudo + ["apt-get", "update", "-qq"], check=True, env=env)
    subprocess.run(sudo + ["apt-get", "install", "-y", "-qq", "--no-install-recommends", "chromium"], check=True, env=env)


def export(binary, folder, gtest_filter):
    env = dict(os.environ, WYVERN_LAYOUT_EXPORT=str(folder), QT_QPA_PLATFORM="offscreen")
    subprocess.run([str(binary), "--gtest_filter=" + gtest_filter], env=env, check=True, stdout=subprocess.DEVNULL)


def fresh_pages(binary, folder, gtest_filter):
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.glob("*.html"):
        old.unlink()
    export(binary, folder, gtest_filter)
    return sorted(folder.glob("*.html"))


def export_pages(binary, scratch):
    pages = fresh_pages(binary, LAYOUT, "Trees/LayoutGolden.*")
    # The random page is large and made from the seeds: it is not kept.
    export(binary, scratch, "Seeds/RandomLayout.*")
    return pages


def export_window_pages(binary):
    return fresh_pages(binary, WINDOW_LAYOUT, "Window/WindowLayoutGolden.*")


def browser_boxes(chromium, page, font_url, profile):
    with tempfile.NamedTemporaryFile("w", suffix=".html", delete=False, encoding="utf-8") as tmp:
        tmp.write(page.read_text(encoding="utf-8").replace("WYVERN_FONT_URL", font_url))
        path = tmp.name
    try:
        out = subprocess.run(
            [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--user-data-dir=" + profile, "--virtual-time-budget=20000", "--dump-dom", "file://" + path],
            check=True, capture_output=True, text=True, timeout=600).stdout
    finally:
        os.unlink(path)
    match = re.search(r'<pre id="boxes">(.*?)</pre>', out, re.S)
    if not match or not match.group(1).strip():
        sys.exit("no boxes in %s" % page.name)
    text = html.unescape(match.group(1)).strip()
    if not text.startswith("font true"):
        sys.exit("the test font did not load for %s" % page.name)
    return text + "\n"


def random_boxes(chromium, scratch, font_url, profile):
    scratch = pathlib.Path(scratch)
    index = (scratch / "random.index").read_text(encoding="utf-8").split("\n")
    raw = browser_boxes(chromium, scratch / "random.html", font_url, profile)
    out = ["# seed, hash of the page; then x y w h of each element, sR: scroll range R"]
    tree = -1
    for line in raw.split("\n")[1:]:
        if line.startswith("= "):
            tree = int(line[2:])
            out.append("= " + index[tree])
        elif line:
            out.append(line)
    if tree + 1 != len([i for i in index if i]):
        sys.exit("the random page has %d trees, the index %d" % (tree + 1, len(index)))
    (LAYOUT / "random.boxes").write_text("\n".join(out) + "\n", encoding="utf-8")
    print("random: %d trees" % (tree + 1))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--test-binary", type=pathlib.Path)
    parser.add_argument("--window-test-binary", type=pathlib.Path)
    parser.add_argument("--chromium", default="chromium")
    args = parser.parse_args()
    ensure_chromium(args.chromium)
    binary = args.test_binary or find_test_binary()
    window_binary = args.window_test_binary or binary.parent / "test_ui"
    if not window_binary.exists():
        sys.exit("%s not found; pass --window-test-binary" % window_binary)
    font_url = "data:font/ttf;base64," + base64.b64encode(FONT.read_bytes()).decode()
    with tempfile.TemporaryDirectory() as scratch, tempfile.TemporaryDirectory() as profile:
        pages = export_pages(binary, scratch) + export_window_pages(window_binary)
        for page in pages:
            boxes = browser_boxes(args.chromium, page, font_url, profile)
            page.with_suffix(".boxes").write_text(boxes, encoding="utf-8")
            print("%s: %d boxes" % (page.stem, boxes.count("\n") - 1))
        random_boxes(args.chromium, scratch, font_url, profile)


if __name__ == "__main__":
    main()
