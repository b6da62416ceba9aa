"""The DLL has one section that every process loading the file shares: named
.shared, readable, writable, not executable, and big enough for the channel
registry of 256 slots of 200 bytes."""

from support.exports import main_args, report
from support.pe_image import SCN_MEM_EXECUTE, SCN_MEM_READ, SCN_MEM_SHARED, SCN_MEM_WRITE, PeImage

REGISTRY_BYTES = 256 * 200


def main():
    dll_path, _ = main_args()
    sections = [section for section in PeImage(dll_path).sections if section.name == ".shared"]
    if len(sections) != 1:
        return report([f"{len(sections)} sections named .shared"], f"shared section of {dll_path}")
    section = sections[0]
    problems = []
    for flag, what in ((SCN_MEM_SHARED, "shared"), (SCN_MEM_READ, "readable"), (SCN_MEM_WRITE, "writable")):
        if not section.characteristics & flag:
            problems.append(f".shared is not {what} (characteristics {section.characteristics:#010x})")
    if section.characteristics & SCN_MEM_EXECUTE:
        problems.append(f".shared is executable (characteristics {section.characteristics:#010x})")
    if section.virtual_size < REGISTRY_BYTES:
        problems.append(f".shared holds {section.virtual_size} bytes, fewer than {REGISTRY_BYTES}")
    return report(problems, f"shared section of {dll_path} ({section.virtual_size} bytes)")


if __name__ == "__main__":
    raise SystemExit(main())
