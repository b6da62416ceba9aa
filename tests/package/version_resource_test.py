"""The version resource of zelvik.dll carries the version that cacheVersion
returns: 4.0.3.5 for 4035, in the fixed file info and in the strings.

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


def dotted(most, least):
    return f"{most >> 16}.{most & 0xFFFF}.{least >> 16}.{least & 0xFFFF}"


class VersionResource(unittest.TestCase):
    def test_file_and_product_version_match_cache_version(self):
        with open(os.path.join(programs.build_dir, "zelvik.dll"), "rb") as dll:
            image = dll.read()
        at = image.find(FIXED_FILE_INFO_SIGNATURE)
        self.assertGreater(at, 0, "no VS_FIXEDFILEINFO in zelvik.dll")
        _, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", image, at)

        reported = programs.run(programs.program("zelvik"), "--version")
        self.assertEqual(reported.returncode, 0, reported.stderr)
        cache_version = re.search(rb"version (\d+)", reported.stdout).group(1).decode()
        expected = ".".join(cache_version)
        self.assertEqual(dotted(file_ms, file_ls), expected)
        self.assertEqual(dotted(product_ms, product_ls), expected)
        for name in ("FileVersion", "ProductVersion"):
            # The name, its NUL and the padding to a 32-bit boundary, then the value.
            pattern = re.escape(name.encode("utf-16-le")) + rb"(?:\0\0)+" + re.escape(expected.encode("utf-16-le"))
            self.assertRegex(image, pattern, f"the {name} string")


if __name__ == "__main__":
    programs = from_command_line()
    unittest.main(verbosity=2)
