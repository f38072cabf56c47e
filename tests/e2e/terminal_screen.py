"""Runs the program with standard error on a pseudo-terminal, and replays what it drew.

    status, stdout, drawn = run_on_terminal(divuruv, "dl", server=server, columns=60)
    screen = Screen(60)
    screen.feed(drawn)
    screen.text()      # the lines left on the screen, trailing blanks removed
    screen.widest      # the most characters any line held at any moment
    screen.wrapped     # whether a line ever wrapped (the text goes on below, as on a terminal)

Screen understands what a progress display may send: printable text, CR, LF, TAB, and the
escape sequences ESC [ n A (cursor up) and ESC [ K (erase to the end of the line); any
other control character or sequence fails the test.
"""

import fcntl
import os
import re
import select
import signal
import struct
import termios
import time

_ESCAPE = re.compile(r"\x1b\[(\d*)([A-Za-z])")


class Screen:
    def __init__(self, columns, rows=24):
        self.columns = columns
        self.rows = [[] for _ in range(rows)]
        self.row = 0
        self.column = 0
        self.widest = 0
        self.wrapped = False

    def feed(self, text):
        position = 0
        while position < len(text):
            char = text[position]
            if char == "\x1b":
                match = _ESCAPE.match(text, position)
                assert match and match.group(2) in "AK", repr(text[position:position + 8])
                if match.group(2) == "A":
                    self.row = max(0, self.row - int(match.group(1) or 1))
                else:
                    del self.rows[self.row][self.column:]
                position = match.end()
                continue
            if char == "\r":
                self.column = 0
            elif char == "\t":
                self.column = min(self.column // 8 * 8 + 8, self.columns - 1)
            elif char == "\n":
                self._line_feed()
            else:
                assert char >= " " and char != "\x7f", repr(char)
                if self.column >= self.columns:  # the terminal wraps to the next line
                    self.wrapped = True
                    self.column = 0
                    self._line_feed()
                line = self.rows[self.row]
                line.extend(" " * (self.column - len(line) + 1))
                line[self.column] = char
                self.column += 1
                self.widest = max(self.widest, len("".join(line).rstrip(" ")))
            position += 1

    def _line_feed(self):
        self.row += 1
        if self.row == len(self.rows):
            self.rows = self.rows[1:] + [[]]
            self.row -= 1

    def text(self):
        lines = ["".join(line).rstrip(" ") for line in self.rows]
        while lines and not lines[-1]:
            lines.pop()
        return lines


def run_on_terminal(divuruv, *args, server, columns, env=None, interrupt_when=None,
                    stdout_too=False, timeout=60):
    """Runs the program, standard error on a terminal that wide; standard output is a pipe,
    or the same terminal with stdout_too. With interrupt_when, SIGINT goes once the terminal
    output so far matches that regular expression. Returns (status, stdout bytes, terminal
    text)."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    process = divuruv.start(*args, server=server, env=env, stderr=slave,
                            **({"stdout": slave} if stdout_too else {}))
    os.close(slave)
    terminal = b""
    stdout = b""
    deadline = time.monotonic() + timeout
    try:
        streams = [master] + ([] if stdout_too else [process.stdout.fileno()])
        while streams and time.monotonic() < deadline:
            readable, _, _ = select.select(streams, [], [], 0.5)
            for stream in readable:
                try:
                    data = os.read(stream, 65536)
                except OSError:  # EIO: the program has closed the terminal
                    data = b""
                if not data:
                    streams.remove(stream)
                elif stream == master:
                    terminal += data
                    shown = terminal.decode(errors="replace")
                    if interrupt_when and re.search(interrupt_when, shown):
                        process.send_signal(signal.SIGINT)
                        interrupt_when = None
                else:
                    stdout += data
        process.wait(timeout=30)
    finally:
        process.kill()
        process.wait()
        os.close(master)
    return process.returncode, stdout, terminal.decode()
