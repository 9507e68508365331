#!/usr/bin/env python3
"""differential.py: run two builds of gondamir on the same random boards under
a frozen clock and compare what a plain run leaves: standard output, the user
file, messages.bat (and every other file of the board) and the exit status.
Standard error is not compared (but with --stderr), nor (without
--exact-addresses) the address in a stop's report, which names the place in
the program that stopped (a fixed number per place; builds older than the
table of places took it from the source line, so that it moved with every
edit above it).

Usage: scripts/differential.py OLD_BUILD NEW_BUILD [--boards N] [--seed S]
                               [--keep DIR] [--exact-addresses] [--host-copy]
                               [--log] [--check] [--check-boards] [--nights LIST]
                               [--stderr]

Each BUILD folder holds gondamir and gondamir-command. The boards are read
correctly by both builds: CR LF configuration files, zero-padded dates, no
case twins; besides ordinary nights they hold stops (Overflow, Division by
zero, Input past end of file, Type mismatch, missing files), skip flags, odd
names, partial trailing records and empty files. Needs faketime.

With --host-copy NEW runs on the same board with its configuration files as
a host editor saves them (LF line ends, sometimes a byte-order mark; the
files themselves are then not compared); give the same build twice to see
that such copies run as their CR LF originals do.

With --log NEW runs with --log (a file beside the board) and each night's
record is checked too: valid UTF-8 without CR, the frozen date first, and
its counts equal to the report's change lines (of each kind), to the
notices in messages.bat and to its lines, and a line of levels.cfg or
subscrip.cfg saying why below each change line. Give the same build twice
to see that the report and the files are the same with and without the log.

With --check both builds run gondamir --check instead of the plain run, and
its output, exit status and the untouched board are compared. To give the
check something to say, a share of the boards (the same for both builds)
get rules and subscriptions over a few levels (chains, rules between a level
and itself, users moved back and forth every night), dates near the day,
and configuration files as a host editor saves them. --check-boards gives
the plain run (or the nights) those boards; with --stderr that compares the
night's count of the check's warnings, which it names on standard error.

With --nights "OPTIONS;OPTIONS;..." each board has one night per entry, in
that order, each with those options before the home directory (an empty
entry is a plain night): "--backup;--undo --dry-run;--undo" compares the
backup, the undo's dry run and the undo. The outputs and statuses of every
night are compared, and the board's files after the last. With --stderr the
standard error of every night is compared too.

Exit status 0 when every board gave the same result, 1 otherwise (each
differing board is kept under --keep, default a temporary folder, and named).
"""
import argparse
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile

RECORD = 163
FAKETIME_LIBRARY = next((p for p in ("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                                     "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
                                     "/usr/lib/faketime/libfaketime.so.1") if os.path.exists(p)), None)


def record(rng, number):
    data = bytearray(rng.getrandbits(8) for _ in range(RECORD))
    kind = rng.random()
    if kind < 0.05:
        name = b""
    elif kind < 0.10:
        name = bytes(rng.randrange(1, 256) for _ in range(31))  # no NUL
    elif kind < 0.20:
        name = bytes(rng.randrange(1, 256) for _ in range(rng.randrange(1, 31)))
    else:
        name = ("USER %d" % number).encode()
    data[0:31] = b"\0" * 31
    data[0:len(name)] = name
    if len(name) < 31:
        data[len(name)] = 0
    return data


def users_file(rng, levels):
    count = rng.choice([0, 1, 2, 5, 20, 60, 200, 1000, 4000])
    stops = rng.choice([0, 0, 0.0003, 0.02])  # share of users the run stops at
    wild = rng.choice([0, 0.0005, 0.04])  # share of users with counts of any size
    out = bytearray()
    for n in range(1, count + 1):
        r = record(rng, n)
        level = rng.choice(levels + [rng.randrange(-32768, 32768), 0, 1])
        struct.pack_into("<h", r, 133, level)
        skip = rng.random()
        s1 = s2 = 0
        if skip < 0.05:
            s1 = rng.randrange(1, 65536)
        elif skip < 0.10:
            s2 = rng.randrange(1, 65536)
        struct.pack_into("<HH", r, 147, s1, s2)
        c = rng.random()
        if c < stops:
            den = rng.choice([-1, 65535])  # divisor zero
            num = rng.choice([-1, 65535, rng.randrange(0, 100)])
        elif c < stops + wild:
            den = rng.randrange(-2**31, 2**31)
            num = rng.randrange(-2**31, 2**31)
        else:
            den = rng.randrange(0, 50)
            num = rng.randrange(0, 300)
        struct.pack_into("<ii", r, 155, den, num)
        out += r
    if rng.random() < 0.15:
        out += bytes(rng.getrandbits(8) for _ in range(rng.randrange(1, RECORD)))
    return bytes(out)


