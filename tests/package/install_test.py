"""`cmake --install` into a temporary prefix, and small projects outside the
tree that find the library there with find_package and with pkg-config,
build against it and run.

    install_test.py --build DIR [--wine PATH] [Install | InstallUnderUsr]

Install installs the build tree DIR. InstallUnderUsr (Linux) configures the
source tree anew for the prefix /usr, installs it below a DESTDIR, and uses
it from there: the library directory is then the one that GNUInstallDirs
picks for /usr (lib/x86_64-linux-gnu on Debian). ZELVIK_CONSUMER_TOOLCHAIN
names the toolchain file of a cross build, ZELVIK_CONSUMER_C_COMPILER the C
compiler that the pkg-config host is built with."""
import ctypes
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "image"))
from programs import Programs, from_command_line, unique_name  # noqa: E402
from support.elf_image import elf_files, run_path_problems  # noqa: E402

programs = None  # set from the command line
toolchain = None
c_compiler = None
here = os.path.dirname(os.path.abspath(__file__))
source = os.path.dirname(os.path.dirname(here))
VERSION = "4.0.3.5"  # cacheVersion's 4035
MAJOR = VERSION.split(".")[0]


# A process that opens a channel through the library file it is given, says
# so, and closes it when its standard input ends.
HOLDER = """import ctypes, sys
library = ctypes.CDLL(sys.argv[1])
library.cacheInitA.restype, library.cacheInitA.argtypes = ctypes.c_void_p, [ctypes.c_char_p, ctypes.c_int32]
library.cacheClose.argtypes = [ctypes.c_void_p]
handle = library.cacheInitA(sys.argv[2].encode(), 2)
print("open" if handle else "failed", flush=True)
sys.stdin.read()
library.cacheClose(handle)
"""


def check_run(*command, **options):
    result = subprocess.run(list(command), capture_output=True, stdin=subprocess.DEVNULL, **options)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(command)} exited {result.returncode}\n"
                             f"{result.stdout.decode()}\n{result.stderr.decode()}")
    return result.stdout.decode()


def dynamic_section(path):
    """The NEEDED and SONAME entries of an ELF file, as readelf shows them."""
    listing = check_run("readelf", "-d", path)
    entries = {"NEEDED": [], "SONAME": []}
    for line in listing.splitlines():
        for tag in entries:
            if f"({tag})" in line:
                entries[tag].append(line.split("[", 1)[1].rstrip("]"))
    return entries


