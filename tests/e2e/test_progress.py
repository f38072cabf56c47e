"""The progress display on a terminal: each file's own rate, the overall line, and a
display that never wraps and is gone before the run's last words."""

import re

import pytest

from terminal_screen import Screen, run_on_terminal

KIB = 1024
RATE = 200 * KIB  # bytes per second of each response
# Started together, awaited one after the other: each later file has been arriving for a
# while when the display turns to it.
SIZES = [300 * KIB, 600 * KIB, 900 * KIB, 1200 * KIB]
NAMES = [f"orv-{word}-11.7.8.100-1.el7.x86_64.rpm" for word in ("alpha", "bravo", "charlie",
                                                                  "delta")]  # catalogue order

SIZE = r"\d+(?:\.\d\d [KMGTPE])? ?B"
FILE_LINE = re.compile(rf"(\S+)  +({SIZE}) / +({SIZE})  +(\d+)%  +({SIZE})/s")
OVERALL_LINE = re.compile(
    rf"(\d+) of (\d+) files  ({SIZE})(?: / ({SIZE}))?  +({SIZE})/s(?:  (\d+:\d\d) left)?")


def size_value(text):
    number, unit = text.split(" ")
    return float(number) * 1024 ** " KMGTPE".index(unit[0] if unit != "B" else " ")


def drawn_lines(terminal):
    """Every line the display drew, as drawn."""
    return [piece for piece in re.split(r"\r|\n|\x1b\[\d*[AK]", terminal) if piece]


@pytest.fixture
def slow_repo(repo, serve):
    for name, size in zip(NAMES, SIZES):
        repo.add_package("rhel7/" + name, size=size)
    return repo, serve(repo, rate=RATE)


def test_each_file_shows_its_own_rate_and_one_line_shows_all(slow_repo, divuruv):
    repo, server = slow_repo
    args = ("--platform", "rhel7", "dl")
    env = {"DIVURUV_PARALLEL": "4"}
    plain = divuruv(*args, server=server, env=env)
    status, stdout, terminal = run_on_terminal(divuruv, *args, server=server, columns=120,
                                               env=env)
    stamp = re.compile(r"\d{12}")  # the installer's name holds the minute it was made
    assert (status, stamp.sub("N", stdout.decode())) == (0, stamp.sub("N", plain.stdout))
    lines = drawn_lines(terminal)
    files = [FILE_LINE.fullmatch(line) for line in lines if FILE_LINE.fullmatch(line)]
    overall = [OVERALL_LINE.fullmatch(line) for line in lines if OVERALL_LINE.fullmatch(line)]
    assert len(files) + len(overall) == len(lines), lines
    assert {match.group(1) for match in files} >= set(NAMES[1:])
    # Past its first burst a file's rate is what the server sends it, not its bytes so far
    # over the time since the display turned to it.
    judged = [match for match in files if size_value(match.group(2)) >= 384 * KIB]
    assert {match.group(1) for match in judged} >= set(NAMES[1:])
    for match in judged:
        assert 0.6 * RATE <= size_value(match.group(5)) <= 1.5 * RATE, match.group(0)
    # Five files with the stub; once every size is known, so is the time left.
    assert {match.group(2) for match in overall} == {"5"}
    done = [int(match.group(1)) for match in overall]
    assert done == sorted(done)
    stub_size = repo.file("misc/LinuxInstaller").stat().st_size
    totals = {match.group(4) for match in overall if match.group(4)}
    assert totals == {f"{sum(SIZES + [stub_size]) / 1024 / 1024:.2f} MB"}, totals
    assert any(match.group(6) for match in overall)
    # Four files at once: the overall rate is theirs together.
    assert max(size_value(match.group(5)) for match in overall) >= 2.5 * RATE


@pytest.mark.parametrize("ending", ["success", "failure", "interrupt"])
def test_a_narrow_terminal_never_wraps_and_is_left_clean(slow_repo, divuruv, ending):
    repo, server = slow_repo
    if ending == "failure":
        server.fail(repo.path("rhel7/" + NAMES[2]), 404)
    interrupt = r"\d of 5 files" if ending == "interrupt" else None
    status, stdout, terminal = run_on_terminal(
        divuruv, "--platform", "rhel7", "dl", server=server, columns=60, interrupt_when=interrupt,
        env={"DIVURUV_PARALLEL": "4"})
    assert status == {"success": 0, "failure": 1, "interrupt": 130}[ending]
    assert OVERALL_LINE.search(terminal)  # there was a display to clear
    # The display, and then the run's last words, if any, on a clean screen.
    display, last_words = terminal, ""
    if ending == "failure":
        cut = terminal.rindex("\rdivuruv: ")
        display, last_words = terminal[:cut], terminal[cut:]
    screen = Screen(60)
    screen.feed(display)
    assert (screen.wrapped, screen.text()) == (False, [])
    assert screen.widest <= 59
    screen.feed(last_words)
    if ending == "failure":
        message = f"divuruv: GET {server.url}{repo.path('rhel7/' + NAMES[2])}: 404 Not Found"
        assert screen.text() == [message[:60], message[60:]]
    else:
        assert screen.text() == []


def test_on_the_terminal_of_standard_output_too_only_its_lines_stay(slow_repo, divuruv):
    repo, server = slow_repo
    args = ("--platform", "rhel7", "dl")
    plain = divuruv(*args, server=server)
    status, _, terminal = run_on_terminal(divuruv, *args, server=server, columns=60,
                                          stdout_too=True)
    assert status == 0
    assert OVERALL_LINE.search(terminal)
    stamp = re.compile(r"\d{12}")
    shown, expected = Screen(60, rows=500), Screen(60, rows=500)
    shown.feed(stamp.sub("N", terminal))
    expected.feed(stamp.sub("N", plain.stdout).replace("\n", "\r\n"))
    assert shown.text() == expected.text()


@pytest.mark.parametrize("columns, quiet", [(200, False), (24, False), (200, True)])
def test_only_on_a_terminal_and_only_without_quiet(standard_repo, serve, divuruv, columns,
                                                   quiet):
    server = serve(standard_repo)
    server.trickle(standard_repo.path("latest.txt"), pieces=4, delay=0.15)
    options = ["--quiet"] if quiet else []
    # Slow enough to draw the display, but standard error is a pipe: nothing may appear.
    plain = divuruv(*options, "--platform", "rhel7", "ls", server=server)
    assert (plain.returncode, plain.stderr) == (0, "")

    status, stdout, terminal = run_on_terminal(
        divuruv, *options, "--platform", "rhel7", "ls", server=server, columns=columns)
    assert (status, stdout.decode()) == (0, plain.stdout)
    if quiet:
        assert terminal == ""
        return
    lines = drawn_lines(terminal)
    assert 1 <= len(lines) <= 7  # no more than ten a second over about 0.6 s
    # One file: its own line, no overall line.
    for line in lines:
        if columns == 200:
            assert FILE_LINE.fullmatch(line) and line.startswith("latest.txt  "), line
        else:
            assert line.startswith("latest.txt  ") and len(line) <= columns - 1, line
    screen = Screen(columns)
    screen.feed(terminal)
    assert (screen.wrapped, screen.text()) == (False, [])
