"""Helpers of the damage sweeps: running a program on many inputs at once
and reading system files back."""
import concurrent.futures
import os
import struct
import subprocess

TIMEOUT = 60  # seconds for one run: far beyond any normal run, short of a hang


def run(program, args, cwd, stdin=b"", stdout_path=None, stdin_path=None):
    """Runs the program; returns (exit status or 'hang', stdout, stderr).
    With stdout_path the screen goes to that file instead (stdout is then
    empty); "closed-pipe" gives it a pipe whose reading end is closed.
    With stdin_path the keyboard reads that file (a folder gives a read
    error at once)."""
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
    if stdout_path == "closed-pipe":
        reading, screen = os.pipe()
        os.close(reading)
    else:
        screen = open(stdout_path, "wb") if stdout_path else subprocess.PIPE
    keyboard = {"input": stdin}
    if stdin_path:
        keyboard = {"stdin": os.open(stdin_path, os.O_RDONLY)}
    try:
        p = subprocess.run([program] + args, cwd=cwd, stdout=screen,
                           stderr=subprocess.PIPE, timeout=TIMEOUT, env=env, **keyboard)
    except subprocess.TimeoutExpired as e:
        return "hang", e.stdout or b"", e.stderr or b""
    finally:
        if stdin_path:
            os.close(keyboard["stdin"])
        if stdout_path == "closed-pipe":
            os.close(screen)
        elif stdout_path:
            screen.close()
    return p.returncode, p.stdout or b"", p.stderr


def parallel(function, items):
    """Maps over the items two at a time (the machines have two cores)."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        return list(pool.map(function, items))


def records(data):
    """The records of a record file and whether its end marker was reached."""
    out = []
    if not data or data[0] != 0x4B:
        return out, False
    at, record = 1, b""
    while at < len(data):
        length = data[at]
        at += 1
        if length == 0x82:
            return out, True
        if length > 0x82:
            return out, False
        n = 128 if length == 0x81 else length
        if at + n + 1 > len(data) or data[at + n] != length:
            return out, False
        record += data[at:at + n]
        at += n + 1
        if length != 0x81:
            out.append(record)
            record = b""
    return out, False


def read_system_file(data):
    """(labels, value type, cases as tuples of floats, complete) of a
    system file written in the normal form, or None when its header does
    not read."""
    recs, ended = records(data)
    if len(recs) < 1 or len(recs[0]) < 6:
        return None
    i = 1
    while i < len(recs) and recs[i][:1] != b"$":
        i += 1
    if i + 1 >= len(recs):
        return None
    nv, shape, vtype = struct.unpack("<hhh", recs[i + 1][:6])
    labels = [r[:12].decode("latin-1") for r in recs[i + 2:i + 2 + nv]]
    width, form = (8, "<d") if vtype == 2 else (4, "<f")
    cases = []
    for r in recs[i + 2 + nv:]:
        cases.append(tuple(struct.unpack(form, r[k * width:(k + 1) * width])[0]
                           for k in range(nv)))
    return labels, vtype, cases, ended


def report(name, results):
    """Prints every failed (why, fault) pair and a summary; the exit status."""
    failed = 0
    for why, fault in results:
        if fault:
            failed += 1
            print(f"FAIL {why}: {fault}")
    print(f"{name}: {len(results) - failed} passed, {failed} failed")
    return 1 if failed else 0
