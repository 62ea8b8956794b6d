"""The Linux installation (`cmake --install`) and the Debian package (`cpack -G DEB`): what they
hold, Debian's validators on the desktop entry and the metainfo, and the installed application's
window class against its installed desktop entry."""

import configparser
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import SessionTest  # noqa: E402

BUILD = os.environ["QUORVEL_BUILD_DIR"]
IDENTIFIER = "com.tamberlinlabs.quorvel.desktop"
DESKTOP_ENTRY = f"usr/share/applications/{IDENTIFIER}.desktop"
METAINFO = f"usr/share/metainfo/{IDENTIFIER}.metainfo.xml"
EXECUTABLE = "usr/bin/quorvel"
# Size folder of the hicolor theme → the icon's pixel size (None: scalable).
ICONS = {
    f"usr/share/icons/hicolor/32x32/apps/{IDENTIFIER}.png": 32,
    f"usr/share/icons/hicolor/128x128/apps/{IDENTIFIER}.png": 128,
    f"usr/share/icons/hicolor/256x256/apps/{IDENTIFIER}.png": 256,
    f"usr/share/icons/hicolor/scalable/apps/{IDENTIFIER}.svg": None,
}
INSTALLED = {EXECUTABLE, DESKTOP_ENTRY, METAINFO, *ICONS}


def run(argv, **kwargs):
    result = subprocess.run(argv, capture_output=True, text=True, timeout=240, **kwargs)
    if result.returncode != 0:
        raise AssertionError(f"{argv} exited with {result.returncode}:\n{result.stdout}\n{result.stderr}")
    return result.stdout


def install(destination):
    """Installs the build under /usr in `destination`, stripped, as a distribution would."""
    env = dict(os.environ, DESTDIR=destination)
    run([os.environ["CMAKE_COMMAND"], "--install", BUILD, "--prefix", "/usr", "--strip"], env=env)


def regular_files(root):
    found = set()
    for folder, _, files in os.walk(root):
        for name in files:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


