#!/usr/bin/env python3
"""Compares the text our engine gives for each sheet with LibreOffice's tab-separated "as shown"
export of the same sheet, cell by cell.

    libreoffice_conformance.py --cli BIN/kestrium-count [--known known_differences.tsv]
                               [--report FILE] [--corpus FOLDER] PATH...

PATHs are files or folders (searched recursively for workbooks). --corpus names the shared sample
files, compared like a PATH when present; the environment variable KESTRIUM_CORPUS overrides it.
A clone on its own has no corpus: the PATHs are compared without it, and a line says so. Files LibreOffice cannot open
are skipped. Cells are compared after what neither side means as content is set aside: a line
break inside a cell (we read it as one space) and trailing empty cells and rows.

Cells without a digit count as text cells and must all be identical; cells with a digit (numbers,
dates, times, and texts holding digits) must be identical in at least --min-number-share of cases.
Known, explained differences (file basename, sheet, row, column, reason) are listed in --known
and left out of the counts. "*" as row or column stands for every row or column of the sheet (and
"*" as sheet for every sheet of the file); sheet "" with row and column 0 is a file-level
difference (a file we refuse, or a different number of sheets). Every entry needs a reason.
Exits 1 when a target is missed, 0 otherwise; 77 when LibreOffice is absent.
"""
import argparse
import concurrent.futures
import csv
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

WORKBOOK_EXTENSIONS = (".xlsx", ".xlsm", ".xltx", ".xltm", ".xls", ".ods", ".fods", ".xml")
FILTER = "csv:Text - txt - csv (StarCalc):9,34,76,1,,0,false,true,true,false,false,-1"


def find_soffice():
    for name in ("soffice", "libreoffice"):
        path = shutil.which(name)
        if path:
            return path
    fallback = "/usr/lib/libreoffice/program/soffice"
    return fallback if os.path.exists(fallback) else None


def run_soffice(soffice, profile, out, inputs, timeout):
    """Converts `inputs` into `out`; LibreOffice's exit status, or None when it was stopped
    because no file was written for `timeout` seconds (a file it hangs on)."""
    # In a session of its own, so that a conversion that hangs is ended with every process it
    # started (the soffice wrapper's office process would otherwise run on).
    # Its temporary files go beside `out`, in the caller's work folder: a run that is killed
    # leaves them behind, and the work folder is removed whatever happens.
    tmp = os.path.join(os.path.dirname(out), "tmp")
    os.makedirs(tmp, exist_ok=True)
    env = dict(os.environ, TMPDIR=tmp)
    proc = subprocess.Popen([soffice, "-env:UserInstallation=file://" + profile, "--headless",
                             "--convert-to", FILTER, "--outdir", out] + inputs,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True,
                            env=env)
    progress = time.time()
    while True:
        try:
            return proc.wait(timeout=1)
        except subprocess.TimeoutExpired:
            pass
        for name in os.listdir(out):
            try:
                progress = max(progress, os.path.getmtime(os.path.join(out, name)))
            except OSError:
                pass
        if time.time() - progress >= timeout:
            break
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    proc.wait()
    return None


def read_sheets(out, stem):
    """[(sheet name, rows)] of the files LibreOffice wrote for `stem`, or None if none."""
    sheets = []
    for name in sorted(os.listdir(out)):
        if name == stem + ".csv":
            sheet = stem
        elif name.startswith(stem + "-"):
            sheet = name[len(stem) + 1:-4]
        else:
            continue
        with open(os.path.join(out, name), encoding="utf-8", errors="replace", newline="") as f:
            sheets.append((sheet, list(csv.reader(f, delimiter="\t", quotechar='"'))))
    return sheets or None


