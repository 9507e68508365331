#!/usr/bin/env python3
"""crash-states.py: what a power cut can leave of a night, checked state by
state with the built programs.

Usage: scripts/crash-states.py BUILD [--scenario NAME]... [--jobs N]
                               [--keep DIR] [--real-cut]

Each scenario runs a real program of BUILD (gondamir, gondamir-users) on a
small board under a frozen clock and records its calls with
`strace -f -y -xx -s 4194304`, the bytes written included. From the calls it
builds the states a cut may leave on the disk, under two models of the file
system:

  ext4    ext4 mounted data=ordered: names and lengths reach the disk in the
          order they were changed, and any fsync commits them all (the
          journal); the bytes of a file reach it once that file is flushed,
          or at any moment before;
  posix   strict POSIX: a file's bytes last once the file is flushed, a name
          made, changed or removed once its folder is flushed; nothing else
          is ordered.

For every prefix of the calls (for a scenario marked "after exit", only the
whole run), and of the calls since the last flush that covers them: all
kept; all lost; each one lost (under ext4, the names and lengths only as a
later part of their order); the bytes lost with the names kept; a rename
kept without its file's bytes; a write torn at a 4 KiB page of the file.
Each distinct state is put in a folder of its own, the recovery rule of
docs/reliability.md is applied with the real gondamir (when USERS.BNW,
RUN.BNW or RUN.UND is in the board's work folder: `gondamir --undo`, once),
and the checker asks:

  - the user file is byte for byte the one before the scenario or after it;
  - the older copies and their notes are intact and in their order (after a
    night undone, the oldest may have gone: the night drops it first);
  - no mark of an unfinished night or undo is left, and a second recovery
    changes nothing;
  - messages.bat, when there, is whole CR LF lines, each a line of a
    messages.bat the board had before or after;
  - a night that the rule finds finished has its whole messages.bat;
  - a cut after the program exited 0 leaves the board as it left it.

With --real-cut (as root, with loop devices) the --backup night and the
night without it instead run on an ext4 image mounted data=ordered on a
loop device, the file system is shut down without a log flush right after
each exits (`xfs_io -x -c shutdown`), mounted again, and the same rule and
checks are applied to what the disk kept. Without root or a loop device it
says why and exits 77.

Exit status 0 when no state failed; 1 otherwise, each failing state named
with its scenario, model, the calls it kept and what failed (with --keep,
the failing states are kept there). Needs strace, faketime and python3.
"""
import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

RECORD = 163
PAGE = 4096
FROZEN = "1996-03-15 21:07:42"
FAKETIME_LIBRARY = next((p for p in ("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                                     "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
                                     "/usr/lib/faketime/libfaketime.so.1") if os.path.exists(p)), None)
SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXAMPLE = os.path.join(SOURCE, "example")
USERS = "board/work/users.dat"
BATCH = "maint/MESSAGES.BAT"
MARKS = ("USERS.BNW", "RUN.BNW", "RUN.UND")
COPIES = ["USERS.BAK"] + ["USERS.B%02d" % age for age in range(1, 7)]
NOTES = ["RUN.BAK"] + ["RUN.B%02d" % age for age in range(1, 7)]
TRACED = ("openat,open,creat,write,pwrite64,writev,pwritev,ftruncate,truncate,rename,renameat,renameat2,"
          "link,linkat,unlink,unlinkat,mkdir,mkdirat,fsync,fdatasync,sync,syncfs")


# ---------------------------------------------------------------- the board

