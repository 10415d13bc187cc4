"""Cuts an icon font down to the glyphs the board draws, as plain TrueType.

Loading the whole WOFF2 font meant Brotli-decompressing ~150 KB at every start; the cut
font holds a couple of glyphs and loads in no time.
Usage: subset_icon_font.py SOURCE TARGET HEXCODE...
"""
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

source, target, *codes = sys.argv[1:]
wanted = [int(code, 16) for code in codes]
font = TTFont(source)
missing = [code for code in wanted if code not in font.getBestCmap()]
if missing:
    sys.exit(f"{source} has no glyph for " + ", ".join(f"U+{code:04X}" for code in missing))

options = subset.Options()
options.layout_features = []
subsetter = subset.Subsetter(options)
subsetter.populate(unicodes=wanted)
subsetter.subset(font)
font.flavor = None
font.save(target)