def libreoffice_batch(soffice, paths, profile, timeout=120):
    """{path: [(sheet name, rows)] as LibreOffice shows them, or None when it cannot open it}.

    One LibreOffice run converts the whole batch, in order (starting it takes longer than
    converting most files). Each file is linked under a name of its own, k0000.xlsx and so on,
    so that the sheets' output files never collide and always tell which file they came from.
    A file gets `timeout` seconds; when it hangs or crashes LibreOffice, the files before it keep
    what was written, it is given up (hung) or converted alone (crashed), and the files after it
    go on in a new run. (A file LibreOffice cannot open writes nothing and is passed over.)"""
    work = tempfile.mkdtemp(prefix="kestrium-lo-")
    try:
        links = []
        for k, path in enumerate(paths):
            link = os.path.join(work, "k%04d%s" % (k, os.path.splitext(path)[1]))
            os.symlink(os.path.abspath(path), link)
            links.append(link)
        out = os.path.join(work, "out")
        os.mkdir(out)
        status = run_soffice(soffice, profile, out, links, timeout)
        result = {path: read_sheets(out, "k%04d" % k) for k, path in enumerate(paths)}
        if status == 0 or len(paths) == 1:
            if status is None:
                result[paths[0]] = None
            return result
        written = [k for k, path in enumerate(paths) if result[path] is not None]
        stuck = written[-1] + 1 if written else 0
        if stuck == len(paths):
            return result
        for path in paths[stuck:]:
            del result[path]
        if status is None:
            result[paths[stuck]] = None
        else:
            result.update(libreoffice_batch(soffice, [paths[stuck]], profile, timeout))
        if stuck + 1 < len(paths):
            result.update(libreoffice_batch(soffice, paths[stuck + 1:], profile, timeout))
        return result
    finally:
        shutil.rmtree(work, ignore_errors=True)


def libreoffice_all(soffice, files, workers=2, batch=12):
    """LibreOffice's sheets for every file, converted in batches on `workers` LibreOffice
    processes at once, each with a private profile of its own."""
    profiles = queue.Queue()
    for _ in range(workers):
        profiles.put(tempfile.mkdtemp(prefix="kestrium-lo-profile-"))

    def convert(paths):
        profile = profiles.get()
        try:
            return libreoffice_batch(soffice, paths, profile)
        finally:
            profiles.put(profile)

    batches = [files[i:i + batch] for i in range(0, len(files), batch)]
    result = {}
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
            for converted in pool.map(convert, batches):
                result.update(converted)
    finally:
        while not profiles.empty():
            shutil.rmtree(profiles.get(), ignore_errors=True)
    return result


def our_sheets(cli, path):
    """Returns [(sheet name, rows)] from kestrium-count --dump-text, or None on failure."""
    run = subprocess.run([cli, "--dump-text", path], capture_output=True, timeout=300)
    if run.returncode != 0:
        return None
    sheets = []
    for line in run.stdout.decode("utf-8", errors="replace").split("\n"):
        if line.startswith("# sheet: "):
            sheets.append((line[len("# sheet: "):], []))
        elif sheets:
            sheets[-1][1].append(line.split("\t"))
    for _, rows in sheets:
        if rows and rows[-1] == [""]:
            rows.pop()
    return sheets