def users_text(night):
    """60 users: a third raised, a third lowered, a third left as they are
    (levels.cfg of the example board), which third taking turns from night
    to night, and user 1's other data naming the night, so that every
    night's copy and messages.bat differ from the night's before."""
    lines = ['1 name="SYSOP" level=100 skip1=1 skip2=0 denominator=0 numerator=0 bytes@31=%s'
             % ("NIGHT%02d" % night).encode().hex().upper()]
    for number in range(2, 61):
        kind = (number + night) % 3
        if kind == 0:
            level, denominator, numerator = 10, 4, 9   # ratio 2: raised
        elif kind == 1:
            level, denominator, numerator = 30, 1, 9   # ratio 5: lowered
        else:
            level, denominator, numerator = 20, 1, 9   # ratio 5: kept
        lines.append('%d name="USER %d" level=%d skip1=0 skip2=0 denominator=%d numerator=%d'
                     % (number, number, level, denominator, numerator))
    return "\n".join(lines) + "\n"


def make_board(root):
    shutil.copytree(os.path.join(EXAMPLE, "board"), os.path.join(root, "board"))
    shutil.copytree(os.path.join(EXAMPLE, "maint"), os.path.join(root, "maint"))


def build_users(build, root, night):
    text = os.path.join(root, "board", "work", "users.txt")
    with open(text, "w") as f:
        f.write(users_text(night))
    return [os.path.join(build, "gondamir-users"), "build", os.path.join(root, USERS), text]


def environment(root):
    env = dict(os.environ)
    env.pop("COMSPEC", None)
    env.pop("GONDAMIR_TEST_KILL_BEFORE", None)
    env["GONDAMIR_DRIVE_C"] = root
    env["LD_PRELOAD"] = FAKETIME_LIBRARY
    env["FAKETIME"] = FROZEN
    # LeakSanitizer cannot work under strace (ptrace): it is left out, last
    # so that it wins over a detect_leaks=1 from the sanitizer leg.
    env["ASAN_OPTIONS"] = ":".join(filter(None, ["verify_asan_link_order=0", env.get("ASAN_OPTIONS"),
                                                 "detect_leaks=0"]))
    return env


def gondamir(build, *options):
    return [os.path.join(build, "gondamir")] + list(options) + ["C:\\BOARD"]


def run(command, root, extra=None, statuses=(0,)):
    env = environment(root)
    env.update(extra or {})
    done = subprocess.run(command, cwd=os.path.join(root, "maint"), env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    if statuses is not None and done.returncode not in statuses:
        raise RuntimeError("%s ended with status %d:\n%s%s" % (" ".join(command), done.returncode,
                                                                done.stdout.decode(errors="replace"),
                                                                done.stderr.decode(errors="replace")))
    return done


def backup_nights(build, root, count, first=1):
    for night in range(first, first + count):
        run(build_users(build, root, night), root)
        run(gondamir(build, "--backup"), root)


def snapshot(root):
    """Every file below `root`, by its path relative to it."""
    files = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, root)] = f.read()
    return files


def folders_of(root):
    return sorted(os.path.relpath(folder, root) for folder, _, _ in os.walk(root))


# ---------------------------------------------------------------- the scenarios

def prepare_backup_night(build, root):
    backup_nights(build, root, 7)
    run(build_users(build, root, 8), root)
    return gondamir(build, "--backup"), {}


def prepare_plain_night(build, root):
    run(build_users(build, root, 1), root)
    return gondamir(build), {}


def prepare_undo(build, root):
    backup_nights(build, root, 8)
    return gondamir(build, "--undo"), {}


def prepare_rule_undo(build, root):
    # The night is killed at its first rename, which moves the copies on
    # (everything it wrote is in the page cache), and the rule's undo is
    # what is cut.
    backup_nights(build, root, 7)
    run(build_users(build, root, 8), root)
    run(["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=renameat2,renameat,rename",
         "-e", "inject=renameat2,renameat,rename:error=EIO:signal=KILL:when=1"] + gondamir(build, "--backup"),
        root, statuses=(137, -9))
    if not any(os.path.exists(os.path.join(root, "board", "work", name)) for name in MARKS):
        raise RuntimeError("the night killed at its first rename left no mark of an unfinished night")
    return gondamir(build, "--undo"), {}


def prepare_users_build(build, root):
    run(build_users(build, root, 1), root)
    return build_users(build, root, 2), {}


