"""The command set as the package reads it from the installed header, and the records built
from it. These tests need no running system."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import kova
from kova import _header, commandset


def run_python(code, **env):
    """Runs code in a fresh interpreter with extra environment; its completed process."""
    return subprocess.run([sys.executable, "-B", "-c", code], capture_output=True, text=True,
                          env={**os.environ, **env}, timeout=60)


class HeaderParsing(unittest.TestCase):
    def test_kept_and_left_out_macros(self):
        text = (
            "#ifndef GUARD_H\n#define GUARD_H\n"
            "/* a comment\n   over lines */\n"
            "#define A_HEX 0xF000u  /* trailing comment */\n"
            "#define A_DEC 42\n"
            "#define A_TEXT \"say \\\"hi\\\"\"\n"
            "#define A_LIST \\\n    \"one:\", \"two, three:\", \\\n        \"four:\"\n"
            "#define A_ALIAS A_DEC\n"
            "#define A_FUNC(x) ((x) + 1)\n"
            "#define A_EXPR (A_DEC << 8)\n"
            "#define A_CAST ((int32_t)0x80000000)\n"
            "#define A_LONG 0x1F /* BSC_READ, BSC_WRITE: what it means */\n"
        )
        macros = _header.parse(text)
        cases = {"A_HEX": 0xF000, "A_DEC": 42, "A_TEXT": 'say "hi"',
                 "A_LIST": ("one:", "two, three:", "four:"), "A_ALIAS": 42, "A_LONG": 0x1F}
        for name, expected in cases.items():
            with self.subTest(name=name):
                self.assertEqual(macros[name].value, expected)
        for name in ("GUARD_H", "A_FUNC", "A_EXPR", "A_CAST"):
            with self.subTest(name=name):
                self.assertNotIn(name, macros)
        self.assertEqual(macros["A_LONG"].comment, "BSC_READ, BSC_WRITE: what it means")

    def test_header_is_the_installed_one(self):
        prefix = os.environ.get("KOVA_TEST_PREFIX")
        if prefix is None:
            self.fail("KOVA_TEST_PREFIX names the install prefix under test")
        self.assertTrue(os.path.abspath(kova.__file__).startswith(os.path.abspath(prefix)),
                        kova.__file__)
        self.assertTrue(os.path.exists(os.path.join(commandset._header_dir(), "vexa32mc_bsc.h")))


class CommandSet(unittest.TestCase):
    def test_codes_flags_and_texts(self):
        self.assertEqual(kova.Command.BSC_WRITE, 0x01)
        self.assertEqual(kova.Command.LIST_STATIONS, 0x23)
        self.assertEqual(len(kova.Command), 0x26 - (0x20 - 0x13))
        self.assertEqual(kova.BscFlag.TRANSPARENT | kova.BscFlag.ETB, 0x03)
        self.assertEqual(kova.LibraryResult.NO_BLOCK, 0xFE)
        self.assertEqual(kova.command_name(kova.Command.READ_CODE_VERSION), "READ_CODE_VERSION")
        self.assertEqual(kova.command_name(0x1A), "0x1a")
        self.assertEqual(kova.command_name(0x26), "UNKNOWN COMMAND!")

    def test_return_code_texts_depend_on_the_command(self):
        cases = [
            (kova.Command.BSC_WRITE, 2, "Transmit buffers are full"),
            (kova.Command.ADD_STATION, 2, "The station had already been added"),
            (kova.Command.ADD_STATION, 7, "The maximum of 32 stations has been reached"),
            (kova.Command.BSC_READ, 7, "Invalid station number"),
            (kova.Command.BSC_READ, 0, "The action was performed successfully"),
            (kova.Command.BSC_WRITE, 10, "Hardware timeout error"),
            (kova.Command.BSC_READ, 0x55, None),
        ]
        for command, code, text in cases:
            with self.subTest(command=command.name, code=code):
                self.assertEqual(kova.return_code_text(command, code), text)

    def test_record_layouts_fill_their_records(self):
        cases = [
            (commandset.OPERATIONAL_STATS, "OPSTATS_SIZE", 42),
            (commandset.BSC_ERROR_STATS, "BSC_ERR_SIZE", 23),
            (commandset.LINK_STATUS, "LINK_STATUS_SIZE", 6),
            (commandset.STATION_ENTRY, "STATION_ENTRY_SIZE", 10),
            (commandset.COMMS_ERROR_STATS, "COMMS_ERR_COUNTERS", 8),
        ]
        for layout, size_name, fields in cases:
            with self.subTest(record=layout.name):
                self.assertEqual(layout.size, commandset.value(size_name))
                self.assertEqual(len(layout.fields), fields)
                offsets = [offset for _, offset, _, _ in layout.fields]
                self.assertEqual(offsets, sorted(set(offsets)))

    def test_operational_stats_decode_little_endian_with_names_and_labels(self):
        data = bytes(range(84))
        stats = kova.Record.decode(commandset.OPERATIONAL_STATS, data)
        self.assertEqual(stats["rx_frames_processed"], 0x0100)
        self.assertEqual(stats.sent_enq, 0x0B0A)           # counter 5, bytes 10 and 11
        self.assertEqual(stats.received_nak, 0x4140)        # counter 32
        self.assertEqual(stats.cam_received_disc, 0x4342)   # counter 33
        self.assertEqual(stats.total_selects, 0x5352)       # counter 41
        self.assertEqual(stats.label("sent_ack0"), "ACK0:")
        self.assertEqual(stats.label("total_polls"), "Total polls:")
        self.assertEqual(list(stats)[:2], ["rx_frames_processed", "syncs_parsed"])
        later = kova.Record.decode(commandset.OPERATIONAL_STATS, bytes([1]) + data[1:])
        change = later - stats
        self.assertEqual(change["rx_frames_processed"], 1)
        self.assertEqual(sum(change.values()), 1)
        with self.assertRaises(AttributeError):
            stats.no_such_counter
        with self.assertRaises(ValueError):
            kova.Record.decode(commandset.OPERATIONAL_STATS, data[:83])

    def test_bsc_error_names_come_from_the_labels(self):
        errors = kova.Record.decode(commandset.BSC_ERROR_STATS, bytes(46))
        self.assertIn("receiver_text_discards_bad_bcc", errors)
        self.assertEqual(errors.label("receiver_text_discards_bad_bcc"),
                         "Receiver text discards, bad BCC:")

    def test_text_flags(self):
        cases = [(0, False, "ETX"), (1, True, "ETX"), (2, False, "ETB"), (5, True, "ITB"),
                 (6, False, "ETB")]
        for flags, transparent, end in cases:
            with self.subTest(flags=flags):
                text = kova.Text.from_flags(b"ab", flags)
                self.assertEqual((text.transparent, text.end), (transparent, end))


class OneSource(unittest.TestCase):
    """The package follows the header it finds: a changed header changes the types, and a
    header that lacks a value fails the import."""

    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir)
        for name in ("vexa32mc.h", "vexa32mc_bsc.h"):
            shutil.copy(os.path.join(commandset._header_dir(), name), self.dir)
        with open(os.path.join(self.dir, "vexa32mc_bsc.h"), encoding="utf-8") as header:
            self.text = header.read()

    def write(self, text):
        with open(os.path.join(self.dir, "vexa32mc_bsc.h"), "w", encoding="utf-8") as header:
            header.write(text)

    def test_a_changed_command_code_changes_the_package(self):
        self.write(self.text.replace("#define VEXA_CMD_OPEN_LINK 0x02",
                                     "#define VEXA_CMD_OPEN_LINK 0x1B"))
        result = run_python("import kova; print(int(kova.Command.OPEN_LINK))",
                            KOVA_VEXA_INCLUDE_DIR=self.dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, "27\n")

    def test_a_missing_counter_fails_the_import(self):
        self.write(self.text.replace("#define VEXA_OPSTATS_TOTAL_SELECTS 41", ""))
        result = run_python("import kova", KOVA_VEXA_INCLUDE_DIR=self.dir)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("HeaderError: OperationalStats: counter 41 has no name", result.stderr)

    def test_a_missing_header_fails_the_import(self):
        os.remove(os.path.join(self.dir, "vexa32mc_bsc.h"))
        result = run_python("import kova", KOVA_VEXA_INCLUDE_DIR=self.dir)
        self.assertIn("HeaderError: cannot read the library's header", result.stderr)


class WithoutADriver(unittest.TestCase):
    def test_card_says_the_driver_could_not_be_opened(self):
        with tempfile.TemporaryDirectory() as root:
            result = run_python(
                "import kova\n"
                "try:\n    kova.Card(0).register()\n"
                "except kova.DriverUnavailable as e:\n    print('unavailable:', e)\n",
                KOVA_ROOT=root)
        self.assertEqual(result.stdout, "unavailable: the driver could not be opened\n",
                         result.stderr)

    def test_card_numbers_are_checked(self):
        for number in (-1, 16):
            with self.subTest(number=number), self.assertRaises(ValueError):
                kova.Card(number)

    def test_every_call_of_the_header_is_typed(self):
        header = open(os.path.join(commandset._header_dir(), "vexa32mc.h"), encoding="utf-8").read()
        calls = set(re.findall(r"VEXA_API\s+[\w\s\*]+?\b(\w+)\s*\(", header))
        self.assertIn("VEXAControlSized", calls)
        library = kova.library()
        untyped = {c for c in calls if getattr(library, c).argtypes is None}
        self.assertEqual(untyped, {"VEXAInstallWindowHook"})

    def test_version_is_the_headers(self):
        self.assertEqual(kova.version(), (commandset.value("VERSION_MAJOR"),
                                          commandset.value("VERSION_MINOR"),
                                          commandset.value("VERSION_PATCH")))


if __name__ == "__main__":
    unittest.main()