def normalise(rows):
    out = []
    for row in rows:
        cells = [re.sub(r"\r\n|\r|\n", " ", c) for c in row]
        while cells and cells[-1] == "":
            cells.pop()
        out.append(cells)
    while out and not out[-1]:
        out.pop()
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--known", default=None)
    parser.add_argument("--report", default=None)
    parser.add_argument("--min-number-share", type=float, default=0.98)
    parser.add_argument("--corpus", default=None)
    parser.add_argument("paths", nargs="*")
    args = parser.parse_args()

    corpus = os.environ.get("KESTRIUM_CORPUS") or args.corpus
    if corpus:
        if os.path.isdir(corpus):
            args.paths.append(corpus)
        else:
            print("no shared sample files at %s (../shared/corpus beside the source folder, or the "
                  "folder named by KESTRIUM_CORPUS): compared without them" % os.path.normpath(corpus))
    if not args.paths:
        parser.error("no workbooks to compare: give PATHs or --corpus")

    soffice = find_soffice()
    if not soffice:
        print("LibreOffice is not installed: conformance not checked")
        return 77

    known = set()
    if args.known and os.path.exists(args.known):
        with open(args.known, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                if line.strip() and not line.startswith("#"):
                    parts = line.rstrip("\n").split("\t")
                    if len(parts) < 5 or not parts[4].strip():
                        print("%s:%d: an entry needs file, sheet, row, column and a reason" % (args.known, number))
                        return 2
                    known.add(tuple(parts[:4]))
    used = set()

    def is_known(name, sheet, row, col):
        for key in ((name, sheet, row, col), (name, sheet, row, "*"), (name, sheet, "*", col),
                    (name, sheet, "*", "*"), (name, "*", "*", "*")):
            if key in known:
                used.add(key)
                return True
        return False

    files = []
    for p in args.paths:
        if os.path.isdir(p):
            for root, _, names in os.walk(p):
                files += [os.path.join(root, n) for n in names if n.lower().endswith(WORKBOOK_EXTENSIONS)]
        else:
            files.append(p)
    files.sort()

    stats = {"text": [0, 0], "number": [0, 0]}  # [same, total]
    differences = []
    checked = 0
    refused_known = 0
    known_cells = 0
    converted = libreoffice_all(soffice, files)
    for path in files:
        theirs = converted[path]
        if theirs is None:
            continue
        ours = our_sheets(args.cli, path)
        file_known = is_known(os.path.basename(path), "", "0", "0")
        if ours is None and file_known:
            refused_known += 1
            continue
        if ours is None:
            differences.append((path, "", 0, 0, "our engine could not read a file LibreOffice opens", ""))
            continue
        checked += 1
        if len(ours) != len(theirs) and not file_known:
            differences.append((path, "", 0, 0, "sheet count %d, LibreOffice %d" % (len(ours), len(theirs)), ""))
        # LibreOffice names each output after its sheet; pair sheets by name where it can.
        by_name = dict(theirs)
        if all(name in by_name for name, _ in ours):
            pairs = [(name, rows, by_name[name]) for name, rows in ours]
        else:
            pairs = [(name, rows, their_rows) for (name, rows), (_, their_rows) in zip(ours, theirs)]
        for name, our_rows, their_rows in pairs:
            a, b = normalise(our_rows), normalise(their_rows)
            for r in range(max(len(a), len(b))):
                ra = a[r] if r < len(a) else []
                rb = b[r] if r < len(b) else []
                for c in range(max(len(ra), len(rb))):
                    x = ra[c] if c < len(ra) else ""
                    y = rb[c] if c < len(rb) else ""
                    if x == "" and y == "":
                        continue
                    kind = "number" if re.search(r"\d", y or x) else "text"
                    if is_known(os.path.basename(path), name, str(r + 1), str(c + 1)):
                        known_cells += 1
                        continue
                    stats[kind][1] += 1
                    if x == y:
                        stats[kind][0] += 1
                    else:
                        differences.append((path, name, r + 1, c + 1, x, y))

    if not files:
        print("no workbooks found in %s: conformance not checked" % " ".join(args.paths))
        return 77
    if checked == 0 and refused_known == 0 and not differences:
        print("LibreOffice converted none of the files: conformance not checked")
        return 77
    text_same, text_total = stats["text"]
    number_same, number_total = stats["number"]
    share = number_same / number_total if number_total else 1.0
    lines = ["files compared: %d" % checked,
             "text cells identical: %d of %d" % (text_same, text_total),
             "number and date cells identical: %d of %d (%.2f%%)" % (number_same, number_total, 100 * share),
             "known differences left out: %d cells, %d files we refuse" % (known_cells, refused_known),
             "differences (file, sheet, row, column, ours, LibreOffice):"]
    lines += ["%s\t%s\t%s\t%s\t%r\t%r" % d for d in differences]
    unused = sorted(known - used)
    if unused:
        # Not an error: the entry's file may be missing here, or the difference fixed.
        lines.append("known differences not seen (fixed, or their file is not here):")
        lines += ["\t".join(k) for k in unused]
    report = "\n".join(lines) + "\n"
    if args.report:
        with open(args.report, "w", encoding="utf-8") as f:
            f.write(report)
    print("\n".join(lines[:4]))
    for d in differences[:60]:
        print("  %s\t%s\t%s\t%s\tours=%r\tLibreOffice=%r" % d)
    failed = text_same != text_total or share < args.min_number_share or any(d[4].startswith("our engine") for d in differences)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
