#!/usr/bin/env python3
"""Checks that two phrase lists with sums agree: kestrium-count's TSV and the pandas recipe's
(search_terms_pandas.py), in any order. Compares the columns both have (phrase, words, frequency,
rows and the summed columns, by header name); numbers as decimals, so "12.3" equals "12.30".

    compare_phrase_sums.py FIRST.tsv SECOND.tsv

Prints how many phrases agree and the first differences; exits 1 when any differ.
"""
import sys
from decimal import Decimal, InvalidOperation


def read(path):
    with open(path, encoding="utf-8") as f:
        header = f.readline().rstrip("\n").split("\t")
        rows = {}
        for line in f:
            cells = line.rstrip("\n").split("\t")
            rows[cells[0]] = dict(zip(header, cells))
    return header, rows


def same(a, b):
    try:
        return Decimal(a) == Decimal(b)
    except InvalidOperation:
        return a == b


def main():
    first_header, first = read(sys.argv[1])
    second_header, second = read(sys.argv[2])
    columns = [c for c in first_header[1:] if c in second_header]
    differences = []
    for phrase in sorted(first.keys() - second.keys()):
        differences.append("%s: only in %s" % (phrase, sys.argv[1]))
    for phrase in sorted(second.keys() - first.keys()):
        differences.append("%s: only in %s" % (phrase, sys.argv[2]))
    for phrase in sorted(first.keys() & second.keys()):
        for c in columns:
            if not same(first[phrase][c], second[phrase][c]):
                differences.append("%s: %s %s against %s" % (phrase, c, first[phrase][c], second[phrase][c]))
    print("%d phrases in both, columns compared: %s; %d differences" %
          (len(first.keys() & second.keys()), ", ".join(columns), len(differences)))
    for d in differences[:10]:
        print("  " + d)
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