class InstalledPackage:
    """What both installs check, once `located` in the directory `prefix`
    (where the files are now)."""
    prefix = libdir = work = None

    @classmethod
    def locate(cls, prefix):
        """The library directory is the one that holds the CMake package,
        wherever GNUInstallDirs put it."""
        cls.prefix = prefix
        packages = glob.glob(os.path.join(prefix, "lib*", "**", "zelvikConfig.cmake"), recursive=True)
        if len(packages) != 1:
            raise AssertionError(f"not one CMake package below {prefix}: {packages}")
        package_dir = os.path.dirname(packages[0])
        if not package_dir.endswith(os.path.join("cmake", "zelvik")):
            raise AssertionError(f"the CMake package is in {package_dir}")
        cls.libdir = os.path.dirname(os.path.dirname(package_dir))

    def library(self):
        return os.path.join(self.libdir, "zelvik.dll" if programs.wine else f"libzelvik.so.{VERSION}")

    def test_the_installed_tool_uses_the_installed_library(self):
        installed = Programs(os.path.join(self.prefix, "bin"), programs.wine)
        version = installed.run(installed.program("zelvik"), "--version")
        self.assertEqual(version.returncode, 0, version.stderr)
        library = os.path.join(self.prefix, "bin", "zelvik.dll") if programs.wine else self.library()
        self.assertIn(f"{os.path.realpath(library)}, version 4035",
                      version.stdout.decode().replace("\\", "/").replace("Z:", ""))

    def test_no_installed_file_has_the_loader_look_in_the_working_directory(self):
        if programs.wine:
            self.skipTest("Windows programs have no run path")
        problems, with_run_path = run_path_problems(elf_files(self.prefix))
        self.assertEqual(problems, [])
        self.assertGreater(with_run_path, 0, "the installed tool finds the library through its run path")

    def test_a_project_outside_the_tree_finds_links_and_runs_it_with_find_package(self):
        build = os.path.join(self.work, "consumer-build")
        configure = ["cmake", "-S", os.path.join(here, "consumer"), "-B", build, "-G", "Ninja",
                     f"-DCMAKE_PREFIX_PATH={self.prefix}"]
        if toolchain:
            configure.append(f"-DCMAKE_TOOLCHAIN_FILE={toolchain}")
        check_run(*configure)
        check_run("cmake", "--build", build)
        consumer = os.path.join(build, "consumer" + programs.exe)
        output = check_run(*programs.command(consumer, unique_name("installed")))
        self.assertIn("installed zelvik 4035 works", output)
        if not programs.wine:
            # The program asks the loader for the SONAME, which stays while
            # the major version does: it runs without the development link.
            self.assertIn(f"libzelvik.so.{MAJOR}", dynamic_section(consumer)["NEEDED"])
            self.assertNotIn("libzelvik.so", dynamic_section(consumer)["NEEDED"])

    def test_pkg_config_gives_the_flags_of_a_c_host(self):
        pkgconfig = os.path.join(self.libdir, "pkgconfig")
        # Only the installed file: a cross build must not see the host's.
        environment = dict(os.environ, PKG_CONFIG_LIBDIR=pkgconfig, PKG_CONFIG_PATH="")
        flags = check_run("pkg-config", "--cflags", "--libs", "zelvik", env=environment).split()
        libdir = check_run("pkg-config", "--variable=libdir", "zelvik", env=environment).strip()
        self.assertEqual(os.path.realpath(libdir), os.path.realpath(self.libdir))
        host = os.path.join(self.work, "c-consumer")
        os.makedirs(host, exist_ok=True)
        program = os.path.join(host, "c-consumer" + programs.exe)
        run_time = [] if programs.wine else [f"-Wl,-rpath,{libdir}"]
        check_run(c_compiler, os.path.join(here, "consumer", "consumer.c"), "-o", program, *flags, *run_time)
        if programs.wine:
            # Windows finds a DLL beside the program.
            shutil.copy(os.path.join(self.prefix, "bin", "zelvik.dll"), host)
        self.assertIn("pkg-config build works", check_run(*programs.command(program, unique_name("pkg-config"))))


