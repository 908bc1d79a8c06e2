#!/usr/bin/env python3
"""What a user would write: openpyxl in read-only mode and collections.Counter, lengths 2 and 3."""
import collections
import sys

import openpyxl


def main():
    counts = collections.Counter()
    for path in sys.argv[1:]:
        book = openpyxl.load_workbook(path, read_only=True, data_only=True)
        for sheet in book.worksheets:
            for row in sheet.iter_rows(values_only=True):
                words = " ".join("" if v is None else str(v) for v in row).lower().split()
                for n in (2, 3):
                    for k in range(len(words) - n + 1):
                        counts[" ".join(words[k:k + n])] += 1
    rows = sorted(((c, p) for p, c in counts.items() if c >= 2), key=lambda t: (-t[0], t[1]))
    out = sys.stdout
    for c, p in rows:
        out.write("%s\t%d\t%d\n" % (p, p.count(" ") + 1, c))


if __name__ == "__main__":
    main()
