"""Spell checking in the page's text fields: words typed into a field get the engine's spelling
mark (a red wavy underline) in the languages of the desktop's locale, with US English when the
locale has no dictionary."""

import glob
import os
import time

from harness import SessionTest, page

# One field per word; each field's border colour finds it in a screenshot. The last field's word
# is misspelled in every language, so once it is marked the fields before it have been checked.
FIELDS = [
    ("us", "color", (0, 0, 255), ""),
    ("british", "colour", (0, 255, 0), ""),
    ("unchecked", "wrod", (0, 255, 255), " spellcheck='false'"),
    ("misspelled", "wrod", (0, 0, 128), ""),
]

FIELDS_PAGE = page("""
<style>
body { margin: 0; background: #fff; }
input { position: absolute; left: 40px; width: 400px; font: 40px sans-serif; color: #000;
        background: #fff; border: 4px solid; outline: none; }
</style>
%s
<script>
addEventListener('load', () => { document.querySelector('input').focus(); report('ready'); });
</script>
""" % "\n".join(
    f"<input id='{name}' style='top:{40 + 110 * i}px; border-color: rgb{colour}'{attributes}>"
    for i, (name, _, colour, attributes) in enumerate(FIELDS)))


# Where the engine's spell checker (Enchant with Hunspell) finds dictionaries, by language tag.
DICTIONARY_DIRECTORIES = ("/usr/share/hunspell", "/usr/share/myspell", "/usr/share/myspell/dicts")


def has_dictionary(language):
    """Whether a dictionary for `language` ("de_DE") or its bare language ("de") is installed."""
    bare = language.split("_")[0]
    return any(glob.glob(os.path.join(directory, name + ".dic"))
               for directory in DICTIONARY_DIRECTORIES for name in (language, bare, bare + "_*"))


def has_exact_dictionary(language):
    """Whether the dictionary of exactly `language` ("en_GB") is installed, not only a sibling."""
    return any(os.path.exists(os.path.join(directory, language + ".dic")) for directory in DICTIONARY_DIRECTORIES)


def locale_without_dictionary():
    """A real locale of a language for which no dictionary is installed here."""
    for language in ("de_DE", "fr_FR", "nl_NL", "fi_FI", "is_IS", "ga_IE"):
        if not has_dictionary(language):
            return language + ".UTF-8"
    return None


def is_mark(pixel):
    red, green, blue = pixel
    return red >= 200 and green <= 110 and blue <= 110


class SpellCheckingTest(SessionTest):

    def type_words(self, lang):
        env = self.session.environment()
        env["LANG"] = lang
        self.session.fixture.pages["/"] = FIELDS_PAGE
        self.session.launch(env=env)
        self.session.fixture.wait_for(lambda r: r["kind"] == "ready")
        window = self.session.main_window()
        self.session.x("xdotool", "windowactivate", "--sync", window, check=False)
        for i, (_, word, _, _) in enumerate(FIELDS):
            if i:
                self.session.x("xdotool", "key", "Tab")
            self.session.x("xdotool", "type", "--delay", "30", word + " ")

    def marked_fields(self, timeout=20.0):
        """The fields whose box holds spelling-mark pixels, once the last field's word is marked."""
        deadline = time.monotonic() + timeout
        while True:
            shot = self.session.screenshot()
            marks = {name: self.has_mark(shot, colour) for name, _, colour, _ in FIELDS}
            if marks["misspelled"] or time.monotonic() > deadline:
                break
            time.sleep(0.3)
        missing = [name for name, mark in marks.items() if mark is None]
        if missing:
            path = os.path.join(self.session.logs, "screen.ppm")
            with open(path, "wb") as f:
                f.write(b"P6 %d %d 255\n" % (shot.width, shot.height) + shot.pixels)
            self.fail(f"fields {missing} not on the screen (kept in {path})")
        return {name for name, mark in marks.items() if mark}

    def has_mark(self, shot, border):
        """Whether the field with this border colour holds a spelling mark; None when the field is
        not on the screen. The field's box is the bounding box of its border colour."""
        wanted = bytes(border)
        xs, ys = [], []
        for y in range(shot.height):
            row = shot.pixels[y * shot.width * 3:(y + 1) * shot.width * 3]
            at = row.find(wanted)
            while at != -1:
                if at % 3 == 0:
                    xs.append(at // 3)
                    ys.append(y)
                at = row.find(wanted, at + 1)
        if not xs:
            return None
        for y in range(min(ys), max(ys) + 1):
            for x in range(min(xs), max(xs) + 1):
                if is_mark(shot.pixel(x, y)):
                    return True
        return False

    def test_us_english_locale_marks_british_spelling_and_misspellings(self):
        self.type_words("en_US.UTF-8")
        self.assertEqual(self.marked_fields(), {"british", "misspelled"})

    def test_british_english_locale_marks_us_spelling_and_misspellings(self):
        # The British dictionary is only a test dependency (scripts/install-deps.sh installs it).
        if not has_exact_dictionary("en_GB"):
            self.skipTest("no en_GB dictionary in %s: install the Debian package hunspell-en-gb"
                          % ", ".join(DICTIONARY_DIRECTORIES))
        self.type_words("en_GB.UTF-8")
        self.assertEqual(self.marked_fields(), {"us", "misspelled"})

    def test_locale_without_a_dictionary_falls_back_to_us_english(self):
        # Whichever dictionaries this machine has: the first candidate without one.
        lang = locale_without_dictionary()
        self.assertIsNotNone(lang, "every candidate locale has a dictionary installed")
        self.type_words(lang)
        self.assertEqual(self.marked_fields(), {"british", "misspelled"})

    def test_c_locale_checks_in_us_english(self):
        self.type_words("C.UTF-8")
        self.assertEqual(self.marked_fields(), {"british", "misspelled"})
