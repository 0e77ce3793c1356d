#!/usr/bin/env python3
"""Checks that a program loads no GUI toolkit: neither GTK, GDK nor X11, nor
a wxWidgets GUI library (libwx_gtk*). The monitor's model library and its
tests must run without a display.

Usage: check_no_gui_link.py PROGRAM
"""
import re
import subprocess
import sys

GUI = re.compile(r"lib(gtk|gdk|X11|wx_gtk)[^ ]*\.so")


def main(argv):
    if len(argv) != 1:
        raise SystemExit(__doc__)
    listing = subprocess.run(["ldd", argv[0]], capture_output=True, text=True, check=True).stdout
    found = sorted({m.group(0) for m in GUI.finditer(listing)})
    if found:
        print("%s loads GUI libraries: %s" % (argv[0], ", ".join(found)))
        return 1
    print("%s loads no GUI library (%d libraries)" % (argv[0], listing.count("=>")))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
