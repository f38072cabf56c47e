"""The words the program accepts, read from its own tables in the source, so that the
completions and the manual page are checked against the code rather than a copy of it."""

import re
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parents[2]


def _source(relative):
    return (SOURCE_DIR / relative).read_text()


def switches():
    """Names of the switch options, without dashes."""
    return re.findall(r'addSwitch\("(\w+)"', _source("src/divuruv/option_table.cpp"))


def text_options():
    """Names of the options that take a value, without dashes."""
    return re.findall(r'addText\("(\w+)"', _source("src/divuruv/option_table.cpp"))


def command_words():
    return re.findall(r'\{"(\w+)", "\w+", CommandMode::', _source("src/divuruv/verify_command.cpp"))


def platform_words():
    """Every distribution word of the selection table (names and aliases), and "all"."""
    table = re.findall(r'\{"\w+", \{([^}]*)\}, \{[^}]*\}\}', _source("src/repository/selection.cpp"))
    words = [word for row in table for word in re.findall(r'"([^"]+)"', row)]
    return ["all", *words]


def release_words():
    """Every accepted --product word, as the release table spells it (upper case)."""
    table = re.findall(r'\{"ORV[^"]*", \{([^}]*)\}, "/KTR', _source("src/repository/selection.cpp"))
    return [word for row in table for word in re.findall(r'"([^"]+)"', row)]
