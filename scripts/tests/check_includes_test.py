"""scripts/check-includes on small trees laid out like this repository."""

import contextlib
import importlib.machinery
import importlib.util
import io
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check-includes")

# A tree that keeps its rules: the app on the platform, the core on foundation, tests on the test support.
CLEAN = {
    "app/CMakeLists.txt": "add_library(quarro_app STATIC)\n"
    "target_include_directories(quarro_app PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})\n",
    "app/INCLUDES": "app/*\n",
    "app/Main.cpp": '#include "billing/Billing.hpp"\n',
    "app/models/INCLUDES": "platform/foundation\n",
    "app/models/Money.hpp": "#include <quarro/platform/foundation/Hex.hpp>\n#include <vector>\n",
    "app/billing/INCLUDES": "# records and the platform\napp/models\nplatform/*\n",
    "app/billing/Billing.hpp": '#include "models/Money.hpp"\n#include "BillingRow.hpp"\n',
    "app/billing/BillingRow.hpp": "#include <models/Money.hpp>\n",
    "app/billing/tests/BillingTests.cpp": '#include "billing/Billing.hpp"\n'
    "#include <quarro/testing/TempDir.hpp>\n",
    "clients/core/INCLUDES": "platform/foundation\n",
    "clients/core/include/quarro/client/Bytes.hpp": '#include "quarro/platform/foundation/Hex.hpp"\n',
    "clients/core/src/Bytes.cpp": '#include "quarro/client/Bytes.hpp"\n#include "Detail.hpp"\n',
    "clients/core/src/Detail.hpp": "#include <cstdint>\n",
    "platform/foundation/INCLUDES": "",
    "platform/foundation/include/quarro/platform/foundation/Hex.hpp": "#include <string>\n",
    "platform/foundation/src/Hex.cpp": '#include "quarro/platform/foundation/Hex.hpp"\n',
    "platform/ui/INCLUDES": "platform/foundation\n",
    "platform/ui/include/quarro/platform/ui/View.hpp": "#include <quarro/platform/foundation/Hex.hpp>\n",
    "testing/support/INCLUDES": "",
    "testing/support/include/quarro/testing/TempDir.hpp": "#include <filesystem>\n",
    "files-extension/INCLUDES": "clients/core\n",
    "files-extension/Extension.cpp": "#include <quarro/client/Bytes.hpp>\n",
}


def make_tree(files):
    top = tempfile.mkdtemp(prefix="check-includes-")
    for path, text in files.items():
        full = os.path.join(top, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)
    subprocess.run(["git", "init", "-q", top], check=True)
    subprocess.run(["git", "-C", top, "add", "-A"], check=True)
    return top


def load_checker():
    loader = importlib.machinery.SourceFileLoader("check_includes", CHECKER)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
    loader.exec_module(module)
    return module


checker = load_checker()


def run(top, *args):
    """Runs the checker in this process (starting Python per case is slow): exit status, output, errors."""
    out, err = io.StringIO(), io.StringIO()
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
        try:
            code = checker.main(["-C", top, *args])
        except SystemExit as e:
            code = e.code
    return code, out.getvalue(), err.getvalue()


def changed(edits):
    """CLEAN with some files written over, added, or (None) left out."""
    files = dict(CLEAN)
    for path, text in edits.items():
        if text is None:
            files.pop(path)
        else:
            files[path] = text
    return files


