"""The DLL exports exactly the functions of its definition file, by their
plain names, each at the ordinal that its name's rank gives."""

from support.exports import def_problems, main_args, read_def, report
from support.pe_image import PeImage


def main():
    dll_path, def_path = main_args()
    entries = read_def(def_path)
    problems = def_problems(entries)

    expected = {entry.name: entry.ordinal for entry in entries}
    image = PeImage(dll_path)
    exports, name_order = image.exports()
    found = {export.name: export.ordinal for export in exports if export.name is not None}
    for export in exports:
        if export.name is None:
            problems.append(f"ordinal {export.ordinal} is exported without a name")
        elif image.export_directory_holds(export.rva):
            problems.append(f"{export.name} forwards to another DLL")
    for name in sorted(found.keys() - expected.keys()):
        problems.append(f"{name} (ordinal {found[name]}) is exported but not defined")
    for name in sorted(expected.keys() - found.keys()):
        problems.append(f"{name} is defined but not exported")
    for name in sorted(expected.keys() & found.keys()):
        if found[name] != expected[name]:
            problems.append(f"{name} is exported at ordinal {found[name]}, defined at {expected[name]}")
    # The loader looks names up by binary search.
    if name_order != sorted(name_order, key=lambda name: name.encode("ascii")):
        problems.append(f"the export names are not in byte order: {name_order}")
    return report(problems, f"export table of {dll_path} ({len(found)} names)")


if __name__ == "__main__":
    raise SystemExit(main())
