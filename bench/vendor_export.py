#!/usr/bin/env python3
"""A peer of a dumpwell export: the vendor's Python driver (`oracledb`, thin
mode) fetches a query's rows and writes them to a CSV file with the csv
module through a buffered file, the way a small hand-written export tool
would, tuned: `arraysize` and `prefetchrows` set to the rows per round trip.

NUMBER columns are fetched as strings (an output type handler that defines
them as VARCHAR): exact, and the fastest exact setting, since the driver's
NUMBER text is then handed over as it is instead of being turned into a
Decimal (`defaults.fetch_decimals`) that the csv module turns back into text
(VALUE_MODE=decimal measures that setting, VALUE_MODE=float the inexact
default). RAW values are written as upper-case hex; dates, timestamps and
intervals as the csv module writes Python's values (str()).

Lines end in CR LF: with that terminator the csv module quotes a field
holding a comma, a double quote, CR or LF and doubles its quotes (with a
bare LF terminator it would leave a lone CR unquoted).

Usage: bench/vendor_export.py PORT SQL OUT.csv [rowsPerFetch]
Prints one line of JSON in the form of bench/vendor_export.js:
{"rows":N,"seconds":S,"maxRssKb":K,"cpuSeconds":C}, where the time runs from
before the connection to the flushed, closed file, and C is the process's
user plus system CPU time (the interpreter's start and the driver's import
included).
"""
import csv
import os
import resource
import sys
import time

import oracledb


def main():
    port, sql, out_file = sys.argv[1:4]
    rows_per_fetch = int(sys.argv[4]) if len(sys.argv) > 4 and sys.argv[4] != "default" else 1000
    value_mode = os.environ.get("VALUE_MODE", "string")
    if value_mode == "decimal":
        oracledb.defaults.fetch_decimals = True

    def output_type_handler(cursor, metadata):
        if metadata.type_code is oracledb.DB_TYPE_NUMBER and value_mode == "string":
            return cursor.var(oracledb.DB_TYPE_VARCHAR, arraysize=cursor.arraysize)
        if metadata.type_code is oracledb.DB_TYPE_RAW:
            return cursor.var(oracledb.DB_TYPE_RAW, arraysize=cursor.arraysize,
                              outconverter=lambda value: value.hex().upper())
        return None

    start = time.perf_counter()
    rows = 0
    with oracledb.connect(user="bench", password="bench", dsn=f"127.0.0.1:{port}/bench") as conn:
        conn.outputtypehandler = output_type_handler
        with open(out_file, "w", newline="", encoding="utf-8", buffering=1 << 16) as out:
            writer = csv.writer(out, lineterminator="\r\n")
            cursor = conn.cursor()
            cursor.arraysize = rows_per_fetch
            cursor.prefetchrows = rows_per_fetch
            cursor.execute(sql)
            writer.writerow([column[0] for column in cursor.description])
            while True:
                batch = cursor.fetchmany()
                if not batch:
                    break
                writer.writerows(batch)
                rows += len(batch)
            cursor.close()
    seconds = time.perf_counter() - start
    usage = resource.getrusage(resource.RUSAGE_SELF)
    # Fixed-point figures: the shell reads them with bc, which knows no exponents.
    print('{"rows":%d,"seconds":%.6f,"maxRssKb":%d,"cpuSeconds":%.6f}'
          % (rows, seconds, usage.ru_maxrss, usage.ru_utime + usage.ru_stime))


if __name__ == "__main__":
    main()
