"""What the benchmark scripts read of a running program in /proc: the process tree,
memory (smaps_rollup), CPU (utime + stime, and the scheduler's run time per thread in
schedstat), context switches, threads and open descriptors.

Every reader takes a process that may end while it reads: a process or thread that has
gone reads as nothing (zeros, an empty table), never as an error.
"""

import os

CLK_TCK = os.sysconf("SC_CLK_TCK")


def _stat_fields(pid):
    """(name, the fields after the name) of /proc/PID/stat. The name is in parentheses
    and may itself hold spaces and parentheses: it runs to the last ')'."""
    with open(f"/proc/{pid}/stat") as f:
        text = f.read()
    return text[text.index("(") + 1:text.rindex(")")], text.rsplit(")", 1)[1].split()


def process_table():
    """pid -> (parent pid, name) of every process; the name is the kernel's, cut to
    15 characters (WebKitWebProcess reads WebKitWebProces)."""
    table = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                name, fields = _stat_fields(entry)
            except OSError:
                continue
            table[int(entry)] = (int(fields[1]), name)
    return table


def descendants(pid):
    """pid -> name of `pid` and every process below it."""
    table = process_table()
    tree, frontier = {pid}, [pid]
    while frontier:
        parent = frontier.pop()
        for child, (its_parent, _) in table.items():
            if its_parent == parent and child not in tree:
                tree.add(child)
                frontier.append(child)
    return {p: table[p][1] for p in tree if p in table}


def foreign_web_processes(ours):
    """How many WebKit processes run on the machine outside `ours` (process ids): they
    share the engine's library pages with the measured program and make its PSS read low."""
    return sum(1 for p, (_, name) in process_table().items() if name.startswith("WebKit") and p not in ours)


def command_name(pid):
    """The file name the process was started as (argv[0] without its folder), in full;
    "?" once it has gone."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return os.path.basename(f.read().split(b"\0")[0].decode(errors="replace"))
    except OSError:
        return "?"


def rollup(pid):
    """The fields of /proc/PID/smaps_rollup in KiB ("Pss", "Anonymous", ...); empty once
    the process has gone."""
    fields = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 2 and parts[0].endswith(":") and parts[1].isdigit():
                    fields[parts[0][:-1]] = int(parts[1])
    except OSError:
        pass
    return fields


def memory_kib(pid):
    """(PSS, USS, anonymous) of the process in KiB. Other programs on the machine
    that map the same libraries lower the PSS, and the USS while they run; the
    anonymous memory (heaps, decoded images, the script engine's) is the process's
    own whatever else runs."""
    fields = rollup(pid)
    return (fields.get("Pss", 0), fields.get("Private_Clean", 0) + fields.get("Private_Dirty", 0),
            fields.get("Anonymous", 0))


def cpu_ticks(pid):
    """utime + stime of the process in clock ticks (CLK_TCK a second), its ended
    threads included."""
    try:
        fields = _stat_fields(pid)[1]
        return int(fields[11]) + int(fields[12])
    except OSError:
        return 0


def thread_counters(pid):
    """tid -> (name, voluntary switches, involuntary switches, run time in ns) of every
    live thread of the process."""
    counters = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return counters
    for tid in tids:
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                status = f.read()
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                ran = int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            continue
        fields = dict(line.split(":", 1) for line in status.splitlines() if ":" in line)
        counters[int(tid)] = (fields.get("Name", "?").strip(), int(fields.get("voluntary_ctxt_switches", "0")),
                              int(fields.get("nonvoluntary_ctxt_switches", "0")), ran)
    return counters


def run_ns(pid):
    """Scheduler run time of every live thread of the process, in ns."""
    return sum(c[3] for c in thread_counters(pid).values())


def _entries(path):
    try:
        return len(os.listdir(path))
    except OSError:
        return 0


def thread_count(pid):
    """Live threads of the process; 0 once it has gone."""
    return _entries(f"/proc/{pid}/task")


def descriptor_count(pid):
    """Open file descriptors of the process; 0 once it has gone."""
    return _entries(f"/proc/{pid}/fd")


def load_average():
    """The whole of /proc/loadavg: the 1, 5 and 15 minute averages, runnable/all
    threads, the last pid."""
    with open("/proc/loadavg") as f:
        return f.read().strip()


def load():
    """The one-minute load average, as /proc/loadavg writes it."""
    return load_average().split()[0]
