#!/usr/bin/python3
"""Cuts the stand-in face down to the characters the page can show and
writes it as WOFF2.

The face's licence (SIL OFL 1.1) reserves its name for the unchanged font,
and a subset is a changed one, so the subset carries a name of its own.

    make_font.py FONT.ttf PAGE_TEXT.txt FAMILY OUTPUT.woff2
"""
import sys

from fontTools import subset
from fontTools.ttLib import TTFont


def main():
    source, text_file, family, output = sys.argv[1:5]
    text = open(text_file, encoding="utf-8").read()
    options = subset.Options()
    options.flavor = "woff2"
    options.layout_features = ["kern"]
    options.hinting = False  # the page is drawn by the browser's own rasteriser
    options.name_IDs = [0, 1, 2, 3, 4, 5, 6, 13, 14]
    options.drop_tables += ["DSIG"]
    # The source face's own date, not the build's: the same input makes the same
    # file, so a rebuild leaves the site's hash (its cache's name) as it was.
    font = TTFont(source, recalcTimestamp=False)
    subsetter = subset.Subsetter(options)
    subsetter.populate(text=text)
    subsetter.subset(font)

    style = font["name"].getDebugName(2) or "Regular"
    names = {1: family, 3: f"{family} {style}", 4: f"{family} {style}",
             6: f"{family.replace(' ', '')}-{style.replace(' ', '')}", 16: family, 17: style}
    table = font["name"]
    for record in list(table.names):
        if record.nameID in names:
            table.setName(names[record.nameID], record.nameID, record.platformID, record.platEncID, record.langID)
    font.flavor = "woff2"
    font.save(output)


if __name__ == "__main__":
    main()