class Scenario:
    def __init__(self, name, prepare, before_ok=True, oldest_may_go=False, batch_may_go=False, after_exit=False,
                 only_users=False):
        self.name = name
        self.prepare = prepare
        self.before_ok = before_ok          # the state before is an accepted end
        self.oldest_may_go = oldest_may_go  # ... with the oldest copy dropped
        self.batch_may_go = batch_may_go    # ... with messages.bat erased
        self.after_exit = after_exit        # only the states after the program exited
        self.only_users = only_users        # only the user file is judged


SCENARIOS = [
    Scenario("backup-night", prepare_backup_night, oldest_may_go=True, batch_may_go=True),
    Scenario("undo", prepare_undo),
    Scenario("rule-undo", prepare_rule_undo, before_ok=False),
    Scenario("plain-night", prepare_plain_night, before_ok=False, after_exit=True),
    Scenario("users-build", prepare_users_build, only_users=True),
]


# ---------------------------------------------------------------- the trace

HEX = re.compile(rb"\\x([0-9a-f]{2})")
LINE = re.compile(r"^(\d+) +(.*)$")


def unescape(text):
    return HEX.sub(lambda m: bytes([int(m.group(1), 16)]), text.encode("latin-1"))


def split_arguments(text):
    """The top-level arguments of a call, as written."""
    parts, depth, start, quoted, angle = [], 0, 0, False, False
    for i, c in enumerate(text):
        if quoted:
            if c == '"':
                quoted = False
        elif angle:
            if c == ">":
                angle = False
        elif c == '"':
            quoted = True
        elif c == "<":
            angle = True
        elif c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c == "," and depth == 0:
            parts.append(text[start:i].strip())
            start = i + 1
    parts.append(text[start:].strip())
    return parts


def string_of(argument):
    match = re.match(r'^"(.*)"$', argument)
    return unescape(match.group(1)) if match else None


def fd_path(argument):
    """The host path strace shows for a descriptor ("3</a/b>"), or None."""
    match = re.match(r"^(?:-?\d+|AT_FDCWD)<(.*)>$", argument)
    if not match:
        return None
    path = unescape(match.group(1)).decode("utf-8", "surrogateescape")
    return None if path.endswith(" (deleted)") else path


def calls_of(trace):
    """(pid, name, arguments, result) of each finished call, in order."""
    pending = {}
    with open(trace, encoding="latin-1") as f:
        for raw in f:
            match = LINE.match(raw.rstrip("\n"))
            if not match:
                continue
            pid, rest = match.groups()
            if rest.endswith("<unfinished ...>"):
                pending[pid] = rest[: -len("<unfinished ...>")].rstrip()
                continue
            resumed = re.match(r"^<\.\.\. \w+ resumed>(.*)$", rest)
            if resumed:
                rest = pending.pop(pid, "") + resumed.group(1)
            call = re.match(r"^(\w+)\((.*)\) += (.*)$", rest)
            if call:
                yield pid, call.group(1), split_arguments(call.group(2)), call.group(3)


