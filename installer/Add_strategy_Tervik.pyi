"""Installs the Tervik strategy into the host's page and script when imported."""

import os as os
import sys as sys
from collections.abc import Iterable
from typing import TypeAlias

# Anything the built-in open accepts as a file.
_File: TypeAlias = str | bytes | os.PathLike[str] | os.PathLike[bytes] | int

def add_code_after_line(file_path: _File, code_to_add: str, target_line: str) -> None: ...
def add_code_after_two_lines(file_path: _File, code_to_add: str, target_line: str) -> None: ...
def add_code_after_three_lines(file_path: _File, code_to_add: str, target_line: str) -> None: ...
def delete_blocks_from_html_file(file_path: _File, start_markers: Iterable[str]) -> None: ...
def delete_blocks_from_js_file(file_path: _File, start_markers: Iterable[str]) -> None: ...

code1: str
code2: str
code3: str
code4: str
base_path: str
file_path_html: str
file_path_js: str
