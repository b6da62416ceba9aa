"""Reads the parts of a 32-bit PE image (a DLL) that its checks look at: the
section table, the export directory and the import directory. Read from the
file itself, so the checks depend on no tool's way of printing them."""

import struct
from dataclasses import dataclass

MACHINE_I386 = 0x14C
PE32_MAGIC = 0x10B
EXPORT_DIRECTORY = 0
IMPORT_DIRECTORY = 1

SCN_MEM_SHARED = 0x10000000
SCN_MEM_EXECUTE = 0x20000000
SCN_MEM_READ = 0x40000000
SCN_MEM_WRITE = 0x80000000


@dataclass
class Section:
    name: str
    virtual_size: int
    virtual_address: int
    raw_size: int
    raw_offset: int
    characteristics: int


@dataclass
class Export:
    ordinal: int
    name: str | None  # None: exported by ordinal alone
    rva: int


class PeImage:
    def __init__(self, path):
        with open(path, "rb") as file:
            self.data = file.read()
        (pe_offset,) = self._unpack("<I", 0x3C)
        if self.data[pe_offset:pe_offset + 4] != b"PE\0\0":
            raise ValueError(f"{path}: no PE signature")
        machine, section_count, _, _, _, optional_size, _ = self._unpack("<HHIIIHH", pe_offset + 4)
        optional = pe_offset + 24
        (magic,) = self._unpack("<H", optional)
        if machine != MACHINE_I386 or magic != PE32_MAGIC:
            raise ValueError(f"{path}: not a 32-bit x86 PE image (machine {machine:#x}, magic {magic:#x})")
        (directory_count,) = self._unpack("<I", optional + 92)
        self.directories = [self._unpack("<II", optional + 96 + 8 * i) for i in range(directory_count)]
        table = optional + optional_size
        self.sections = []
        for i in range(section_count):
            at = table + 40 * i
            name = self.data[at:at + 8].rstrip(b"\0").decode("ascii", "replace")
            size, address, raw_size, raw_offset = self._unpack("<IIII", at + 8)
            (characteristics,) = self._unpack("<I", at + 36)
            self.sections.append(Section(name, size, address, raw_size, raw_offset, characteristics))

    def _unpack(self, layout, offset):
        return struct.unpack_from(layout, self.data, offset)

    def _offset_of(self, rva):
        for section in self.sections:
            if section.virtual_address <= rva < section.virtual_address + max(section.virtual_size,
                                                                              section.raw_size):
                return section.raw_offset + rva - section.virtual_address
        raise ValueError(f"RVA {rva:#x} lies in no section")

    def _words(self, layout, rva):
        return self._unpack(layout, self._offset_of(rva))

    def _text(self, rva):
        start = self._offset_of(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii")

    def directory(self, index):
        """(rva, size) of a data directory; (0, 0) when the image has none."""
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def exports(self):
        """Every entry of the export address table, with its name if it has one,
        and the names in the order of the name pointer table."""
        rva, size = self.directory(EXPORT_DIRECTORY)
        if size == 0:
            return [], []
        base, function_count, name_count, functions, names, ordinals = self._words("<IIIIII", rva + 16)
        name_order = [self._text(self._words("<I", names + 4 * i)[0]) for i in range(name_count)]
        name_of = {self._words("<H", ordinals + 2 * i)[0]: name_order[i] for i in range(name_count)}
        entries = []
        for index in range(function_count):
            (function,) = self._words("<I", functions + 4 * index)
            if function != 0:
                entries.append(Export(base + index, name_of.get(index), function))
        return entries, name_order

    def imported_dlls(self):
        """The names of the DLLs in the import directory, in its order."""
        rva, size = self.directory(IMPORT_DIRECTORY)
        dlls = []
        while size:
            lookup, _, _, name, thunks = self._words("<IIIII", rva)
            if (lookup, name, thunks) == (0, 0, 0):
                break
            dlls.append(self._text(name))
            rva += 20
        return dlls

    def export_directory_holds(self, rva):
        """Whether an export's address lies inside the export directory, which
        makes it a forwarder to another DLL rather than code of this one."""
        start, size = self.directory(EXPORT_DIRECTORY)
        return start <= rva < start + size