class Recorder:
    """The calls on files below the board's root, as operations on a model
    of names and files (inodes)."""

    def __init__(self, root, base):
        self.root = os.path.realpath(root)
        self.names = {}      # relative path -> inode
        self.sizes = {}      # inode -> length now
        self.positions = {}  # (pid, descriptor) -> offset of the next write()
        self.folders = set(folders_of(self.root))
        self.ops = []
        for number, (path, data) in enumerate(sorted(base.items())):
            self.names[path] = number
            self.sizes[number] = len(data)
        self.next_inode = len(base)

    def relative(self, path):
        if path is None:
            return None
        path = os.path.normpath(path)
        if path == self.root:
            return "."
        if not path.startswith(self.root + "/"):
            return None
        return os.path.relpath(path, self.root)

    def at(self, directory, argument):
        """The relative path of a name given to an *at call."""
        name = string_of(argument)
        if name is None:
            return None
        name = name.decode("utf-8", "surrogateescape")
        if not name.startswith("/"):
            base = fd_path(directory) if directory is not None else None
            if base is None:
                return None
            name = os.path.join(base, name)
        return self.relative(name)

    def add(self, *op):
        self.ops.append(op)

    def take(self, pid, name, args, result):
        if result.startswith("-1") or result.startswith("?"):
            return
        handler = getattr(self, "on_" + name, None)
        if handler:
            handler(pid, args, result)

    def on_openat(self, pid, args, result):
        self.opened(pid, self.at(args[0], args[1]), args[2], result)

    def on_open(self, pid, args, result):
        self.opened(pid, self.at("AT_FDCWD<%s>" % self.root, args[0]), args[1], result)

    def opened(self, pid, path, flags, result):
        descriptor = result.split("<")[0]
        self.positions[(pid, descriptor)] = 0
        if path is None or path in self.folders:
            return
        if path not in self.names:
            if "O_CREAT" not in flags:
                return
            inode = self.next_inode
            self.next_inode += 1
            self.names[path] = inode
            self.sizes[inode] = 0
            self.add("create", os.path.dirname(path), path, inode)
        elif "O_TRUNC" in flags:
            self.sizes[self.names[path]] = 0
            self.add("trunc", self.names[path], 0)
        if "O_APPEND" in flags:
            self.positions[(pid, descriptor)] = self.sizes[self.names[path]]

    def inode_of(self, argument):
        path = self.relative(fd_path(argument))
        return self.names.get(path) if path is not None else None

    def wrote(self, inode, offset, data):
        self.sizes[inode] = max(self.sizes[inode], offset + len(data))
        self.add("write", inode, offset, data)

    def on_write(self, pid, args, result):
        descriptor = args[0].split("<")[0]
        offset = self.positions.get((pid, descriptor), 0)
        self.positions[(pid, descriptor)] = offset + int(result)
        inode = self.inode_of(args[0])
        if inode is not None:
            self.wrote(inode, offset, string_of(args[1])[: int(result)])

    def on_pwrite64(self, pid, args, result):
        inode = self.inode_of(args[0])
        if inode is not None:
            self.wrote(inode, int(args[3]), string_of(args[1])[: int(result)])

    def on_ftruncate(self, pid, args, result):
        inode = self.inode_of(args[0])
        if inode is not None:
            self.sizes[inode] = int(args[1])
            self.add("trunc", inode, int(args[1]))

    def on_fsync(self, pid, args, result):
        path = self.relative(fd_path(args[0]))
        if path in self.folders:
            self.add("dsync", path)
        elif path in self.names:
            self.add("fsync", self.names[path])

    on_fdatasync = on_fsync

    def on_sync(self, pid, args, result):
        self.add("sync")

    on_syncfs = on_sync

    def on_mkdir(self, pid, args, result):
        path = self.at("AT_FDCWD<%s>" % self.root, args[0])
        if path is not None:
            self.folders.add(path)

    def on_mkdirat(self, pid, args, result):
        path = self.at(args[0], args[1])
        if path is not None:
            self.folders.add(path)

    def renamed(self, source, target):
        if source is None or target is None or source not in self.names:
            return
        inode = self.names.pop(source)
        self.names[target] = inode
        self.add("rename", os.path.dirname(source), source, os.path.dirname(target), target, inode)

    def on_rename(self, pid, args, result):
        cwd = "AT_FDCWD<%s>" % self.root
        self.renamed(self.at(cwd, args[0]), self.at(cwd, args[1]))

    def on_renameat(self, pid, args, result):
        self.renamed(self.at(args[0], args[1]), self.at(args[2], args[3]))

    on_renameat2 = on_renameat

    def removed(self, path):
        if path is None or path not in self.names:
            return
        del self.names[path]
        self.add("unlink", os.path.dirname(path), path)

    def on_unlink(self, pid, args, result):
        self.removed(self.at("AT_FDCWD<%s>" % self.root, args[0]))

    def on_unlinkat(self, pid, args, result):
        self.removed(self.at(args[0], args[1]))

    def linked(self, source, target):
        if source in self.names and target is not None:
            self.names[target] = self.names[source]
            self.add("link", os.path.dirname(target), target, self.names[source])

    def on_link(self, pid, args, result):
        cwd = "AT_FDCWD<%s>" % self.root
        self.linked(self.at(cwd, args[0]), self.at(cwd, args[1]))

    def on_linkat(self, pid, args, result):
        self.linked(self.at(args[0], args[1]), self.at(args[2], args[3]))


