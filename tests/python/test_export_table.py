"""The package's prototype table against the export table and zelvik.h,
without loading a library: so that it also runs for the win32 build, whose
zelvik.def is the DLL's own and where no Windows Python calls the WinDLL
path.

- The table declares exactly the exports of zelvik.def.
- On 32-bit Windows each declared argument list takes the bytes that the
  stdcall decoration states (cacheSetA@12): 4 for a pointer or an int32, 8
  for a double or an int64. A stdcall callee pops what its decoration says;
  a caller that pushed other bytes leaves the stack wrong.
- Each declared result and argument type is the one zelvik.h declares: a
  handle declared as an int is cut to 32 bits on a 64-bit host.
- Every text operation that the package calls has both forms declared, the
  A form it calls on Linux and the W form it calls on Windows."""

import ctypes
import importlib.util
import os
import re
import sys

import pytest
from conftest import HERE, PACKAGE_SOURCE, SOURCE, environment

sys.path.insert(0, os.path.join(HERE, "..", "image"))
from support.exports import read_def  # noqa: E402


def _load_prototypes():
    """_prototypes.py by its path, so that the package (which loads the
    library when it is imported) stays out."""
    found = importlib.util.spec_from_file_location("zelvik_prototypes", os.path.join(PACKAGE_SOURCE, "zelvik",
                                                                                       "_prototypes.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


prototypes = _load_prototypes()
TABLE = prototypes.PROTOTYPES

# The bytes an argument of each declared type takes on the stack of a
# 32-bit x86 caller.
I686_BYTES = {
    prototypes.HANDLE: 4, prototypes.TEXT: 4, prototypes.UTF16_TEXT: 4,
    prototypes.INT32: 4, prototypes.UINT32: 4, prototypes.INT64: 8, prototypes.INT64_OUT: 4, prototypes.DOUBLE: 8,
}

# zelvik.h's types, as the table is to declare them.
C_TYPES = {
    "int32_t": prototypes.INT32, "uint32_t": prototypes.UINT32, "int64_t": prototypes.INT64,
    "double": prototypes.DOUBLE, "zelvik_channel*": prototypes.HANDLE, "const char*": prototypes.TEXT,
    "const char16_t*": prototypes.UTF16_TEXT, "int64_t*": prototypes.INT64_OUT,
}

_DECLARATION = re.compile(r"^ZELVIK_EXPORT\s+(?P<result>[^;()]*?)\s*\bZELVIK_CALL\s+(?P<name>\w+)\s*"
                          r"\((?P<arguments>[^;]*)\);$")


@pytest.fixture(scope="module")
def definitions():
    return {entry.name: entry for entry in read_def(environment("ZELVIK_DEF"))}


def declared_in_header():
    """name: (result type, argument types) as zelvik.h spells them."""
    declared = {}
    with open(os.path.join(SOURCE, "include", "zelvik.h"), encoding="utf-8") as lines:
        for line in lines:
            match = _DECLARATION.match(line.strip())
            if match is None:
                continue
            arguments = match["arguments"].strip()
            types = () if arguments == "void" else tuple(
                # "const char* key" less its parameter name.
                re.sub(r"\s*\b\w+$", "", argument.strip()) for argument in arguments.split(","))
            declared[match["name"]] = (match["result"], types)
    return declared


def test_the_table_declares_every_export_of_the_def_and_nothing_else(definitions):
    assert len(definitions) == 42
    assert sorted(TABLE) == sorted(definitions)


def test_every_argument_list_takes_the_bytes_of_its_stdcall_decoration(definitions):
    wrong = {}
    for name, (_, arguments) in TABLE.items():
        declared = sum(I686_BYTES[argument] for argument in arguments)
        if declared != definitions[name].argument_bytes:
            wrong[name] = f"declared {declared}, {name}@{definitions[name].argument_bytes} in the .def"
    assert wrong == {}


def test_every_result_and_argument_type_is_the_one_zelvik_h_declares():
    header = declared_in_header()
    assert sorted(header) == sorted(TABLE)
    wrong = {}
    for name, (result, arguments) in header.items():
        expected = (C_TYPES[result], tuple(C_TYPES[argument] for argument in arguments))
        if TABLE[name] != expected:
            wrong[name] = f"zelvik.h: {result} ({', '.join(arguments)})"
    assert wrong == {}


def test_every_text_operation_the_package_calls_has_both_forms():
    called = set()
    package = os.path.join(PACKAGE_SOURCE, "zelvik")
    for file_name in os.listdir(package):
        if file_name.endswith(".py"):
            with open(os.path.join(package, file_name), encoding="utf-8") as source:
                called.update(re.findall(r"\btext_form\(exports\.(\w+), exports\.(\w+)\)", source.read()))
    assert called, "no text_form calls found: the check reads the package wrongly"
    # The A form and then the W form of one operation: cacheSetA, cacheSetW.
    assert [(ansi, wide) for ansi, wide in called if not (ansi.endswith("A") and wide == ansi[:-1] + "W")] == []
    missing = sorted(form for pair in called for form in pair if form not in TABLE)
    assert missing == []


def test_the_sizes_it_assumes_are_those_of_ctypes_for_the_fixed_width_types():
    # Pointers are 8 bytes on this host: only the integers and the double
    # can be checked against ctypes here.
    for ctype in (prototypes.INT32, prototypes.UINT32, prototypes.INT64, prototypes.DOUBLE):
        assert I686_BYTES[ctype] == ctypes.sizeof(ctype)
