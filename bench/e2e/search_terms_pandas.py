#!/usr/bin/python3
"""What an analyst would run on a search-terms report: pandas reads the export (csv, or xlsx through
openpyxl), the total row goes, every search term is split into its lower-cased phrases of 1, 2 and
3 words, and each row adds its Clicks, Cost, Conversions and Conv. value once to every distinct
phrase it holds. Writes phrase, words, frequency, rows and the sums as TSV, largest Cost first,
phrases met at least twice (as kestrium-count lists them by default).

    search_terms_pandas.py REPORT [--form loop|explode] [--lengths 1,2,3] [--min-frequency 2]

The sums are pandas floats, as the usual recipe has them, printed with two decimals; every amount
in the report has two decimals and the sums stay far below 2^53 hundredths, so the printed sums
come out exact here, though the sums themselves are not.

Two forms, both what a competent analyst writes: a loop accumulating into dicts (the default, the
faster: 200,000 generated rows from csv in 9.7 and 12.0 s against 14.1 and 15.1 s, half the
memory) and the pandas-only form that explodes the phrases and groups by them. Ties in Cost may
come out in another order from one form to the other: the float sums differ in their last bits.
"""
import argparse
import collections
import sys

import pandas as pd

METRICS = ["Clicks", "Cost", "Conversions", "Conv. value"]
TERM = "Search term"


def read_report(path):
    # Two lines above the header: the report's title and its date range.
    if path.lower().endswith((".xlsx", ".xlsm")):
        df = pd.read_excel(path, engine="openpyxl", skiprows=2, dtype={TERM: str})
    else:
        df = pd.read_csv(path, skiprows=2, dtype={TERM: str})
    return df[~df[TERM].str.startswith("Total:", na=True)]


def phrases_of(words, lengths):
    return [" ".join(words[k:k + n]) for n in lengths for k in range(len(words) - n + 1)]


def count_loop(df, lengths):
    frequency = collections.Counter()
    rows = collections.Counter()
    sums = {}
    columns = [df[TERM].str.lower().tolist()] + [df[m].tolist() for m in METRICS]
    for term, clicks, cost, conversions, value in zip(*columns):
        phrases = phrases_of(term.split(), lengths)
        frequency.update(phrases)
        distinct = set(phrases)
        rows.update(distinct)
        for phrase in distinct:
            s = sums.get(phrase)
            if s is None:
                sums[phrase] = [clicks, cost, conversions, value]
            else:
                s[0] += clicks
                s[1] += cost
                s[2] += conversions
                s[3] += value
    out = pd.DataFrame.from_dict(sums, orient="index", columns=METRICS)
    out.insert(0, "rows", pd.Series(rows))
    out.insert(0, "frequency", pd.Series(frequency))
    return out.rename_axis("phrase").reset_index()


def count_explode(df, lengths):
    data = df[METRICS].copy()
    data["phrase"] = df[TERM].str.lower().str.split().map(lambda words: phrases_of(words, lengths))
    data = data.explode("phrase").dropna(subset=["phrase"])
    frequency = data.groupby("phrase").size().rename("frequency")
    # A row adds its numbers once to each phrase however often the phrase occurs in it.
    distinct = data[~data.reset_index().duplicated(["index", "phrase"]).to_numpy()]
    grouped = distinct.groupby("phrase")
    out = pd.concat([frequency, grouped.size().rename("rows"), grouped[METRICS].sum()], axis=1)
    return out.rename_axis("phrase").reset_index()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("report")
    parser.add_argument("--form", choices=["loop", "explode"], default="loop")
    parser.add_argument("--lengths", default="1,2,3")
    parser.add_argument("--min-frequency", type=int, default=2)
    args = parser.parse_args()
    lengths = [int(n) for n in args.lengths.split(",")]

    df = read_report(args.report)
    out = (count_loop if args.form == "loop" else count_explode)(df, lengths)
    out = out[out["frequency"] >= args.min_frequency]
    out.insert(1, "words", out["phrase"].str.count(" ") + 1)
    out = out.sort_values(["Cost", "phrase"], ascending=[False, True])
    out.to_csv(sys.stdout, sep="\t", index=False, float_format="%.2f")


if __name__ == "__main__":
    main()
