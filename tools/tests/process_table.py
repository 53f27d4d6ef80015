"""What the kernel's process table says of a process the tools' tests started."""


def running(pid, start):
    """Whether the process noted runs: it is there, is the one that started then (not a later one
    with its id) and has not ended (an ended one waits for its parent)."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            fields = stat.read().rsplit(") ", 1)[1].split()
    except (FileNotFoundError, ProcessLookupError):
        return False
    return fields[19] == start and fields[0] != "Z"
