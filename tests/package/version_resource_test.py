"""The version resources of zelvik.dll and zelvik.exe carry the version that
cacheVersion returns: 4.0.3.5 for 4035, in the fixed file info and in the
strings, with the file's own type and name.

    version_resource_test.py --build DIR --wine PATH"""
import os
import re
import struct
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from programs import from_command_line  # noqa: E402

programs = None  # set from the command line
FIXED_FILE_INFO_SIGNATURE = struct.pack("<I", 0xFEEF04BD)
# VS_FIXEDFILEINFO's file types.
PROGRAM, DLL = 1, 2


def dotted(most, least):
    return f"{most >> 16}.{most & 0xFFFF}.{least >> 16}.{least & 0xFFFF}"


def string_value(name, value):
    """A string of the resource: the UTF-16 name, its NUL and the padding to
    a 32-bit boundary, then the value."""
    return re.escape(name.encode("utf-16-le")) + rb"(?:\0\0)+" + re.escape(value.encode("utf-16-le"))


class VersionResource(unittest.TestCase):
    def test_file_and_product_version_match_cache_version(self):
        reported = programs.run(programs.program("zelvik"), "--version")
        self.assertEqual(reported.returncode, 0, reported.stderr)
        cache_version = re.search(rb"version (\d+)", reported.stdout).group(1).decode()
        expected = ".".join(cache_version)

        for file_name, file_type in (("zelvik.dll", DLL), ("zelvik.exe", PROGRAM)):
            with self.subTest(file=file_name):
                with open(os.path.join(programs.build_dir, file_name), "rb") as file:
                    image = file.read()
                at = image.find(FIXED_FILE_INFO_SIGNATURE)
                self.assertGreater(at, 0, f"no VS_FIXEDFILEINFO in {file_name}")
                fields = struct.unpack_from("<13I", image, at)
                file_ms, file_ls, product_ms, product_ls = fields[2:6]
                self.assertEqual(dotted(file_ms, file_ls), expected)
                self.assertEqual(dotted(product_ms, product_ls), expected)
                self.assertEqual(fields[9], file_type, "the file type")
                for name in ("FileVersion", "ProductVersion"):
                    self.assertRegex(image, string_value(name, expected), f"the {name} string")
                self.assertRegex(image, string_value("OriginalFilename", file_name))


if __name__ == "__main__":
    programs = from_command_line()
    unittest.main(verbosity=2)