ODD_NUMBERS = ["5%", "5!", "5#", "5$", "&H10", "&O17", "&HFFFFFFFFF", "1e3", "1D2", "-1", "+7", "3.5e1",
               "1,5", "40000", "-40000", "32767.5", "", "  ", "5x", "x5", "\"1 2\"", "1 2", ".5", "5."]


def number_text(rng, value):
    f = rng.random()
    if f < 0.01:
        return rng.choice(ODD_NUMBERS)
    if f < 0.05:
        return " %d " % value
    if f < 0.08:
        return "%d.0" % value
    if f < 0.10:
        return '"%d"' % value
    return str(value)


def levels_cfg(rng):
    rules = []
    lines = []
    for _ in range(rng.choice([0, 1, 2, 3, 5, 8])):
        lower = rng.randrange(0, 100)
        upper = rng.randrange(0, 100)
        limit = rng.choice([rng.randrange(0, 20), rng.uniform(0, 10)])
        rules += [lower, upper]
        lim = ("%.1f" % limit) if isinstance(limit, float) else str(limit)
        lines.append("%s,%s,%s" % (number_text(rng, lower), number_text(rng, upper), lim))
    stop = rng.random()
    if stop < 0.03 and lines:
        lines[-1] = lines[-1].replace(str(rules[-1]), "40000", 1)  # overflow
    elif stop < 0.05 and lines:
        lines[-1] = lines[-1].split(",")[0] + ',"x",' + "3"  # a text for a number
    return rules, lines


def date_text(rng):
    m = rng.randrange(1, 13)
    d = rng.randrange(1, 29)
    y = rng.choice([95, 96, 96, 96, 97, 99, 26])
    f = rng.random()
    if f < 0.05:
        return "%02d-%02d-%02d" % (m, d, y)
    if f < 0.08:
        return "%02d/%02d/19%02d" % (m, d, y)
    if f < 0.10:
        return " %02d/%02d/%02d " % (m, d, y)
    if f < 0.12:
        return "junk"
    if f < 0.13:
        return rng.choice(["", "03/05", "03/05/96%", "3/5/96$", "03/05/96/01", "0x/05/96", "03/05/-6",
                           "99/99/99", "00/00/00", "03.05.96", '"03/05/96"', "03/05/96 12"])
    return "%02d/%02d/%02d" % (m, d, y)


def subscrip_cfg(rng, user_count, levels):
    lines = []
    for _ in range(rng.choice([0, 1, 3, 10, 30])):
        user = rng.randrange(0, max(user_count, 1) + 3)
        paid = rng.choice(levels + [rng.randrange(0, 100)])
        expired = rng.choice(levels + [rng.randrange(0, 100)])
        lines.append("%s,%s,%s,%s" % (number_text(rng, user), date_text(rng), paid, expired))
    return lines


def cfg_bytes(rng, lines):
    if not lines:
        return b"" if rng.random() < 0.7 else b"\x1a"
    text = "".join(line + "\r\n" for line in lines).encode()
    e = rng.random()
    if e < 0.04:
        text += b"  "  # blanks after the last line: input past end of file
    elif e < 0.07:
        text += b"\r\n"  # an empty line
    elif e < 0.10:
        text = text[:-2]  # no last line end
    elif e < 0.13:
        text += b"\x1agarbage"
    return text


