"""Reads the object-like macros of the library's installed C headers.

The command set (codes, block positions, flag bits, return codes, record offsets and the
monitor's labels) has one definition: vexa32mc_bsc.h. This module reads its ``#define`` lines so
that the package never keeps a copy of those tables. A macro's value is kept when it is an
integer literal, a string literal, a comma-separated list of string literals (an array
initializer) or the name of another kept macro; function-like macros and expressions are left
out. Each kept macro also keeps the comment on its line, where the header says which commands a
return code belongs to.
"""

import re
from dataclasses import dataclass

_COMMENT = re.compile(r"/\*(.*?)\*/", re.DOTALL)
_DEFINE = re.compile(r"^\s*#\s*define\s+([A-Za-z_]\w*)(?!\()(?:\s+(.*))?$")
_INTEGER = re.compile(r"^(0[xX][0-9a-fA-F]+|[0-9]+)[uUlL]*$")
_STRING = r'"(?:[^"\\]|\\.)*"'
_STRING_LIST = re.compile(rf"^{_STRING}(?:\s*,\s*{_STRING})*$")
_NAME = re.compile(r"^[A-Za-z_]\w*$")
_ESCAPES = {"n": "\n", "t": "\t", "\\": "\\", '"': '"', "'": "'"}


class HeaderError(Exception):
    """The header is missing or does not define what the package needs."""


@dataclass(frozen=True)
class Macro:
    value: object  # int, str or tuple of str
    comment: str


def _unquote(literal):
    body = literal[1:-1]
    return re.sub(r"\\(.)", lambda m: _ESCAPES.get(m.group(1), m.group(1)), body)


def _logical_lines(text):
    """The header's lines with backslash continuations joined; a comment on a line is kept
    apart from the line's code."""
    joined = text.replace("\\\n", " ")
    for line in joined.splitlines():
        comments = " ".join(c.strip() for c in _COMMENT.findall(line))
        yield _COMMENT.sub(" ", line).strip(), comments


def parse(text):
    """The kept macros of a header's text, by name."""
    # Comments that span lines are not on a #define line; drop them first.
    text = re.sub(r"/\*(?:(?!\*/).)*\n(?:.|\n)*?\*/", lambda m: "\n" * m.group(0).count("\n"), text)
    macros = {}
    for code, comment in _logical_lines(text):
        match = _DEFINE.match(code)
        if not match or match.group(2) is None:
            continue
        name, body = match.group(1), match.group(2).strip()
        if _INTEGER.match(body):
            value = int(_INTEGER.match(body).group(1), 0)
        elif _STRING_LIST.match(body):
            items = tuple(_unquote(s) for s in re.findall(_STRING, body))
            value = items[0] if len(items) == 1 else items
        elif _NAME.match(body) and body in macros:
            value = macros[body].value
        else:
            continue
        macros[name] = Macro(value, comment)
    return macros


def read(path):
    try:
        with open(path, encoding="utf-8") as header:
            return parse(header.read())
    except OSError as error:
        raise HeaderError(f"cannot read the library's header {path}: {error.strerror}") from error
