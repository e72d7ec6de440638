#!/usr/bin/env python3
"""Zips a staged extension folder as `gnome-extensions pack` lays it out (every file at the
top of the zip, schemas/ with its entry), byte-reproducible: names in sorted order, fixed
modes, every date SOURCE_DATE_EPOCH (1980-01-01 when unset).

Usage: pack_extension.py ZIP FOLDER [LEFT_OUT...]   (paths inside FOLDER the zip leaves out)
"""
import os
import sys
import time
import zipfile


def main(zip_path, folder, left_out):
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "0"))
    # A zip date is a calendar date from 1980 on, in even seconds.
    stamp = time.gmtime(max(epoch, 315532800))[:6]
    entries = []
    for parent, folders, files in os.walk(folder):
        relative = os.path.relpath(parent, folder)
        for name in folders:
            entries.append((os.path.normpath(os.path.join(relative, name)) + "/", None))
        for name in files:
            entries.append((os.path.normpath(os.path.join(relative, name)), os.path.join(parent, name)))
    with zipfile.ZipFile(zip_path + ".part", "w") as archive:
        for name, source in sorted(e for e in entries if e[0] not in left_out):
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 3  # Unix, so the modes below count
            if source is None:
                info.external_attr = (0o40755 << 16) | 0x10
                archive.writestr(info, b"")
            else:
                info.external_attr = 0o100644 << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(source, "rb") as data:
                    archive.writestr(info, data.read(), compresslevel=9)
    os.replace(zip_path + ".part", zip_path)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2], set(sys.argv[3:]))
