"""An X server of a test's own. Xvfb picks a free display number itself (-displayfd) and
names it once it takes connections, so tests started side by side never end up on one
server, where the first to finish would pull it from under the other. It does not reset
when its last client leaves (-noreset): a program starting just then would be refused.
Stopped by its pid."""
import os
import select
import subprocess
import time


class Xvfb:
    def __init__(self, width, height, timeout=60):
        read_end, write_end = os.pipe()
        try:
            self.proc = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp",
                 "-noreset"],
                pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        finally:
            os.close(write_end)
        number = b""
        end = time.time() + timeout
        try:
            while not number.endswith(b"\n") and time.time() < end:
                if not select.select([read_end], [], [], max(0.0, end - time.time()))[0]:
                    break
                chunk = os.read(read_end, 16)
                if not chunk:
                    break
                number += chunk
        finally:
            os.close(read_end)
        if not number.strip().isdigit():
            self.stop()
            raise RuntimeError(f"Xvfb did not start (exit {self.proc.returncode})")
        self.display = ":" + number.strip().decode()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
