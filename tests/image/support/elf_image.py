"""The run paths of an ELF file (DT_RPATH and DT_RUNPATH), read from its
dynamic segment through its program headers as the loader reads them, and
the elements of a run path that lead the loader somewhere its user did not
choose: an empty element or "." is the working directory, and any other
relative one is resolved against it."""

import os
import struct

PT_LOAD, PT_DYNAMIC = 1, 2
DT_NULL, DT_STRTAB, DT_RPATH, DT_RUNPATH = 0, 5, 15, 29
RUN_PATH_TAGS = {DT_RPATH: "RPATH", DT_RUNPATH: "RUNPATH"}


class Layout:
    """The header fields that lead to the dynamic segment, for the file's
    class (32 or 64 bits) and byte order."""

    def __init__(self, data):
        is64 = data[4] == 2
        order = "<" if data[5] == 1 else ">"
        # e_phoff, then e_phentsize and e_phnum.
        self.program_headers = struct.unpack_from(order + ("Q" if is64 else "I"), data, 0x20 if is64 else 0x1C)[0]
        self.entry_size, self.count = struct.unpack_from(order + "HH", data, 0x36 if is64 else 0x2A)
        # p_type, p_offset, p_vaddr and p_filesz of a program header: 64-bit
        # ones keep p_flags after p_type, 32-bit ones after p_memsz.
        self.segment = struct.Struct(order + ("I4xQQ8xQ" if is64 else "III4xI"))
        self.dynamic_entry = struct.Struct(order + ("qQ" if is64 else "iI"))

    def segments(self, data):
        return [self.segment.unpack_from(data, self.program_headers + i * self.entry_size) for i in range(self.count)]


def is_elf(path):
    with open(path, "rb") as file:
        return file.read(4) == b"\x7fELF"


def run_paths(path):
    """The run path entries of the file as (tag name, text), in their order;
    none for a file without a dynamic segment (an object file, a static
    program)."""
    with open(path, "rb") as file:
        data = file.read()
    layout = Layout(data)
    segments = layout.segments(data)
    loads = [(vaddr, offset, size) for kind, offset, vaddr, size in segments if kind == PT_LOAD]
    dynamic = [(offset, size) for kind, offset, _, size in segments if kind == PT_DYNAMIC]
    if not dynamic:
        return []
    offset, size = dynamic[0]
    entries = []
    for at in range(offset, offset + size, layout.dynamic_entry.size):
        tag, value = layout.dynamic_entry.unpack_from(data, at)
        if tag == DT_NULL:
            break
        entries.append((tag, value))

    def file_offset(address):
        for vaddr, load_offset, load_size in loads:
            if vaddr <= address < vaddr + load_size:
                return address - vaddr + load_offset
        raise ValueError(f"{path}: address {address:#x} lies in no loaded segment")

    strings = file_offset(next(value for tag, value in entries if tag == DT_STRTAB))
    found = []
    for tag, value in entries:
        if tag in RUN_PATH_TAGS:
            start = strings + value
            found.append((RUN_PATH_TAGS[tag], data[start:data.index(b"\0", start)].decode()))
    return found


def unsafe_elements(run_path):
    """The elements of a run path that are not absolute and do not start
    from the file's own directory ($ORIGIN)."""
    def safe(element):
        for origin in ("$ORIGIN", "${ORIGIN}"):
            if element == origin or element.startswith(origin + "/"):
                return True
        return element.startswith("/")

    return [element for element in run_path.split(":") if not safe(element)]


def run_path_problems(paths):
    """What is wrong with the run paths of these ELF files, one line each,
    and how many of them have a run path at all."""
    problems, with_run_path = [], 0
    for path in paths:
        try:
            entries = run_paths(path)
        except FileNotFoundError:
            # Gone since it was listed: a temporary installation that another
            # test made in the build tree and has removed. The build's own
            # files stay while the tests run.
            continue
        with_run_path += bool(entries)
        for tag, text in entries:
            for element in unsafe_elements(text):
                problems.append(f"{path}: {tag} [{text}] has the element {element!r}")
    return problems, with_run_path


def elf_files(directory):
    """The ELF files below the directory, links left out (they lead to
    files that are listed themselves)."""
    for root, _, names in os.walk(directory):
        for name in names:
            path = os.path.join(root, name)
            if os.path.isfile(path) and not os.path.islink(path) and is_elf(path):
                yield path