def record(command, root, extra=None):
    """The operations of `command` on the files below `root`."""
    base = snapshot(root)
    trace_folder = tempfile.mkdtemp(prefix="gondamir-trace.")
    try:
        trace = os.path.join(trace_folder, "trace")
        env = environment(root)
        env.update(extra or {})
        # A sanitizer build's leak check cannot run under ptrace.
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
        done = subprocess.run(["strace", "-f", "-y", "-xx", "-s", "4194304", "-qq", "-e", "trace=" + TRACED,
                               "-o", trace] + command, cwd=os.path.join(root, "maint"), env=env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        if done.returncode != 0:
            raise RuntimeError("%s under strace ended with status %d:\n%s" % (
                " ".join(command), done.returncode, done.stderr.decode(errors="replace")))
        recorder = Recorder(root, base)
        for call in calls_of(trace):
            recorder.take(*call)
    finally:
        shutil.rmtree(trace_folder, ignore_errors=True)
    return base, recorder.ops


# ---------------------------------------------------------------- the states

NAME_OPS = ("create", "rename", "unlink", "link")
DATA_OPS = ("write",)


def is_metadata(op, model):
    return op[0] in NAME_OPS or (model == "ext4" and op[0] == "trunc")


def folders_touched(op):
    if op[0] == "rename":
        return {op[1], op[3]}
    return {op[1]}


def inode_touched(op):
    return {"write": 1, "trunc": 1}.get(op[0]) and op[1]


def pending_after(ops, k, model):
    """The indices of the operations among the first k that a cut may still
    lose: those no flush before k puts on the disk."""
    pending = []
    for i in range(k):
        op = ops[i]
        if op[0] in ("fsync", "dsync", "sync"):
            continue
        durable = False
        for later in ops[i + 1:k]:
            if later[0] == "sync":
                durable = True
            elif is_metadata(op, model):
                if model == "ext4":
                    durable = later[0] in ("fsync", "dsync")
                else:
                    durable = later[0] == "dsync" and later[1] in folders_touched(op)
            else:
                durable = later[0] == "fsync" and later[1] == op[1]
            if durable:
                break
        if not durable:
            pending.append(i)
    return pending


def variants(ops, k, model):
    """(name, lost, torn) for each state a cut after the first k operations
    may leave: `lost` the indices not on the disk, `torn` {index: (offset,
    bytes)} for a write of which only a part is."""
    pending = pending_after(ops, k, model)
    meta = [i for i in pending if is_metadata(ops[i], model)]
    data = [i for i in pending if not is_metadata(ops[i], model)]
    yield "all kept", set(), {}
    if not pending:
        return
    yield "all lost", set(pending), {}
    yield "bytes lost, names kept", set(data), {}
    if model == "posix":
        for i in pending:
            yield "lost %d" % i, {i}, {}
    else:
        for i in data:
            yield "lost %d" % i, {i}, {}
        for m in range(len(meta)):
            yield "names after %d lost" % m, set(meta[m:]), {}
            yield "names after %d and bytes lost" % m, set(meta[m:]) | set(data), {}
    for i in pending:
        if ops[i][0] == "rename":
            inode = ops[i][5]
            yield "rename %d kept without its bytes" % i, {j for j in data if inode_touched(ops[j]) == inode}, {}
    for i in data:
        op = ops[i]
        if op[0] != "write":
            continue
        offset, data_bytes = op[2], op[3]
        first = (offset // PAGE + 1) * PAGE
        last = ((offset + len(data_bytes) - 1) // PAGE) * PAGE
        if first < offset + len(data_bytes):
            yield "write %d torn: first page" % i, set(), {i: (offset, data_bytes[: first - offset])}
            yield "write %d torn: last page" % i, set(), {i: (last, data_bytes[last - offset:])}


def build_state(base, ops, k, lost, torn):
    names = {path: number for number, path in enumerate(sorted(base))}
    contents = {number: bytearray(base[path]) for path, number in names.items()}
    for i in range(k):
        if i in lost:
            continue
        op = ops[i]
        kind = op[0]
        if kind == "create":
            names[op[2]] = op[3]
            contents.setdefault(op[3], bytearray())
        elif kind == "write":
            offset, data = torn.get(i, (op[2], op[3]))
            content = contents.setdefault(op[1], bytearray())
            if len(content) < offset:
                content.extend(b"\0" * (offset - len(content)))
            content[offset:offset + len(data)] = data
        elif kind == "trunc":
            content = contents.setdefault(op[1], bytearray())
            del content[op[2]:]
            content.extend(b"\0" * (op[2] - len(content)))
        elif kind == "rename":
            names.pop(op[2], None)
            names[op[4]] = op[5]
            contents.setdefault(op[5], bytearray())
        elif kind == "unlink":
            names.pop(op[2], None)
        elif kind == "link":
            names[op[2]] = op[3]
            contents.setdefault(op[3], bytearray())
    return {path: bytes(contents[number]) for path, number in names.items()}


def states_of(base, ops, model, after_exit):
    """Every distinct state: {digest: (files, description, whether the
    program had exited)}, and how many states were built."""
    states = {}
    built = 0
    for k in ([len(ops)] if after_exit else range(len(ops) + 1)):
        for name, lost, torn in variants(ops, k, model):
            built += 1
            files = build_state(base, ops, k, lost, torn)
            digest = hashlib.sha256(repr(sorted(files.items())).encode()).hexdigest()
            if digest not in states:
                states[digest] = (files, "after call %d of %d, %s" % (k, len(ops), name), k == len(ops))
    return states, built


# ---------------------------------------------------------------- the checks

def row(files, names):
    return [files[path] for path in ("board/work/" + name for name in names) if path in files]


def whole_lines(batch, known):
    if batch == b"":
        return True
    if not batch.endswith(b"\r\n"):
        return False
    return all(line + b"\r\n" in known for line in batch[:-2].split(b"\r\n"))


def lines_of(*batches):
    known = set()
    for batch in batches:
        if batch:
            known.update(line + b"\r\n" for line in batch[:-2].split(b"\r\n"))
    return known


def marks_in(files):
    return [name for name in MARKS if "board/work/" + name in files]


def judge(scenario, before, after, files, unfinished):
    """What is wrong with `files`, the state after the rule: [] when
    nothing."""
    faults = []
    users = files.get(USERS)
    if users == after.get(USERS):
        end = after
    elif scenario.before_ok and users == before.get(USERS):
        end = before
    else:
        return ["the user file is neither the one before nor the one after"]
    if scenario.only_users:
        return faults
    if marks_in(files):
        faults.append("left after the rule: " + ", ".join(marks_in(files)))
    batch = files.get(BATCH)
    if batch is not None and not whole_lines(batch, lines_of(before.get(BATCH), after.get(BATCH))):
        faults.append("messages.bat holds a cut or stray line")
    for names, what in ((COPIES, "copies"), (NOTES, "notes")):
        have, want = row(files, names), row(end, names)
        if have != want and not (end is before and scenario.oldest_may_go and have == want[:-1]):
            faults.append("the older %s are not those %s the run, in order" % (
                what, "after" if end is after else "before"))
    if batch != end.get(BATCH) and not (end is before and scenario.batch_may_go and batch is None):
        if end is after and not unfinished:
            faults.append("found finished, but messages.bat is not the night's whole one")
        else:
            faults.append("messages.bat is not the one %s the run" % ("after" if end is after else "before"))
    return faults


def write_state(folder, files, folders):
    for sub in folders:
        os.makedirs(os.path.join(folder, sub), exist_ok=True)
    for path, data in files.items():
        os.makedirs(os.path.dirname(os.path.join(folder, path)), exist_ok=True)
        with open(os.path.join(folder, path), "wb") as f:
            f.write(data)


def apply_rule(build, folder):
    """The recovery rule: an undo when a mark of an unfinished night or undo
    is there. The undo's status, or None when nothing was unfinished."""
    work = os.path.join(folder, "board", "work")
    if not any(os.path.exists(os.path.join(work, name)) for name in MARKS):
        return None
    return run(gondamir(build, "--undo"), folder, statuses=None).returncode


def check_state(build, scenario, before, after, files, folders, scratch, exited):
    folder = tempfile.mkdtemp(prefix="state.", dir=scratch)
    try:
        write_state(folder, files, folders)
        # What a program that exited 0 wrote is all on the disk.
        lost = ["cut after the program exited, and not as it left the board"] if exited and files != after else []
        if scenario.only_users:
            return lost + judge(scenario, before, after, files, False)
        status = apply_rule(build, folder)
        faults = lost + ([] if status in (None, 0) else ["the rule's undo ended with status %d" % status])
        first = snapshot(folder)
        faults += judge(scenario, before, after, first, status is not None)
        again = apply_rule(build, folder)
        if again is not None and snapshot(folder) != first:
            faults.append("a second recovery changed the board")
        return faults
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def describe(ops, index):
    op = ops[index]
    if op[0] == "write":
        return "write %d bytes at %d of inode %d" % (len(op[3]), op[2], op[1])
    return " ".join(str(part) for part in op)


def check_scenario(build, scenario, jobs, keep):
    scratch = tempfile.mkdtemp(prefix="gondamir-crash.")
    try:
        root = os.path.join(scratch, "board-root")
        os.makedirs(root)
        make_board(root)
        command, extra = scenario.prepare(build, root)
        folders = folders_of(root)
        before, ops = record(command, root, extra)
        after = snapshot(root)
        results = []
        for model in ("ext4", "posix"):
            states, built = states_of(before, ops, model, scenario.after_exit)
            with ThreadPoolExecutor(max_workers=jobs) as pool:
                verdicts = list(pool.map(
                    lambda item: (item[1], check_state(build, scenario, before, after, item[0], folders, scratch,
                                                       item[2])),
                    states.values()))
            failing = [(description, faults) for description, faults in verdicts if faults]
            results.append((model, built, len(states), failing))
            if keep and failing:
                for number, (files, description, _) in enumerate(states.values()):
                    if any(description == d for d, _ in failing):
                        target = os.path.join(keep, "%s-%s-%d" % (scenario.name, model, number))
                        write_state(target, files, folders)
        return len(ops), results, ops
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


# ---------------------------------------------------------------- the real cut

def cut_once(build, device, mount, scenario):
    """The scenario's program on the mounted file system, the file system
    shut down without a log flush right after it exits, mounted again, the
    rule applied: what failed, and whether the user file is the one after."""
    try:
        root = os.path.join(mount, scenario.name)
        os.makedirs(root)
        make_board(root)
        command, extra = scenario.prepare(build, root)
        before = snapshot(root)
        subprocess.run(["sync", "-f", mount], check=True)
        run(command, root, extra)
        after = snapshot(root)
        subprocess.run(["xfs_io", "-x", "-c", "shutdown", mount], check=True)
    finally:
        subprocess.run(["umount", mount], check=True)
    subprocess.run(["mount", "-o", "data=ordered", device, mount], check=True)
    try:
        root = os.path.join(mount, scenario.name)
        status = apply_rule(build, root)
        faults = [] if status in (None, 0) else ["the rule's undo ended with status %d" % status]
        faults += judge(scenario, before, after, snapshot(root), status is not None)
        return faults, snapshot(root).get(USERS) == after.get(USERS)
    finally:
        subprocess.run(["umount", mount], check=True)


def real_cut(build):
    """A --backup night and a night without it on ext4 on a loop device, each
    cut by a shutdown without a log flush right after it exits. 0, 1, or 77
    with the reason."""
    if os.geteuid() != 0:
        print("crash-states.py --real-cut: skipped: needs root (a loop device and a mount)")
        return 77
    for tool, package in (("losetup", "mount"), ("mkfs.ext4", "e2fsprogs"), ("xfs_io", "xfsprogs"),
                          ("mount", "mount"), ("umount", "mount")):
        if shutil.which(tool) is None:
            print("crash-states.py --real-cut: skipped: no %s (Debian package %s)" % (tool, package))
            return 77
    scratch = tempfile.mkdtemp(prefix="gondamir-cut.")
    image = os.path.join(scratch, "disk.img")
    mount = os.path.join(scratch, "mnt")
    os.makedirs(mount)
    with open(image, "wb") as f:
        f.truncate(64 << 20)
    subprocess.run(["mkfs.ext4", "-q", "-F", image], check=True)
    attached = subprocess.run(["losetup", "-f", "--show", image], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if attached.returncode != 0:
        print("crash-states.py --real-cut: skipped: no loop device can be had here (%s)" %
              attached.stderr.decode(errors="replace").strip())
        shutil.rmtree(scratch, ignore_errors=True)
        return 77
    device = attached.stdout.decode().strip()
    failed = False
    try:
        for scenario in (s for s in SCENARIOS if s.name in ("backup-night", "plain-night")):
            mounted = subprocess.run(["mount", "-o", "data=ordered", device, mount], stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT)
            if mounted.returncode != 0:
                print("crash-states.py --real-cut: skipped: the loop device cannot be mounted here (%s)" %
                      mounted.stdout.decode(errors="replace").strip())
                return 77
            faults, kept = cut_once(build, device, mount, scenario)
            print("real cut after a %s on ext4 (%s): the user file after the rule is %s" % (
                scenario.name, device, "the night's" if kept else "not the night's"))
            for fault in faults:
                print("  FAILED: " + fault)
            failed = failed or bool(faults)
    finally:
        subprocess.run(["losetup", "-d", device])
        shutil.rmtree(scratch, ignore_errors=True)
    return 1 if failed else 0


# ---------------------------------------------------------------- main

def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--scenario", action="append", choices=[s.name for s in SCENARIOS])
    parser.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 1))
    parser.add_argument("--keep")
    parser.add_argument("--real-cut", action="store_true")
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    if FAKETIME_LIBRARY is None:
        sys.exit("crash-states.py: libfaketime not found (apt-get install faketime)")
    if options.real_cut:
        sys.exit(real_cut(build))
    if shutil.which("strace") is None:
        sys.exit("crash-states.py: strace not found (apt-get install strace)")
    failed = 0
    for scenario in SCENARIOS:
        if options.scenario and scenario.name not in options.scenario:
            continue
        count, results, ops = check_scenario(build, scenario, options.jobs, options.keep)
        for model, built, distinct, failing in results:
            print("%-13s %-5s %4d calls, %5d states, %4d distinct, %3d failing" % (
                scenario.name, model, count, built, distinct, len(failing)))
            for description, faults in failing[:5]:
                print("    %s: %s" % (description, "; ".join(faults)))
            if len(failing) > 5:
                print("    ... %d more" % (len(failing) - 5))
            failed += len(failing)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
