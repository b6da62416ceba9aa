"""zelvik.lib, the MSVC-format import library, as an MSVC toolchain uses it:
a caller compiled with clang-cl for i686-pc-windows-msvc, linked with
lld-link against zelvik.lib, run under Wine beside a copy of zelvik.dll.

    msvc_import_test.py --build DIR --wine PATH

The caller is built without a C runtime (none of MSVC's is here): the
compiler brings <stdint.h>, no_crt_headers/ the <uchar.h> that zelvik.h also
includes, and mingw's kernel32 import library the three system calls it
makes."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from programs import from_command_line  # noqa: E402

programs = None  # set from the command line
here = os.path.dirname(os.path.abspath(__file__))
include = os.path.join(here, "..", "..", "include")
no_crt_headers = os.path.join(here, "no_crt_headers")
mingw_kernel32 = "/usr/i686-w64-mingw32/lib/libkernel32.a"


def tool(*names):
    for name in names:
        if shutil.which(name):
            return name
    raise unittest.SkipTest(f"none of {names} is installed")


class MsvcImportLibrary(unittest.TestCase):
    def test_a_clang_cl_caller_links_against_zelvik_lib_and_runs(self):
        clang_cl, lld_link = tool("clang-cl-14", "clang-cl"), tool("lld-link-14", "lld-link")
        work = tempfile.mkdtemp(prefix="zelvik-msvc-")
        try:
            obj, exe = os.path.join(work, "caller.obj"), os.path.join(work, "caller.exe")
            # "--" ends the options: a path that starts with /w would read as one.
            subprocess.run([clang_cl, "--target=i686-pc-windows-msvc", "/nologo", "/c", "/O1", "/GS-", "/W4",
                            f"-I{include}", f"-I{no_crt_headers}", f"-Fo{obj}", "--", os.path.join(here, "msvc_caller.c")], check=True)
            subprocess.run([lld_link, "/nologo", "/subsystem:console", "/entry:start", "/nodefaultlib",
                            "-safeseh:no", f"/out:{exe}", obj, os.path.join(programs.build_dir, "zelvik.lib"),
                            mingw_kernel32], check=True)
            shutil.copy(os.path.join(programs.build_dir, "zelvik.dll"), work)
            result = programs.run(exe)
            self.assertEqual(result.returncode, 0, result.stdout)
            self.assertIn(b"open and close through zelvik.lib", result.stdout)
        finally:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    programs = from_command_line()
    unittest.main(verbosity=2)
