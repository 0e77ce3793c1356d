#!/usr/bin/env python3
"""Writes the ".sync.db" files of older schema versions the upgrade tests
open: v1.sync.db, v2.sync.db and v3.sync.db, each with two rows in `files`
as a folder of that release would have left them (names kept as NOCASE, the
collation of a case-insensitive folder).

    make_fixtures.py [output folder]   (default: this script's folder)
"""
import os
import sqlite3
import sys

ROWS = [("/home/u/Sync/a.txt", 1600000000, 10), ("/home/u/Sync/sub/b.txt", 1600000001, 20)]

FILES_OLD = ("CREATE TABLE files (filename text not null PRIMARY KEY COLLATE NOCASE, "
             "lastmodified integer not null, filesize integer not null); "
             "CREATE UNIQUE INDEX files_filename on files (filename COLLATE NOCASE);")
IN_PROGRESS = ("CREATE TABLE filesinprogress (filename text not null PRIMARY KEY COLLATE NOCASE); "
               "CREATE UNIQUE INDEX filesinprogress_filename on filesinprogress (filename COLLATE NOCASE);")
META = "CREATE TABLE meta (name text not null PRIMARY KEY, value text not null);"
EXCLUDED = ("CREATE TABLE filesexcluded (filename text not null PRIMARY KEY COLLATE NOCASE, "
            "jobid integer not null); "
            "CREATE UNIQUE INDEX filesexcluded_filename on filesexcluded (filename COLLATE NOCASE); "
            "CREATE INDEX filesexcluded_jobid on filesexcluded (jobid);")

SCHEMAS = {
    1: [FILES_OLD],
    2: [FILES_OLD, IN_PROGRESS, META],
    3: [FILES_OLD, IN_PROGRESS, META, EXCLUDED],
}


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for version, parts in SCHEMAS.items():
        path = os.path.join(folder, "v%d.sync.db" % version)
        if os.path.exists(path):
            os.remove(path)
        db = sqlite3.connect(path)
        db.execute("PRAGMA page_size = 1024")
        for part in parts:
            db.executescript(part)
        db.executemany("insert into files (filename, lastmodified, filesize) values (?, ?, ?)", ROWS)
        if version >= 3:
            db.execute("insert into filesexcluded (filename, jobid) values ('/home/u/Sync/x', 4)")
        db.execute("PRAGMA user_version = %d" % version)
        db.commit()
        db.execute("VACUUM")
        db.close()


if __name__ == "__main__":
    main()
