"""`cmake --install` into a temporary prefix, and a small project outside
the tree that finds the library there with find_package (and, on Linux,
with pkg-config), builds against it and runs.

    install_test.py --build DIR [--wine PATH --toolchain FILE]"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from programs import Programs, from_command_line, unique_name  # noqa: E402

programs = None  # set from the command line
toolchain = None
here = os.path.dirname(os.path.abspath(__file__))


def check_run(*command, **options):
    result = subprocess.run(list(command), capture_output=True, **options)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(command)} exited {result.returncode}\n"
                             f"{result.stdout.decode()}\n{result.stderr.decode()}")
    return result.stdout.decode()


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="zelvik-install-")
        cls.prefix = os.path.join(cls.work, "prefix")
        check_run("cmake", "--install", programs.build_dir, "--prefix", cls.prefix)
        cls.installed = Programs(os.path.join(cls.prefix, "bin"), programs.wine)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_the_library_headers_tool_and_package_files_are_in_place(self):
        files = ["include/zelvik.h", "include/zelvik.hpp", "include/zelvik_exports.h",
                 "lib/cmake/zelvik/zelvikConfig.cmake", "lib/cmake/zelvik/zelvikConfigVersion.cmake"]
        if programs.wine:
            files += ["bin/zelvik.dll", "bin/zelvik.exe", "lib/libzelvik.dll.a", "lib/zelvik.lib", "lib/zelvik.def"]
        else:
            files += ["lib/libzelvik.so", "bin/zelvik", "lib/pkgconfig/zelvik.pc"]
        for name in files:
            self.assertTrue(os.path.isfile(os.path.join(self.prefix, name)), name)

    def test_the_installed_tool_uses_the_installed_library(self):
        version = self.installed.run(self.installed.program("zelvik"), "--version")
        self.assertEqual(version.returncode, 0, version.stderr)
        library = os.path.join(self.prefix, "bin", "zelvik.dll") if programs.wine else \
            os.path.join(self.prefix, "lib", "libzelvik.so")
        self.assertIn(f"{library}, version 4035", version.stdout.decode().replace("\\", "/").replace("Z:", ""))

    def test_a_project_outside_the_tree_finds_links_and_runs_it_with_find_package(self):
        build = os.path.join(self.work, "consumer-build")
        configure = ["cmake", "-S", os.path.join(here, "consumer"), "-B", build, "-G", "Ninja",
                     f"-DCMAKE_PREFIX_PATH={self.prefix}"]
        if toolchain:
            configure.append(f"-DCMAKE_TOOLCHAIN_FILE={toolchain}")
        check_run(*configure)
        check_run("cmake", "--build", build)
        output = check_run(*programs.command(os.path.join(build, "consumer" + programs.exe),
                                             unique_name("installed")))
        self.assertIn("installed zelvik 4035 works", output)

    def test_pkg_config_gives_the_flags_of_a_c_host(self):
        if programs.wine:
            self.skipTest("the pkg-config file is for Linux")
        environment = dict(os.environ, PKG_CONFIG_PATH=os.path.join(self.prefix, "lib", "pkgconfig"))
        flags = check_run("pkg-config", "--cflags", "--libs", "zelvik", env=environment).split()
        libdir = check_run("pkg-config", "--variable=libdir", "zelvik", env=environment).strip()
        program = os.path.join(self.work, "c-consumer")
        check_run("cc", os.path.join(here, "consumer", "consumer.c"), "-o", program, *flags, f"-Wl,-rpath,{libdir}")
        self.assertIn("pkg-config build works", check_run(program, unique_name("pkg-config")))


if __name__ == "__main__":
    programs = from_command_line()
    toolchain = os.environ.get("ZELVIK_CONSUMER_TOOLCHAIN")
    unittest.main(verbosity=2)