class Install(InstalledPackage, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="zelvik-install-")
        prefix = os.path.join(cls.work, "prefix")
        check_run("cmake", "--install", programs.build_dir, "--prefix", prefix)
        cls.locate(prefix)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_the_library_headers_tool_and_package_files_are_in_place(self):
        files = ["include/zelvik.h", "include/zelvik.hpp", "include/zelvik_exports.h"]
        libdir_files = ["cmake/zelvik/zelvikConfig.cmake", "cmake/zelvik/zelvikConfigVersion.cmake",
                        "cmake/zelvik/zelvikTargets.cmake", "pkgconfig/zelvik.pc"]
        if programs.wine:
            files += ["bin/zelvik.dll", "bin/zelvik.exe"]
            libdir_files += ["libzelvik.dll.a", "zelvik.lib", "zelvik.def"]
        else:
            files.append("bin/zelvik")
            libdir_files.append(f"libzelvik.so.{VERSION}")
        for path in [os.path.join(self.prefix, name) for name in files] + \
                [os.path.join(self.libdir, name) for name in libdir_files]:
            self.assertTrue(os.path.isfile(path), path)

    def test_the_shared_library_is_versioned_with_its_soname_and_development_link(self):
        if programs.wine:
            self.skipTest("a DLL has one name")
        lib = self.libdir
        self.assertEqual(os.readlink(os.path.join(lib, "libzelvik.so")), f"libzelvik.so.{MAJOR}")
        self.assertEqual(os.readlink(os.path.join(lib, f"libzelvik.so.{MAJOR}")), f"libzelvik.so.{VERSION}")
        self.assertFalse(os.path.islink(self.library()))
        self.assertEqual(dynamic_section(self.library())["SONAME"], [f"libzelvik.so.{MAJOR}"])

    def test_programs_that_load_the_library_by_its_links_share_one_registry(self):
        if programs.wine:
            self.skipTest("a DLL has one name")
        name = unique_name("by-link")
        holder = subprocess.Popen([sys.executable, "-c", HOLDER, os.path.join(self.libdir, "libzelvik.so"), name],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            self.assertEqual(holder.stdout.readline().strip(), b"open")
            library = ctypes.CDLL(os.path.join(self.libdir, f"libzelvik.so.{MAJOR}"))
            library.cacheChannelByPosA.restype, library.cacheChannelByPosA.argtypes = ctypes.c_char_p, [ctypes.c_int32]
            registered = [library.cacheChannelByPosA(position) for position in range(library.cacheChannelCount())]
            self.assertIn(name.encode(), registered)
        finally:
            holder.stdin.close()
            self.assertEqual(holder.wait(20), 0)
            holder.stdout.close()

    def test_find_package_takes_the_versions_of_the_same_major_version_up_to_this_one(self):
        for asked, found in (("4", True), ("4.0.1", True), (VERSION, True), ("4.1", False), ("3", False),
                             ("5", False)):
            with self.subTest(asked=asked):
                self.assertEqual(self.probe(asked, "NONE", toolchain), found)

    def test_a_host_of_another_pointer_size_does_not_find_the_package(self):
        if not programs.wine:
            self.skipTest("one pointer size is built here natively")
        # A native host has 8-byte pointers; the DLL is 32-bit.
        self.assertFalse(self.probe("4", "C", None))

    def probe(self, asked, languages, toolchain_file):
        """Whether a project of `languages` finds the installed package when
        it asks for version `asked`."""
        probe = os.path.join(self.work, f"probe-{asked}-{languages}")
        os.makedirs(probe, exist_ok=True)
        with open(os.path.join(probe, "CMakeLists.txt"), "w") as script:
            script.write(f"cmake_minimum_required(VERSION 3.13)\nproject(probe LANGUAGES {languages})\n"
                         f"find_package(zelvik {asked} CONFIG)\n"
                         'message(STATUS "found: ${zelvik_FOUND} ${zelvik_VERSION}")\n')
        configure = ["cmake", "-S", probe, "-B", os.path.join(probe, "build"), f"-DCMAKE_PREFIX_PATH={self.prefix}"]
        if toolchain_file:
            configure.append(f"-DCMAKE_TOOLCHAIN_FILE={toolchain_file}")
        output = check_run(*configure)
        self.assertRegex(output, r"found: (0|1 " + VERSION.replace(".", r"\.") + ")")
        return f"found: 1 {VERSION}" in output


class InstallUnderUsr(InstalledPackage, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if programs.wine:
            raise unittest.SkipTest("the layout of a system prefix is the Linux one")
        cls.work = tempfile.mkdtemp(prefix="zelvik-install-usr-")
        build, destination = os.path.join(cls.work, "build"), os.path.join(cls.work, "root")
        check_run("cmake", "-S", source, "-B", build, "-G", "Ninja", "-DCMAKE_INSTALL_PREFIX=/usr",
                  "-DZELVIK_TESTS=OFF", "-DCMAKE_BUILD_TYPE=Release")
        check_run("cmake", "--build", build, "--target", "zelvik", "zelvik-tool")
        check_run("cmake", "--install", build, env=dict(os.environ, DESTDIR=destination))
        cls.locate(os.path.join(destination, "usr"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_the_library_sits_beside_its_package_files(self):
        self.assertTrue(os.path.isfile(self.library()), self.library())
        self.assertTrue(os.path.isfile(os.path.join(self.libdir, "pkgconfig", "zelvik.pc")))
        self.assertTrue(os.path.isfile(os.path.join(self.prefix, "include", "zelvik.hpp")))


if __name__ == "__main__":
    programs = from_command_line()
    toolchain = os.environ.get("ZELVIK_CONSUMER_TOOLCHAIN")
    c_compiler = os.environ.get("ZELVIK_CONSUMER_C_COMPILER", "cc")
    unittest.main(verbosity=2)