class CheckIncludesTests(unittest.TestCase):
    def check(self, files, *args):
        top = make_tree(files)
        self.addCleanup(shutil.rmtree, top)
        return run(top, *args)

    def test_a_tree_that_keeps_its_rules_passes(self):
        code, out, err = self.check(CLEAN)
        self.assertEqual((code, out, err), (0, "", ""))

    def test_an_include_the_rules_forbid_is_named_with_file_and_line(self):
        cases = [
            # (file, text, the line the checker must print)
            ("app/models/Money.hpp", '#include <vector>\n#include "billing/Billing.hpp"\n',
             'app/models/Money.hpp:2: #include "billing/Billing.hpp": app/models may not include app/billing'),
            ("clients/core/src/Bytes.cpp", "#include <quarro/platform/ui/View.hpp>\n",
             "clients/core/src/Bytes.cpp:1: #include <quarro/platform/ui/View.hpp>: "
             "clients/core may not include platform/ui"),
            ("platform/foundation/src/Hex.cpp", '#include "../../ui/include/quarro/platform/ui/View.hpp"\n',
             'platform/foundation/src/Hex.cpp:1: #include "../../ui/include/quarro/platform/ui/View.hpp": '
             "platform/foundation may not include platform/ui"),
            # Shipped code never includes the test support; tests may.
            ("app/billing/Billing.hpp", "#include <quarro/testing/TempDir.hpp>\n",
             "app/billing/Billing.hpp:1: #include <quarro/testing/TempDir.hpp>: "
             "app/billing may not include testing/support"),
            ("app/billing/Billing.hpp", '#include "tests/Helper.hpp"\n',
             'app/billing/Billing.hpp:1: #include "tests/Helper.hpp": shipped code includes a test file'),
        ]
        for path, text, expected in cases:
            with self.subTest(path=path, text=text):
                files = changed({path: text, "app/billing/tests/Helper.hpp": ""})
                code, out, _ = self.check(files)
                self.assertEqual(code, 1)
                self.assertTrue(out.startswith(expected), out)

    def test_includes_are_counted_in_the_folder_they_land_in(self):
        # Every include below lands where the comment says; the rules allow nothing, so each one that leaves
        # its folder is printed with the folder it reaches.
        files = {
            "app/CMakeLists.txt": "target_include_directories(quarro_app PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})\n",
            "app/bridge/CMakeLists.txt": "target_include_directories(quarro_bridge PUBLIC\n"
            "  ${CMAKE_CURRENT_SOURCE_DIR})\n",
            "app/bridge/Piece.hpp": "",
            "app/bridge/Facade.hpp": "",
            "app/bridge/INCLUDES": "",
            "app/shell/Shell.cpp": "\n".join([
                '#include "Shell.hpp"',  # 1: beside the file: its own folder
                '#include "orgs/Org.hpp"',  # 2: quoted, through app/: app/orgs
                "#include <orgs/Org.hpp>",  # 3: angle, through app/: app/orgs
                '#include "quarro/platform/ui/View.hpp"',  # 4: quoted, through an include/ folder
                "#include <quarro/client/Bytes.hpp>",  # 5: the core
                "#include <vector>",  # 6: the system's: not checked
                '#include "quarro/Version.hpp"',  # 7: generated: not checked
                '#include "Org.hpp"',  # 8: not beside the file nor in an include folder: not checked
                '#include "../orgs/Org.hpp"',  # 9: relative to the file: app/orgs
                '#include "sub/Part.hpp"',  # 10: beside the file, in a sub-folder
                '#include "Common.hpp"',  # 11: beside the file although app/orgs has one too
            ]) + "\n",
            "app/shell/Shell.hpp": "",
            "app/shell/Common.hpp": "",
            # Beside the file, although an include folder (app/bridge) has one too; then app/bridge.
            "app/shell/sub/Part.hpp": '#include "Piece.hpp"\n#include "Facade.hpp"\n',
            "app/shell/sub/Piece.hpp": "",
            "app/shell/INCLUDES": "",
            "app/orgs/Org.hpp": "",
            "app/orgs/Common.hpp": "",
            "app/orgs/INCLUDES": "",
            "clients/core/include/quarro/client/Bytes.hpp": "",
            "platform/ui/include/quarro/platform/ui/View.hpp": "",
        }
        code, out, _ = self.check(files, "app")
        self.assertEqual(code, 1)
        reported = {line.split(": ")[0]: line.split("may not include ")[1].split(" ")[0] for line in out.splitlines()}
        shell = "app/shell/Shell.cpp"
        self.assertEqual(reported, {f"{shell}:2": "app/orgs", f"{shell}:3": "app/orgs", f"{shell}:4": "platform/ui",
                                    f"{shell}:5": "clients/core", f"{shell}:9": "app/orgs",
                                    "app/shell/sub/Part.hpp:2": "app/bridge"})

    def test_tests_may_include_what_their_folder_may_and_their_own_extras(self):
        test = "app/billing/tests/BillingTests.cpp"
        cases = [
            # (rules of app/billing, include of the test, allowed)
            ("app/models\n", "<quarro/testing/TempDir.hpp>", True),
            ("app/models\n", '"models/Money.hpp"', True),
            ("app/models\n", '"orgs/Org.hpp"', False),
            ("app/models\ntests: app/orgs\n", '"orgs/Org.hpp"', True),
        ]
        for rules, include, allowed in cases:
            with self.subTest(rules=rules, include=include):
                files = changed({"app/billing/INCLUDES": rules, test: f"#include {include}\n", "app/orgs/Org.hpp": "",
                                 "app/orgs/INCLUDES": ""})
                code, out, _ = self.check(files)
                self.assertEqual(code, 0 if allowed else 1, out)
        # A tests: line does not open the folder's shipped code.
        files = changed({"app/billing/INCLUDES": "app/models\ntests: app/orgs\n",
                         "app/billing/Billing.hpp": '#include "orgs/Org.hpp"\n', "app/orgs/Org.hpp": "",
                         "app/orgs/INCLUDES": ""})
        code, out, _ = self.check(files)
        self.assertEqual(code, 1)
        self.assertIn("app/billing/Billing.hpp:1:", out)

    def test_folders_that_include_each_other_are_named_with_the_includes(self):
        files = changed({"app/billing/INCLUDES": "app/*\nplatform/*\n", "app/models/INCLUDES": "app/*\nplatform/*\n",
                         "app/models/Money.hpp": '#include "orgs/Org.hpp"\n',
                         "app/orgs/Org.hpp": '#include <vector>\n#include "billing/BillingRow.hpp"\n',
                         "app/orgs/INCLUDES": "app/billing\n"})
        code, out, _ = self.check(files)
        self.assertEqual(code, 1)
        self.assertIn("folders that include each other in a circle: app/billing, app/models, app/orgs", out)
        self.assertIn("one circle: app/billing -> app/models -> app/orgs -> app/billing", out)
        self.assertIn('app/billing -> app/models:\n    app/billing/Billing.hpp:1: #include "models/Money.hpp"', out)
        self.assertIn('app/models -> app/orgs:\n    app/models/Money.hpp:1: #include "orgs/Org.hpp"', out)
        self.assertIn('app/orgs -> app/billing:\n    app/orgs/Org.hpp:2: #include "billing/BillingRow.hpp"', out)
        # Tests sit on top of everything: a test that includes a folder above its own makes no circle.
        files = changed({"app/models/INCLUDES": "platform/foundation\ntests: app/billing\n",
                         "app/models/tests/MoneyTests.cpp": '#include "billing/Billing.hpp"\n'})
        self.assertEqual(self.check(files)[0], 0)

    def test_a_sub_folder_with_rules_of_its_own_is_a_folder_apart(self):
        # app/stream/media and app/stream/window keep their own rules; app/stream/Old.hpp has none beside it and
        # belongs to app/stream. A line naming app/stream covers its sub-folders.
        base = changed({
            "app/stream/INCLUDES": "app/models\n",
            "app/stream/Old.hpp": "",
            "app/stream/media/INCLUDES": "app/models\ntests: app/stream/window\n",
            "app/stream/media/Decoder.hpp": '#include "models/Money.hpp"\n',
            "app/stream/media/tests/DecoderTests.cpp": '#include "stream/media/Decoder.hpp"\n'
            '#include "stream/window/tests/WindowSupport.hpp"\n',
            "app/stream/window/INCLUDES": "app/stream/media\n",
            "app/stream/window/Window.hpp": '#include "stream/media/Decoder.hpp"\n',
            "app/stream/window/tests/WindowSupport.hpp": '#include "stream/window/Window.hpp"\n',
            "app/billing/INCLUDES": "app/models\napp/stream\nplatform/*\n",
            "app/billing/Billing.hpp": '#include "models/Money.hpp"\n#include "BillingRow.hpp"\n'
            '#include "stream/window/Window.hpp"\n',
        })
        cases = [
            # (edits, the line the checker must print, or None when the tree keeps its rules)
            ({}, None),
            ({"app/stream/media/INCLUDES": "app/models\n"},
             'app/stream/media/tests/DecoderTests.cpp:2: #include "stream/window/tests/WindowSupport.hpp": '
             "app/stream/media may not include app/stream/window (see app/stream/media/INCLUDES)"),
            ({"app/stream/media/Decoder.hpp": '#include "stream/Old.hpp"\n'},
             'app/stream/media/Decoder.hpp:1: #include "stream/Old.hpp": '
             "app/stream/media may not include app/stream (see app/stream/media/INCLUDES)"),
            ({"app/stream/Old.hpp": '#include "stream/window/Window.hpp"\n'},
             'app/stream/Old.hpp:1: #include "stream/window/Window.hpp": '
             "app/stream may not include app/stream/window (see app/stream/INCLUDES)"),
            # Without rules of its own a sub-folder is part of the folder above it.
            ({"app/stream/window/INCLUDES": None},
             'app/stream/window/Window.hpp:1: #include "stream/media/Decoder.hpp": '
             "app/stream may not include app/stream/media (see app/stream/INCLUDES)"),
        ]
        for edits, expected in cases:
            with self.subTest(edits=edits):
                files = dict(base)
                for path, text in edits.items():
                    if text is None:
                        files.pop(path)
                    else:
                        files[path] = text
                code, out, _ = self.check(files)
                if expected is None:
                    self.assertEqual((code, out), (0, ""))
                else:
                    self.assertEqual(code, 1, out)
                    self.assertIn(expected + "\n", out)
        # Sub-folders that include each other are a circle like any other.
        files = dict(base)
        files["app/stream/media/INCLUDES"] = "app/models\napp/stream/window\n"
        files["app/stream/media/Decoder.hpp"] = '#include "stream/window/Window.hpp"\n'
        code, out, _ = self.check(files)
        self.assertEqual(code, 1)
        self.assertIn("folders that include each other in a circle: app/stream/media, app/stream/window", out)

    def test_a_circle_beside_the_roots_is_named_when_every_root_is_checked(self):
        files = changed({"testing/support/include/quarro/testing/TempDir.hpp": '#include "quarro/testing/Fake.hpp"\n',
                         "testing/fakes/include/quarro/testing/Fake.hpp": "#include <quarro/testing/TempDir.hpp>\n"})
        code, out, _ = self.check(files)
        self.assertEqual(code, 1)
        self.assertIn("folders that include each other in a circle: testing/fakes, testing/support", out)
        self.assertIn('testing/support -> testing/fakes:\n'
                      '    testing/support/include/quarro/testing/TempDir.hpp:1: #include "quarro/testing/Fake.hpp"', out)
        # A run over some roots keeps to the circles that pass through them.
        self.assertEqual(self.check(files, "app")[:2], (0, ""))

    def test_rules_files_are_required_and_must_name_folders(self):
        code, out, _ = self.check(changed({"app/billing/INCLUDES": None}))
        self.assertEqual(code, 1)
        self.assertEqual(out, "app/billing/INCLUDES: missing: every folder states what it may include\n")
        code, out, _ = self.check(changed({"app/billing/INCLUDES": "app/models\napp/biling\nplatform/ui extra\n"}))
        self.assertEqual(code, 1)
        self.assertIn("app/billing/INCLUDES:2: names no folder: app/biling", out)
        self.assertIn("app/billing/INCLUDES:3: not a folder or header: platform/ui extra", out)
        code, out, _ = self.check(changed({"clients/core/INCLUDES": "platform/foundation/include/Nope.hpp\n"}))
        self.assertEqual(code, 1)
        self.assertIn("clients/core/INCLUDES:1: names no header: platform/foundation/include/Nope.hpp", out)

    def test_a_line_may_name_one_header_of_a_folder(self):
        clock = "platform/foundation/include/quarro/platform/foundation/Clock.hpp"
        hex_ = "platform/foundation/include/quarro/platform/foundation/Hex.hpp"
        bytes_ = "clients/core/src/Bytes.cpp"
        test = "clients/core/tests/BytesTests.cpp"
        cases = [
            # (rules of clients/core, the file that includes, its include, allowed)
            (f"{hex_}\n", bytes_, "<quarro/platform/foundation/Hex.hpp>", True),
            (f"{hex_}\n", bytes_, '"quarro/platform/foundation/Clock.hpp"', False),
            ("platform/foundation/include/*/Hex.hpp\n", bytes_, "<quarro/platform/foundation/Hex.hpp>", True),
            (f"{hex_}\ntests: {clock}\n", bytes_, "<quarro/platform/foundation/Clock.hpp>", False),
            (f"{hex_}\ntests: {clock}\n", test, "<quarro/platform/foundation/Clock.hpp>", True),
        ]
        for rules, path, include, allowed in cases:
            with self.subTest(rules=rules, path=path, include=include):
                files = changed({"clients/core/INCLUDES": rules, clock: "", path: f"#include {include}\n",
                                 "clients/core/include/quarro/client/Bytes.hpp": ""})
                code, out, _ = self.check(files)
                self.assertEqual(code, 0 if allowed else 1, out)
                if not allowed:
                    self.assertIn(f"{path}:1: #include {include}: clients/core may not include platform/foundation",
                                  out)

    def test_files_count_as_they_are_on_disk(self):
        top = make_tree(CLEAN)
        self.addCleanup(shutil.rmtree, top)
        # A file not yet added to git is checked; a tracked file deleted from disk is not read.
        with open(os.path.join(top, "app/models/New.hpp"), "w") as f:
            f.write('#include "billing/Billing.hpp"\n')
        os.remove(os.path.join(top, "app/billing/BillingRow.hpp"))
        code, out, _ = run(top)
        self.assertEqual(code, 1)
        self.assertTrue(out.startswith('app/models/New.hpp:1: #include "billing/Billing.hpp": '
                                       "app/models may not include app/billing"), out)
        self.assertNotIn("BillingRow", out)

    def test_testing_and_the_extension_keep_rules_of_their_own(self):
        cases = [
            # (edits, the line the checker must print)
            ({"testing/support/INCLUDES": None},
             "testing/support/INCLUDES: missing: every folder states what it may include"),
            ({"files-extension/INCLUDES": ""}, "files-extension/Extension.cpp:1: #include <quarro/client/Bytes.hpp>: "
             "files-extension may not include clients/core (see files-extension/INCLUDES)"),
            ({"testing/support/include/quarro/testing/TempDir.hpp": "#include <quarro/platform/ui/View.hpp>\n"},
             "testing/support/include/quarro/testing/TempDir.hpp:1: #include <quarro/platform/ui/View.hpp>: "
             "testing/support may not include platform/ui (see testing/support/INCLUDES)"),
        ]
        for edits, expected in cases:
            with self.subTest(edits=edits):
                files = changed(edits)
                self.assertEqual(self.check(files, "app", "clients", "platform")[:2], (0, ""))
                code, out, _ = self.check(files, "testing", "files-extension")
                self.assertEqual((code, out), (1, expected + "\n"))

    def test_only_the_roots_asked_for_are_checked(self):
        files = changed({"app/billing/INCLUDES": None, "app/models/Money.hpp": '#include "billing/Billing.hpp"\n'})
        self.assertEqual(self.check(files, "clients", "platform")[:2], (0, ""))
        code, out, _ = self.check(files, "app")
        self.assertEqual(code, 1)
        self.assertIn("app/billing/INCLUDES: missing", out)
        self.assertIn("app/models/Money.hpp:1:", out)

    def test_the_exit_status_says_what_happened(self):
        clean = make_tree(CLEAN)
        self.addCleanup(shutil.rmtree, clean)
        broken = make_tree(changed({"app/models/Money.hpp": '#include "billing/Billing.hpp"\n'}))
        self.addCleanup(shutil.rmtree, broken)
        plain = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, plain)
        cases = [
            (["-C", clean], 0, ""),
            (["-C", broken], 1, ""),
            (["-C", clean, "testing", "files-extension"], 0, ""),
            (["-C", clean, "scripts"], 2, "unknown root scripts"),
            (["-C", plain], 2, "not a git work tree"),
            (["--no-such-flag"], 2, "usage: check-includes"),
        ]
        for args, status, message in cases:
            with self.subTest(args=args):
                out = subprocess.run([sys.executable, CHECKER, *args], capture_output=True, text=True)
                self.assertEqual(out.returncode, status, out.stdout + out.stderr)
                self.assertIn(message, out.stderr)


if __name__ == "__main__":
    unittest.main()
