"""zelvik built inside a host's own tree: the small project in host/ brings
the source tree in with add_subdirectory and with FetchContent, each
configured and built in a temporary directory of its own, and its program
runs. Inside a host's build zelvik builds the library the host links and
nothing else (no tests, benchmarks, tool or examples), and installs nothing.

    subproject_test.py --build DIR [--wine PATH]

ZELVIK_CONSUMER_TOOLCHAIN names the toolchain file of a cross build."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from programs import from_command_line, unique_name  # noqa: E402

programs = None  # set from the command line
toolchain = None
here = os.path.dirname(os.path.abspath(__file__))
source = os.path.dirname(os.path.dirname(here))

# What zelvik builds for itself and must leave out of a host's build.
own_programs = {"frame_unit_tests", "util_unit_tests", "text_unit_tests", "fault_unit_tests",
                "store_changes_unit_tests", "channels_unit_tests", "operations_unit_tests", "exports_unit_tests",
                "registry_death_tests", "api_tests", "reliability_tests", "thread_tests", "floor_bench",
                "record_area_bench", "exports_bench", "zelvik", "quickstart", "producer", "consumer"}


def check_run(*command):
    result = subprocess.run(list(command), capture_output=True, stdin=subprocess.DEVNULL)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(command)} exited {result.returncode}\n"
                             f"{result.stdout.decode()}\n{result.stderr.decode()}")
    return result.stdout.decode()


class Subproject(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="zelvik-subproject-")

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def build_host(self, through_fetchcontent):
        build = os.path.join(self.work, "build")
        configure = ["cmake", "-S", os.path.join(here, "host"), "-B", build, "-G", "Ninja",
                     f"-DZELVIK_SOURCE={source}", f"-DZELVIK_THROUGH_FETCHCONTENT={through_fetchcontent}"]
        if toolchain:
            configure.append(f"-DCMAKE_TOOLCHAIN_FILE={toolchain}")
        check_run(*configure)
        check_run("cmake", "--build", build)
        return build

    def check_host(self, build):
        output = check_run(*programs.command(os.path.join(build, "host" + programs.exe), unique_name("subproject")))
        self.assertIn("zelvik 4035: built = in the host's tree", output)

        built = set()
        for _, _, files in os.walk(build):
            built.update(name[:-len(programs.exe)] if programs.exe and name.endswith(programs.exe) else name
                         for name in files)
        self.assertEqual(built & own_programs, set())

        prefix = os.path.join(self.work, "prefix")
        check_run("cmake", "--install", build, "--prefix", prefix)
        installed = [os.path.join(root, name) for root, _, files in os.walk(prefix) for name in files]
        self.assertEqual(installed, [])

    def test_add_subdirectory_of_the_source_tree(self):
        self.check_host(self.build_host(through_fetchcontent="OFF"))

    def test_fetchcontent_of_the_source_tree(self):
        self.check_host(self.build_host(through_fetchcontent="ON"))


if __name__ == "__main__":
    programs = from_command_line()
    toolchain = os.environ.get("ZELVIK_CONSUMER_TOOLCHAIN")
    unittest.main(verbosity=2)