def desktop_entry(path):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(path, encoding="utf-8")
    return dict(parser["Desktop Entry"])


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    assert header[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG file"
    return int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")


def debug_sections(executable):
    """The executable's sections that stripping removes."""
    sections = run(["readelf", "--section-headers", "--wide", executable])
    return [word for line in sections.splitlines() for word in line.split()
            if word.startswith(".debug_") or word == ".symtab"]


class InstalledFilesTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="quorvel-install-")
        install(cls.root)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def path(self, relative):
        return os.path.join(self.root, relative)

    def test_installs_the_executable_entry_metainfo_and_icons_and_nothing_else(self):
        self.assertEqual(regular_files(self.root), INSTALLED)
        self.assertTrue(os.access(self.path(EXECUTABLE), os.X_OK))
        self.assertEqual(debug_sections(self.path(EXECUTABLE)), [])

    def test_debian_validators_accept_the_desktop_entry_and_the_metainfo(self):
        result = subprocess.run(["desktop-file-validate", self.path(DESKTOP_ENTRY)], capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))
        result = subprocess.run(["appstreamcli", "validate", "--no-net", self.path(METAINFO)], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_desktop_entry_launches_the_installed_executable_with_its_icon(self):
        entry = desktop_entry(self.path(DESKTOP_ENTRY))
        self.assertEqual(entry, {
            "Type": "Application",
            "Version": "1.4",
            "Name": "Quorvel",
            "Comment": "Quorvel Desktop",
            "TryExec": "quorvel",
            "Exec": "quorvel",
            "Icon": IDENTIFIER,
            "Terminal": "false",
            "Categories": "Network;InstantMessaging;Chat;",
            "StartupNotify": "true",
            "StartupWMClass": IDENTIFIER,
        })
        self.assertEqual("usr/bin/" + entry["Exec"], EXECUTABLE)
        for icon in ICONS:
            self.assertEqual(os.path.splitext(os.path.basename(icon))[0], entry["Icon"])

    def test_icons_sit_in_the_folder_of_their_size(self):
        for icon, size in ICONS.items():
            with self.subTest(icon=icon):
                if size is None:
                    self.assertEqual(ElementTree.parse(self.path(icon)).getroot().tag, "{http://www.w3.org/2000/svg}svg")
                else:
                    self.assertEqual(png_size(self.path(icon)), (size, size))

    def test_metainfo_describes_the_application_and_its_launcher(self):
        component = ElementTree.parse(self.path(METAINFO)).getroot()
        self.assertEqual(component.get("type"), "desktop-application")
        self.assertEqual(component.findtext("id"), IDENTIFIER)
        self.assertEqual(component.findtext("name"), "Quorvel")
        self.assertEqual(component.findtext("summary"), "Quorvel Desktop")
        self.assertEqual(component.findtext("developer_name"), "Tamberlin Labs")
        self.assertEqual([r.get("version") for r in component.iter("release")], ["0.1.0"])
        self.assertEqual(component.find("content_rating").get("type"), "oars-1.1")
        launchable = component.find("launchable")
        self.assertEqual(launchable.get("type"), "desktop-id")
        self.assertEqual("usr/share/applications/" + launchable.text, DESKTOP_ENTRY)
        self.assertEqual(component.findtext("provides/binary"), "quorvel")


class DebianPackageTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.output = tempfile.mkdtemp(prefix="quorvel-deb-")
        run([os.environ["CPACK_COMMAND"], "-G", "DEB", "-B", cls.output, "--config", os.path.join(BUILD, "CPackConfig.cmake")],
            cwd=BUILD)
        architecture = run(["dpkg", "--print-architecture"]).strip()
        cls.deb = os.path.join(cls.output, f"quorvel_0.1.0_{architecture}.deb")
        cls.architecture = architecture

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.output, ignore_errors=True)

    def field(self, name):
        return run(["dpkg-deb", "--field", self.deb, name]).strip()

    def control_fields(self):
        """The control fields as `dpkg-deb --info` shows them, continuation lines included."""
        fields = {}
        name = None
        for line in run(["dpkg-deb", "--info", self.deb]).splitlines():
            if line.startswith("  ") and name:
                fields[name] += "\n" + line.strip()
            elif line.startswith(" ") and ":" in line and not line[1].isspace():
                name, value = line[1:].split(":", 1)
                fields[name] = value.strip()
        return fields

    def test_control_fields_name_the_package(self):
        fields = self.control_fields()
        for name, value in (("Package", "quorvel"), ("Version", "0.1.0"), ("Description", "Quorvel Desktop"),
                            ("Maintainer", "Tamberlin Labs"), ("Architecture", self.architecture)):
            self.assertEqual(fields.get(name), value, name)
        print("Installed-Size:", fields["Installed-Size"], "KiB; .deb:", os.path.getsize(self.deb), "bytes")

    def test_dependencies_come_from_the_shared_libraries(self):
        depends = [clause.strip() for clause in self.field("Depends").split(",")]
        # Debian 13 renamed libraries whose interface has 64-bit time in it (libgtk-3-0t64).
        names = {clause.split()[0].removesuffix("t64") for clause in depends}
        # What installing the package with apt has to pull in: the web engine and the toolkit, and
        # the desktop's launchers that the opener starts.
        self.assertLessEqual({"libwebkit2gtk-4.1-0", "libgtk-3-0", "libglib2.0-0", "libc6", "xdg-utils", "libgtk-3-bin"}, names)
        for clause in depends:
            with self.subTest(clause=clause):
                installed = subprocess.run(["dpkg-query", "-W", "-f=${Status}", clause.split()[0]], capture_output=True, text=True)
                self.assertEqual(installed.stdout, "install ok installed")

    def test_contents_are_the_installed_files_with_a_stripped_executable(self):
        listing = run(["dpkg-deb", "--contents", self.deb])
        files = {line.split()[-1].removeprefix("./") for line in listing.splitlines() if line.startswith("-")}
        self.assertEqual(files, INSTALLED)
        unpacked = os.path.join(self.output, "unpacked")
        run(["dpkg-deb", "--extract", self.deb, unpacked])
        self.assertEqual(debug_sections(os.path.join(unpacked, EXECUTABLE)), [])


class WindowClassTest(SessionTest):
    """The installed executable's window carries the class its installed desktop entry names, so
    that the desktop groups the running window with its launcher."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="quorvel-install-")
        self.addCleanup(shutil.rmtree, self.root, True)
        install(self.root)
        super().setUp()

    def test_window_class_is_the_desktop_entrys_startup_class_and_name(self):
        entry = desktop_entry(os.path.join(self.root, DESKTOP_ENTRY))
        self.session.launch(os.path.join(self.root, EXECUTABLE))
        window = self.session.main_window()
        wm_class = self.session.x("xprop", "-id", window, "WM_CLASS")
        instance, klass = [part.strip().strip('"') for part in wm_class.split("=", 1)[1].split(",")]
        self.assertEqual(instance, entry["StartupWMClass"])
        self.assertEqual(klass, entry["StartupWMClass"])
        self.assertEqual(os.path.basename(DESKTOP_ENTRY).removesuffix(".desktop"), entry["StartupWMClass"])


if __name__ == "__main__":
    unittest.main()
