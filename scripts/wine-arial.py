#!/usr/bin/python3
# Writes Arial for a Wine prefix: Liberation Sans (Arial's metric twin) under
# Arial's family name, in the four styles, as FOLDER/arial*.ttf. Wine's
# replacement table reaches GDI only; Qt 6.8 looks fonts up through
# DirectWrite, which finds a family only by the name inside its file. For
# the tests' prefix, never shipped.
import sys

from fontTools.ttLib import TTFont

SOURCE = "/usr/share/fonts/truetype/liberation2/LiberationSans-%s.ttf"
STYLES = [
    ("Regular", "arial.ttf", "Arial"),
    ("Bold", "arialbd.ttf", "Arial Bold"),
    ("Italic", "ariali.ttf", "Arial Italic"),
    ("BoldItalic", "arialbi.ttf", "Arial Bold Italic"),
]

folder = sys.argv[1]
for style, file_name, full_name in STYLES:
    font = TTFont(SOURCE % style)
    for record in font["name"].names:
        if record.nameID in (1, 16):  # family, typographic family
            record.string = "Arial"
        elif record.nameID == 4:  # full name
            record.string = full_name
        elif record.nameID == 6:  # PostScript name
            record.string = full_name.replace(" ", "-")
    font.save(f"{folder}/{file_name}")
    print(f"{full_name} (TrueType)={file_name}")