def make_board(rng, root):
    os.makedirs(os.path.join(root, "board", "work"))
    os.makedirs(os.path.join(root, "board", "display"))
    maint = os.path.join(root, "maint")
    os.makedirs(maint)
    rules, level_lines = levels_cfg(rng)
    users = users_file(rng, rules or [10, 20])
    subs = subscrip_cfg(rng, len(users) // RECORD, rules or [10, 20])
    missing = rng.random()
    if missing >= 0.02:
        with open(os.path.join(maint, "levels.cfg"), "wb") as f:
            f.write(cfg_bytes(rng, level_lines))
    if missing < 0.01 or missing >= 0.04:
        with open(os.path.join(maint, "subscrip.cfg"), "wb") as f:
            f.write(cfg_bytes(rng, subs))
    if rng.random() >= 0.05:
        with open(os.path.join(root, "board", "work", "users.dat"), "wb") as f:
            f.write(users)
    if rng.random() < 0.5:
        with open(os.path.join(maint, "messages.bat"), "wb") as f:
            f.write(b"old text\r\n")
    day = rng.choice(["1996-03-15 21:07:42", "1996-01-31 00:00:01", "1996-12-01 23:59:59",
                      "2026-03-15 04:15:00", "1995-03-15 12:00:00"])
    return day


def host_copy(rng, root):
    # The configuration as an editor on the host saves it: LF line ends, and
    # now and then a byte-order mark.
    for name in ("levels.cfg", "subscrip.cfg"):
        path = os.path.join(root, "maint", name)
        if not os.path.exists(path):
            continue
        with open(path, "rb") as f:
            data = f.read()
        data = data.replace(b"\r\n", b"\n")
        if rng.random() < 0.5:
            data = b"\xef\xbb\xbf" + data
        with open(path, "wb") as f:
            f.write(data)


def check_board(rng, root, day):
    # Tables that the check has findings for, over a few levels, so that
    # rules chain, undo each other and meet the subscriptions.
    maint = os.path.join(root, "maint")
    users_path = os.path.join(root, "board", "work", "users.dat")
    count = os.path.getsize(users_path) // RECORD if os.path.exists(users_path) else 0
    levels = [10, 20, 30, 40]
    if rng.random() < 0.5:
        lines = []
        for _ in range(rng.choice([1, 2, 3, 4, 6])):
            lower, upper = rng.choice(levels), rng.choice(levels)
            lines.append("%s,%s,%s" % (number_text(rng, lower), number_text(rng, upper),
                                       number_text(rng, rng.randrange(-1, 12))))
        with open(os.path.join(maint, "levels.cfg"), "wb") as f:
            f.write(cfg_bytes(rng, lines))
        if count and rng.random() < 0.8:
            lines = []
            year = int(day[2:4])
            for _ in range(rng.choice([1, 2, 4, 8])):
                user = rng.randrange(0, min(count, 12) + 2)
                date = "%02d/%02d/%02d" % (rng.randrange(1, 13), rng.randrange(1, 29),
                                           rng.choice([year - 1, year, year, year + 1]) % 100)
                if rng.random() < 0.1:
                    date = date_text(rng)
                lines.append("%s,%s,%s,%s" % (number_text(rng, user), date,
                                              number_text(rng, rng.choice(levels)),
                                              number_text(rng, rng.choice(levels))))
            with open(os.path.join(maint, "subscrip.cfg"), "wb") as f:
                f.write(cfg_bytes(rng, lines))
    if rng.random() < 0.2:
        host_copy(rng, root)


def snapshot(root, ignore=()):
    files = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            if os.path.relpath(path, root) in ignore:
                continue
            with open(path, "rb") as f:
                files[os.path.relpath(path, root)] = f.read()
    return files


# A change line of the report, whatever its name holds: its reason, the old
# level in the plain form, two blanks, the arrow and the new level's field.
CHANGE = re.compile(rb"     ([RS])   [ -][0-9]+ +  ([\x18\x19])[ 0-9.%D+-]{4,}\r\n")
KINDS = {(b"R", 0x18): "raised", (b"R", 0x19): "lowered", (b"S", 0x18): "paid", (b"S", 0x19): "expired"}


def log_faults(log, day, status, output, batch):
    """What is wrong with one night's record, as a list of texts."""
    faults = []
    try:
        text = log.decode("utf-8")
    except UnicodeDecodeError as error:
        return ["the log is no valid UTF-8: %s" % error]
    if "\r" in text:
        faults.append("the log holds a CR")
    if not text.startswith(day + " "):
        faults.append("the log does not start with the date and time %s" % day)
    # The counts are on the last "Users:" line: a name in the report cannot
    # come after it.
    users_line = text.split("\nUsers: ")[-1].split("\n")[0]
    counts = {kind: count for count, kind in re.findall(r"(\d+) (raised|lowered|paid|expired|warned)\b", users_line)}
    report = {kind: 0 for kind in KINDS.values()}
    for reason, arrow in CHANGE.findall(output):
        report[KINDS[(reason, arrow[0])]] += 1
    for kind, count in report.items():
        if int(counts.get(kind, -1)) != count:
            faults.append("the log counts %s %s, the report %d" % (counts.get(kind), kind, count))
    # Each change line has the line of its table below it.
    for table, kinds in (("levels.cfg", ("raised", "lowered")), ("subscrip.cfg", ("paid", "expired"))):
        said = text.count("\n  why: %s line " % table)
        if said != sum(report[kind] for kind in kinds):
            faults.append("the log says why of %d changes by %s, the report has %d" %
                          (said, table, sum(report[kind] for kind in kinds)))
    # A normal end may add that the user file was missing and made empty.
    outcome = "Outcome: normal end\n" in text or "Outcome: normal end; the user file was missing" in text
    if outcome != (status == 0):
        faults.append("the log's outcome does not match exit status %d" % status)
    if status == 0:
        lines = batch.count(b"\r\n")
        if ("messages.bat: %d line" % lines) not in text:
            faults.append("the log does not count the %d lines of messages.bat" % lines)
        for kind, notice in (("raised", b"raised"), ("lowered", b"lowered"), ("paid", b"paid"),
                             ("expired", b"expired"), ("warned", b"expire")):
            notices = batch.count(b"type " + notice + b".ans ")
            if int(counts.get(kind, -1)) != notices:
                faults.append("the log counts %s %s, messages.bat %d" % (counts.get(kind), kind, notices))
    elif "messages.bat: not written" not in text and "Outcome: stopped with" in text:
        faults.append("a stopped night's log counts lines of messages.bat")
    if status != 0 and "Outcome: stopped with " not in text:
        faults.append("a stopped night's log has no stop")
    return faults


def run(build, root, day, ignore, log=None, check=False, nights=("",), errors=False):
    env = dict(os.environ)
    env.pop("COMSPEC", None)
    env["GONDAMIR_DRIVE_C"] = root
    # libfaketime straight, not its wrapper, whose semaphore clashes with
    # other runs of it on a busy machine (it then exits 1 without running).
    env["LD_PRELOAD"] = FAKETIME_LIBRARY
    env["FAKETIME"] = day
    # A sanitizer build takes the preloaded library after its own runtime.
    env["ASAN_OPTIONS"] = ":".join(filter(None, ["verify_asan_link_order=0", env.get("ASAN_OPTIONS")]))
    statuses = []
    outputs = b""
    for night in nights:
        options = (["--log", log] if log else []) + (["--check"] if check else []) + night.split()
        done = subprocess.run([os.path.join(build, "gondamir")] + options + ["C:\\BOARD"],
                              cwd=os.path.join(root, "maint"), env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        statuses.append(done.returncode)
        outputs += done.stdout + (done.stderr if errors else b"")
    status = statuses[0] if len(statuses) == 1 else tuple(statuses)
    return status, outputs, snapshot(root, ignore)


ADDRESS = re.compile(rb"(in module GONDAMIR at address )[0-9A-F]{4}:[0-9A-F]{4}")


def without_address(result):
    # The address names the place that stopped: a difference in it alone is
    # the same stop from another place.
    return result[0], ADDRESS.sub(rb"\1XXXX:XXXX", result[1]), result[2]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--boards", type=int, default=300)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--keep")
    parser.add_argument("--host-copy", action="store_true",
                        help="give NEW the configuration with LF line ends and now and then a byte-order mark")
    parser.add_argument("--log", action="store_true",
                        help="give NEW --log and check each night's record")
    parser.add_argument("--check", action="store_true",
                        help="run both builds with --check instead of the plain run")
    parser.add_argument("--check-boards", action="store_true",
                        help="the boards of --check, for the plain run or the nights")
    parser.add_argument("--exact-addresses", action="store_true",
                        help="compare the stop's address too (the place that stopped)")
    parser.add_argument("--nights", default="",
                        help="the options of each night, separated by ';' (default: one plain night)")
    parser.add_argument("--stderr", action="store_true", help="compare standard error too")
    args = parser.parse_args()
    nights = tuple(args.nights.split(";"))
    if args.check and args.log:
        parser.error("--check does not go with --log (gondamir refuses them together)")
    if FAKETIME_LIBRARY is None:
        sys.exit("differential.py: libfaketime not found (apt-get install faketime)")
    keep = args.keep
    scratch = tempfile.mkdtemp(prefix="gondamir-boards.")
    statuses = {}
    logs_faulty = 0
    differing = 0
    moved = 0
    for n in range(args.boards):
        seed = args.seed * 1000003 + n
        results = []
        for build in (args.old, args.new):
            root = os.path.join(scratch, "board%d" % n)
            shutil.rmtree(root, ignore_errors=True)
            rng = random.Random(seed)
            day = make_board(rng, root)
            if args.check or args.check_boards:
                check_board(random.Random(seed ^ 0x636865636b), root, day)
            if args.host_copy and build is args.new:
                host_copy(rng, root)
            ignore = ("maint/levels.cfg", "maint/subscrip.cfg") if args.host_copy else ()
            log = root + ".log" if args.log and build is args.new else None
            if log and os.path.exists(log):
                os.remove(log)
            results.append(run(os.path.abspath(build), root, day, ignore, log, args.check, nights, args.stderr))
            if log:
                status, output, files = results[-1]
                if os.path.exists(log):
                    with open(log, "rb") as f:
                        record = f.read()
                    os.remove(log)
                    batch = next((data for name, data in files.items() if name.lower() == "maint/messages.bat"), b"")
                    faults = log_faults(record, day, status, output, batch)
                else:
                    faults = ["no log was written (exit status %d)" % status]
                if faults:
                    logs_faulty += 1
                    print("board %d (seed %d): %s" % (n, seed, "; ".join(faults)))
        if results[0] != results[1] and not args.exact_addresses:
            if without_address(results[0]) == without_address(results[1]):
                moved += 1
                results = [without_address(r) for r in results]
        if results[0] != results[1]:
            differing += 1
            if keep is None:
                keep = tempfile.mkdtemp(prefix="gondamir-differential.")
            where = os.path.join(keep, "board%d" % n)
            shutil.rmtree(where, ignore_errors=True)
            rng = random.Random(seed)
            kept_day = make_board(rng, where)
            if args.check or args.check_boards:
                check_board(random.Random(seed ^ 0x636865636b), where, kept_day)
            what = []
            if results[0][0] != results[1][0]:
                what.append("status %s/%s" % (results[0][0], results[1][0]))
            if results[0][1] != results[1][1]:
                what.append("stdout")
            for name in sorted(set(results[0][2]) | set(results[1][2])):
                if results[0][2].get(name) != results[1][2].get(name):
                    what.append(name)
            print("board %d (seed %d) differs: %s; kept in %s" % (n, seed, ", ".join(what), where))
        statuses[results[1][0]] = statuses.get(results[1][0], 0) + 1
        shutil.rmtree(os.path.join(scratch, "board%d" % n), ignore_errors=True)
    shutil.rmtree(scratch, ignore_errors=True)
    summary = ", ".join("%s: %d" % item for item in sorted(statuses.items()))
    print("%d boards, %d differing, %d more differing only in the stop's address; "
          "exit statuses (status: boards) %s" % (args.boards, differing, moved, summary))
    if args.log:
        print("%d nights' logs checked, %d faulty" % (args.boards, logs_faulty))
    return 1 if differing or logs_faulty else 0


if __name__ == "__main__":
    sys.exit(main())
