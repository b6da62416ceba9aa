"""The DLL loads nothing but system DLLs: the C++ runtime, libgcc and
winpthread are linked into it, so a host needs zelvik.dll alone."""

from support.exports import main_args, report
from support.pe_image import PeImage

SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "msvcrt.dll", "advapi32.dll", "ntdll.dll"}


def main():
    dll_path, _ = main_args()
    dlls = PeImage(dll_path).imported_dlls()
    problems = [f"imports {dll}, which is no system DLL" for dll in dlls if dll.lower() not in SYSTEM_DLLS]
    if "kernel32.dll" not in {dll.lower() for dll in dlls}:
        problems.append(f"no import of KERNEL32.dll among {dlls}: the import table was not read")
    return report(problems, f"import table of {dll_path}: {', '.join(dlls)}")


if __name__ == "__main__":
    raise SystemExit(main())
