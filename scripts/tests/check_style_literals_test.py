"""scripts/check-style-literals on a small tree laid out like the app."""

import contextlib
import importlib.machinery
import importlib.util
import io
import os
import shutil
import subprocess
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check-style-literals")


def load_checker():
    loader = importlib.machinery.SourceFileLoader("check_style_literals", CHECKER)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
    loader.exec_module(module)
    return module


checker = load_checker()

# Steps of the scale, names, later arguments, comments and texts: none of them is a literal.
CLEAN = """#include "design/TypeScale.hpp"
// Font::system(13) was the old way
View card(double scale, Font font, double radius) {
  auto a = Text("RoundedRectangle(12)").font(TypeScale::body(FontWeight::semibold));
  auto b = Text("x").font(TypeScale::scaled(TypeScale::caption(), scale)).font(font);
  auto c = RoundedRectangle(RadiusScale::card, false).fill(p.base200);  /* RoundedRectangle(8) */
  auto d = RoundedRectangle(radius).clipShape(RoundedRectangle(RadiusScale::box * scale));
  auto e = Font::system(font.size, FontWeight::bold);
  auto headerFont = font; auto titleFont(font); auto f = ui::Font{};
  return VStack(12, HAlign::leading, a, b, c, d);
}
"""


class CheckStyleLiterals(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="check-style-literals-")
        self.addCleanup(shutil.rmtree, self.top)

    def tree(self, files):
        for path, text in files.items():
            full = os.path.join(self.top, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        subprocess.run(["git", "init", "-q", self.top], check=True)
        subprocess.run(["git", "-C", self.top, "add", "-A"], check=True)

    def run_checker(self, *args):
        out, err = io.StringIO(), io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            try:
                code = checker.main(["-C", self.top, *args])
            except SystemExit as e:
                code = e.code
        return code, out.getvalue(), err.getvalue()

    def test_steps_names_comments_and_texts_pass(self):
        self.tree({"app/billing/Card.cpp": CLEAN})
        self.assertEqual(self.run_checker(), (0, "", ""))

    def test_each_literal_is_reported_with_its_line(self):
        cases = [
            ("Text(x).font(Font::system(13));", "Font::system(13"),
            ("Text(x).font(ui::Font::system(12, FontWeight::bold).monospaced());", "ui::Font::system(12"),
            ("Text(x).font(platform::ui::Font::system(.5));", "platform::ui::Font::system(.5"),
            ("Text(x).font(Font::system(compact ? small : 11));", "Font::system(compact ? small : 11"),
            ("Text(x).font(Font::system(11 * s));", "Font::system(11 * s"),
            ("Text(x).font(Font{13, FontWeight::bold});", "Font{13"),
            ("Text(x).font(ui::Font(9));", "ui::Font(9"),
            ("auto shape = RoundedRectangle(12);", "RoundedRectangle(12"),
            ("auto shape = ui::RoundedRectangle(8 * s);", "ui::RoundedRectangle(8 * s"),
            ("auto shape = RoundedRectangle(std::max(r, 4.0));", "RoundedRectangle(std::max(r, 4.0)"),
        ]
        for line, text in cases:
            with self.subTest(line=line):
                self.tree({"app/orgs/Page.cpp": CLEAN + line + "\n"})
                code, out, _ = self.run_checker()
                self.assertEqual(code, 1)
                self.assertEqual(out, f"app/orgs/Page.cpp:12: {text}: name a step of app/design/TypeScale.hpp\n")

    def test_design_folder_other_roots_and_other_files_are_not_checked(self):
        literal = "auto f = Font::system(13); auto r = RoundedRectangle(12);\n"
        self.tree({
            "app/design/TypeScale.hpp": literal,
            "app/design/showcase/Showcase.cpp": literal,
            "platform/ui/src/Gallery.cpp": literal,
            "app/billing/README.md": literal,
            "app/billing/notes.txt": literal,
        })
        self.assertEqual(self.run_checker(), (0, "", ""))

    def test_tests_headers_and_page_shots_are_checked(self):
        self.tree({
            "app/billing/tests/CardTests.cpp": "auto f = Font::system(13);\n",
            "app/billing/Card.hpp": "// a card\ninline auto r = RoundedRectangle(16);\n",
            "testing/appshots/pages/BillingShots.cpp": "auto f = ui::Font::system(11);\n",
        })
        code, out, _ = self.run_checker()
        self.assertEqual(code, 1)
        self.assertEqual(sorted(out.splitlines()), [
            "app/billing/Card.hpp:2: RoundedRectangle(16: name a step of app/design/TypeScale.hpp",
            "app/billing/tests/CardTests.cpp:1: Font::system(13: name a step of app/design/TypeScale.hpp",
            "testing/appshots/pages/BillingShots.cpp:1: ui::Font::system(11: name a step of app/design/TypeScale.hpp",
        ])

    def test_bad_usage_exits_2(self):
        self.tree({"app/billing/Card.cpp": CLEAN})
        for args in (["--no-such-flag"], ["-C", os.path.join(self.top, "missing")]):
            with self.subTest(args=args):
                code, _, err = self.run_checker(*args)
                self.assertEqual(code, 2)
                self.assertIn("usage: check-style-literals", err)


if __name__ == "__main__":
    unittest.main()
