"""What the end-to-end checks of the programs' temporaries share: whether a process is
writing a file in a folder, the names a temporary could leave, and the user's files whose
names only look like temporaries, which no run may touch."""
import os

# A process id above the largest one, where a writer once put its own.
GONE = 4194303

# The user's files whose names look like temporaries: a browser's and a camera's downloads,
# numbers where a writer once put its process id, a video's old forms, names close to the
# program's own hidden form.
LOOK_ALIKES = ("holiday.2024.1.part", "notes.1234567.3.part", f"song.flac.{GONE}.0.part", f"song.flac.{GONE}.0.sound",
               f"rhombel-render.{GONE}.0.sound", f"Kicks_2020-01-01.mp4.{GONE}-1.part",
               f"Kicks_2020-01-01.mp4.{GONE}-1.part2", "download.flac.part", ".part", ".rhombel-tmp-notes",
               f".rhombel-tmp-{'0' * 32}-{GONE}-1-2.part")


def put_look_alikes(folder):
    """Writes every look-alike name into `folder`, each file holding its own name."""
    for name in LOOK_ALIKES:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(b"the user's " + name.encode())


def look_alikes_kept(folder):
    """Whether every look-alike in `folder` holds what put_look_alikes wrote."""
    for name in LOOK_ALIKES:
        try:
            with open(os.path.join(folder, name), "rb") as f:
                if f.read() != b"the user's " + name.encode():
                    return False
        except OSError:
            return False
    return True


def left(folder):
    """The names in `folder` that a writer's temporary could have, the look-alikes left out:
    the program's hidden form, and names ending in ".part", ".part2" or ".sound"."""
    if not os.path.isdir(folder):
        return []
    return sorted(n for n in os.listdir(folder) if n not in LOOK_ALIKES and
                  (n.startswith(".rhombel-tmp-") or n.endswith((".part", ".part2", ".sound"))))


def writing(pid, folder):
    """The files in `folder` that process `pid` holds open and that have no name (a file
    made with O_TMPFILE shows as "#inode (deleted)"), or the program's temporary name."""
    found = []
    try:
        fds = os.listdir(f"/proc/{pid}/fd")
    except OSError:
        return found
    folder = os.path.realpath(folder)
    for fd in fds:
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        if os.path.dirname(target) == folder:
            name = os.path.basename(target)
            if (name.startswith("#") and name.endswith(" (deleted)")) or name.startswith(".rhombel-tmp-"):
                found.append(name)
    return found
