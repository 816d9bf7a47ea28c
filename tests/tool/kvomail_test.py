#!/usr/bin/env python3
"""Tests of the kvomail command-line tool, run as a user runs it.

ctest runs one test class per test:  kvomail_test.py ShowTest
Environment: KVOMAIL (the tool), KVOMAIL_SAMPLE (examples/sample.eml), KVOMAIL_VERSION.
"""
import base64
import fcntl
import json
import os
import pty
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

KVOMAIL = os.environ.get("KVOMAIL", "kvomail")
# A Windows build runs its programs through this (the Wine wrapper); empty on POSIX.
RUNNER = [os.environ["KVOMAIL_RUNNER"]] if os.environ.get("KVOMAIL_RUNNER") else []
WINDOWS = bool(RUNNER)
EXE = ".exe" if WINDOWS else ""
SAMPLE = os.environ.get("KVOMAIL_SAMPLE", "")
VERSION = os.environ.get("KVOMAIL_VERSION", "")
MAIL_SERVERS = os.environ.get("KVOMAIL_MAIL_SERVERS", "")  # tests/integration/mail_servers.sh
EXAMPLES = os.environ.get("KVOMAIL_EXAMPLES", "")  # where send_message and list_maildrop were built
MAN_PAGE = os.environ.get("KVOMAIL_MAN", "")  # docs/kvomail.1

# The attachment of the sample message, decoded.
SAMPLE_CSV = (b"item,owner,due\r\n"
              b"Release notes for 1.0,Ada,2026-12-18\r\n"
              b"Review the SMTP time-outs,Ben,2026-12-21\r\n"
              b"Book the room for January,Chidi,2027-01-05\r\n")

ERROR_LINE = re.compile(r"^kvomail \w+: .+: .+ \((EMAIL_[A-Z0-9_]+) (-?\d+)\)$")

# The tool reads ~/.config/kvomail/config, ~/.netrc and keeps state under ~/.local/state: a test
# never sees the settings of whoever runs it.
_HOME = tempfile.TemporaryDirectory(prefix="kvomail-home-")
ISOLATED = {"HOME": _HOME.name, "XDG_CONFIG_HOME": os.path.join(_HOME.name, "config"),
            "XDG_STATE_HOME": os.path.join(_HOME.name, "state")}


def run(*args, stdin=b"", env=None, cwd=None, unset=()):
    """Runs the tool without a controlling terminal, so that nothing can wait on a prompt."""
    full_env = dict(os.environ)
    full_env.pop("KVOMAIL_PASSWORD", None)
    full_env.pop("NETRC", None)
    full_env.update(ISOLATED)
    if env:
        full_env.update(env)
    for name in unset:
        full_env.pop(name, None)
    return subprocess.run([*RUNNER, KVOMAIL, *args], input=stdin, capture_output=True, env=full_env, cwd=cwd,
                          timeout=120, start_new_session=True)


def message(*lines):
    """Message text from lines, with CR LF line ends."""
    return "\r\n".join(lines).encode("latin-1") + b"\r\n"


def mail_error(result):
    """(name, code) of the tool's error line, or None."""
    for line in result.stderr.decode(errors="replace").splitlines():
        found = ERROR_LINE.match(line)
        if found:
            return found.group(1), int(found.group(2))
    return None


class ToolCase(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="kvomail-test-")
        self.tmp = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def write(self, name, data):
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def ok(self, *args, **kwargs):
        result = run(*args, **kwargs)
        self.assertEqual(result.returncode, 0, f"kvomail {' '.join(args)}\nstderr: {result.stderr.decode()}")
        return result

    def show_json(self, path, *extra):
        result = self.ok("show", "--json", *extra, path)
        # The output must be JSON that an independent tool accepts, not just our own reader.
        check = subprocess.run([sys.executable, "-m", "json.tool"], input=result.stdout, capture_output=True)
        self.assertEqual(check.returncode, 0, check.stderr.decode() + "\n" + result.stdout.decode(errors="replace"))
        return json.loads(result.stdout)


class ShowTest(ToolCase):
    def test_sample_summary_structure_and_body(self):
        out = self.ok("show", SAMPLE).stdout.decode()
        lines = out.splitlines()
        self.assertEqual(lines[:5], [
            "From:    Ada Lindqvist <ada@example.org>",
            "To:      Ben Okafor <ben@example.net>",
            "Cc:      Planning Team <planning@example.net>",
            "Date:    Tue, 15 Dec 2026 09:30:00 +0100",
            "Subject: Minutes of the planning meeting",
        ])
        self.assertIn("Structure:\n  multipart/mixed\n", out)
        self.assertRegex(out, r"\n    1  text/plain  \d+ bytes\n")
        self.assertIn(f'\n    2  text/csv  attachment  "minutes.csv"  {len(SAMPLE_CSV)} bytes\n', out)
        body = out.split("Body (text/plain; charset=us-ascii):\n", 1)[1]
        self.assertTrue(body.startswith("Hello Ben,\n\nthe minutes"), body)
        self.assertTrue(body.endswith("Regards,\nAda\n"), body)
        self.assertNotIn("\r", out)

    def test_headers_prints_every_field_in_order(self):
        out = self.ok("show", "--headers", SAMPLE).stdout.decode()
        header_block = out.split("\n\nStructure:", 1)[0]
        names = [line.split(":", 1)[0] for line in header_block.splitlines() if not line.startswith("\t")]
        self.assertEqual(names, ["Return-Path", "Received", "Received", "From", "To", "Cc", "Subject", "Date",
                                 "Message-ID", "MIME-Version", "Content-Type"])
        # A folded field keeps its continuation line, and two fields of one name keep their order.
        self.assertIn("Received: from mail.example.org (mail.example.org [192.0.2.10])\n"
                      "\tby mx.example.net with ESMTPS id 4KZ9x21qHvz;", header_block)
        self.assertLess(header_block.index("mx.example.net"), header_block.index("laptop.example.org"))

    def test_json_of_sample(self):
        data = self.show_json(SAMPLE, "--headers")
        self.assertEqual(data["from"], [{"name": "Ada Lindqvist", "address": "ada@example.org"}])
        self.assertEqual(data["to"], [{"name": "Ben Okafor", "address": "ben@example.net"}])
        self.assertEqual([m["address"] for m in data["cc"]], ["planning@example.net"])
        self.assertEqual(data["subject"], "Minutes of the planning meeting")
        self.assertEqual(data["date"], "Tue, 15 Dec 2026 09:30:00 +0100")
        self.assertEqual(data["structure"]["type"], "multipart/mixed")
        parts = data["structure"]["parts"]
        self.assertEqual([p["part"] for p in parts], ["1", "2"])
        self.assertEqual((parts[1]["type"], parts[1]["disposition"], parts[1]["filename"], parts[1]["size"]),
                         ("text/csv", "attachment", "minutes.csv", len(SAMPLE_CSV)))
        self.assertEqual(data["body"]["type"], "text/plain")
        self.assertTrue(data["body"]["text"].startswith("Hello Ben,\n"))
        self.assertEqual([h["name"] for h in data["headers"]].count("Received"), 2)
        self.assertIn({"name": "Message-ID", "value": "<20261215093000.4711@mail.example.org>"}, data["headers"])

    def test_json_escapes_quotes_controls_and_8bit_text(self):
        path = self.write("odd.eml", message(
            "From: \"Quote \\\" Back\" <q@example.org>",
            'Subject: say "hi" \\ back',
            "",
            "tab\there, bell\x07, caf\xe9 in Latin-1",
            "</script> and \\u0000 stay text"))
        data = self.show_json(path)
        self.assertEqual(data["subject"], 'say "hi" \\ back')
        text = data["body"]["text"]
        self.assertIn("tab\there, bell\x07, caf\u00e9 in Latin-1\n", text)
        self.assertIn("</script> and \\u0000 stay text", text)
        # Valid UTF-8 passes through as the characters it encodes.
        path = self.write("utf8.eml", "Subject: x\r\n\r\nGr\u00fc\u00dfe \u2713\r\n".encode("utf-8"))
        self.assertEqual(self.show_json(path)["body"]["text"], "Gr\u00fc\u00dfe \u2713\n")

    def test_nested_tree_and_text_inside_alternative(self):
        path = self.write("nested.eml", message(
            "From: a@example.org",
            "To: b@example.org",
            "Subject: nested",
            "MIME-Version: 1.0",
            "Content-Type: multipart/mixed; boundary=OUT",
            "",
            "--OUT",
            "Content-Type: multipart/alternative; boundary=IN",
            "",
            "--IN",
            "Content-Type: text/plain; charset=utf-8",
            "",
            "plain words",
            "--IN",
            "Content-Type: text/html",
            "",
            "<p>html words</p>",
            "--IN--",
            "--OUT",
            "Content-Type: application/pdf",
            "Content-Disposition: attachment; filename=r.pdf",
            "Content-Transfer-Encoding: base64",
            "",
            "JVBERi0x",
            "--OUT--"))
        out = self.ok("show", path).stdout.decode()
        self.assertIn("    1  multipart/alternative  (2 parts)\n"
                      "      1.1  text/plain  11 bytes\n"
                      "      1.2  text/html  17 bytes\n"
                      '    2  application/pdf  attachment  "r.pdf"  6 bytes\n', out)
        self.assertIn("Body (text/plain; charset=utf-8):\nplain words\n", out)
        data = self.show_json(path)
        self.assertEqual([p["part"] for p in data["structure"]["parts"][0]["parts"]], ["1.1", "1.2"])
        self.assertEqual(data["body"]["text"], "plain words")

    def test_control_characters_from_the_message_are_shown_escaped(self):
        # ESC, BEL, DEL and the C1 CSI (U+009B) would drive the terminal; a file or pipe gets the
        # same escaped text, and only --raw to a pipe writes the message's bytes as they are.
        path = self.write("evil.eml", b"From: \"Eve\x1b]0;x\x07\" <eve@example.org>\r\n"
                                      b"Subject: evil \x1b[31mred\x07 \xc2\x9b2J end\r\n"
                                      b"X-Bad: del\x7f\x9bz\r\n"
                                      b"Content-Type: text/plain; charset=utf-8\r\n\r\n"
                                      b"body \x1b[2J\ttab\r\nline two\r\n")
        shown = self.ok("show", path).stdout
        for byte in (b"\x1b", b"\x07", b"\x7f", b"\xc2\x9b", b"\r"):
            self.assertNotIn(byte, shown)
        text = shown.decode()
        self.assertIn("Subject: evil \\x1b[31mred\\x07 \\u009b2J end\n", text)
        self.assertIn("body \\x1b[2J\ttab\nline two\n", text)
        headers = self.ok("show", "--headers", path).stdout
        self.assertIn(b"X-Bad: del\\x7f\\x9bz\n", headers)
        self.assertNotIn(b"\x1b", headers)
        with open(path, "rb") as f:
            self.assertEqual(self.ok("show", "--raw", path).stdout, f.read())
        data = self.show_json(path)
        self.assertEqual(data["subject"], "evil \x1b[31mred\x07 \x9b2J end")
        self.assertNotIn(b"\xc2\x9b", self.ok("show", "--json", path).stdout)

    def test_missing_file_is_a_mail_error_with_the_reason(self):
        result = run("show", self.path("nope.eml"))
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(),
                         f"kvomail show: opening '{self.path('nope.eml')}': no such file or directory\n")
        self.assertEqual(result.stdout, b"")


def attachment_message(disposition_line, content_type="application/octet-stream", body=b"payload"):
    lines = ["From: a@example.org", "To: b@example.org", "Subject: names", "MIME-Version: 1.0",
             "Content-Type: multipart/mixed; boundary=B", "", "--B", "Content-Type: text/plain", "", "text",
             "--B", f"Content-Type: {content_type}", "Content-Transfer-Encoding: base64"]
    if disposition_line:
        lines.append(disposition_line)
    lines += ["", base64.b64encode(body).decode(), "--B--"]
    return message(*lines)


class ExtractTest(ToolCase):
    def test_sample_attachment_is_saved_decoded(self):
        out_dir = self.path("out")
        result = self.ok("extract", SAMPLE, "-d", out_dir)
        with open(os.path.join(out_dir, "minutes.csv"), "rb") as f:
            self.assertEqual(f.read(), SAMPLE_CSV)
        self.assertEqual(os.listdir(out_dir), ["minutes.csv"])
        self.assertEqual(result.stdout.decode(), f"{out_dir}/minutes.csv ({len(SAMPLE_CSV)} bytes)\n")

    def test_existing_files_are_never_replaced(self):
        out_dir = self.path("out")
        self.write("out/minutes.csv", b"mine")
        self.ok("extract", SAMPLE, "-d", out_dir)
        result = self.ok("extract", SAMPLE, "-d", out_dir)
        self.assertEqual(sorted(os.listdir(out_dir)), ["minutes-1.csv", "minutes-2.csv", "minutes.csv"])
        with open(os.path.join(out_dir, "minutes.csv"), "rb") as f:
            self.assertEqual(f.read(), b"mine")
        for name in ("minutes-1.csv", "minutes-2.csv"):
            with open(os.path.join(out_dir, name), "rb") as f:
                self.assertEqual(f.read(), SAMPLE_CSV)
        self.assertIn("minutes-2.csv", result.stdout.decode())

    def test_a_symbolic_link_in_the_way_is_not_followed(self):
        out_dir = self.path("out")
        os.makedirs(out_dir)
        target = self.path("victim")
        self.write("victim", b"untouched")
        os.symlink(target, os.path.join(out_dir, "minutes.csv"))
        self.ok("extract", SAMPLE, "-d", out_dir)
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"untouched")
        with open(os.path.join(out_dir, "minutes-1.csv"), "rb") as f:
            self.assertEqual(f.read(), SAMPLE_CSV)

    def test_hostile_file_names_stay_inside_the_directory(self):
        long_name = "a" * 300 + ".txt"
        cases = [
            ('Content-Disposition: attachment; filename="../../evil.sh"', None, "_.._evil.sh"),
            ('Content-Disposition: attachment; filename="/etc/passwd"', None, "_etc_passwd"),
            ('Content-Disposition: attachment; filename=".."', None, "attachment-1.bin"),
            ('Content-Disposition: attachment; filename="..."', None, "attachment-1.bin"),
            ('Content-Disposition: attachment; filename=".bashrc"', None, "bashrc"),
            ('Content-Disposition: attachment; filename=" ../x"', None, "_x"),
            ('Content-Disposition: attachment; filename="a\\\\b.txt"', None, "a_b.txt"),
            ('Content-Disposition: attachment; filename="bell\x07.txt"', None, "bell_.txt"),
            ('Content-Disposition: attachment; filename="\x1b[2J.txt"', None, "_[2J.txt"),
            ('Content-Disposition: attachment; filename=". .profile"', None, "profile"),
            ("", 'application/octet-stream; name="../../x.sh"', "_.._x.sh"),
            ("", "application/octet-stream", "attachment-1.bin"),
            (f'Content-Disposition: attachment; filename="{long_name}"', None, "a" * 196 + ".txt"),
        ]
        for disposition, content_type, expected in cases:
            with self.subTest(disposition=disposition, content_type=content_type):
                sandbox = tempfile.mkdtemp(dir=self.tmp)
                source = os.path.join(self.tmp, "hostile.eml")
                with open(source, "wb") as f:
                    f.write(attachment_message(disposition, content_type or "application/octet-stream"))
                out_dir = os.path.join(sandbox, "out")
                self.ok("extract", source, "-d", out_dir)
                self.assertEqual(os.listdir(sandbox), ["out"])
                self.assertEqual(os.listdir(out_dir), [expected])
                with open(os.path.join(out_dir, expected), "rb") as f:
                    self.assertEqual(f.read(), b"payload")

    def test_enclosed_message_is_saved_as_eml(self):
        path = self.write("forward.eml", message(
            "From: a@example.org", "To: b@example.org", "Subject: Fwd: figures", "MIME-Version: 1.0",
            "Content-Type: multipart/mixed; boundary=F", "",
            "--F", "Content-Type: text/plain", "", "see below",
            "--F", "Content-Type: message/rfc822", "",
            "From: c@example.org", "To: a@example.org", "Subject: Q3/Q4 figures", "", "the figures",
            "--F--"))
        out_dir = self.path("deep", "er", "out")  # missing parents are made
        result = self.ok("extract", path, "-d", out_dir)
        self.assertEqual(os.listdir(out_dir), ["Q3_Q4 figures.eml"])
        self.assertIn("Q3_Q4 figures.eml (", result.stdout.decode())
        inner = self.show_json(os.path.join(out_dir, "Q3_Q4 figures.eml"))
        self.assertEqual(inner["subject"], "Q3/Q4 figures")
        self.assertEqual(inner["from"][0]["address"], "c@example.org")
        self.assertEqual(inner["body"]["text"].rstrip("\r\n"), "the figures")

    def test_no_hidden_file_and_no_raw_control_in_what_is_printed(self):
        path = self.write("hidden.eml", message(
            "From: a@example.org", "Subject: x", "MIME-Version: 1.0", "Content-Type: multipart/mixed; boundary=F", "",
            "--F", "Content-Type: message/rfc822", "", "From: c@example.org", "Subject: .profile", "", "inner",
            "--F", "Content-Type: application/octet-stream", "Content-Disposition: attachment; filename=\"\xe9\x1b.cfg\"",
            "", "data", "--F--"))
        out_dir = self.path("out")
        result = self.ok("extract", path, "-d", out_dir)
        names = os.listdir(out_dir)
        self.assertFalse([n for n in names if n.startswith(".")], names)
        self.assertIn("profile.eml", names)
        self.assertNotIn(b"\x1b", result.stdout)

    def test_a_file_in_place_of_the_directory_is_an_error(self):
        self.write("taken", b"x")
        result = run("extract", SAMPLE, "-d", self.path("taken"))
        self.assertEqual(result.returncode, 1)
        self.assertIn("creating", result.stderr.decode())


class RealMailTest(ToolCase):
    """Mail as a Linux disk holds it: LF line ends, encoded words, RFC 2231, 8-bit charsets."""

    LINES = [
        "From: =?utf-8?q?J=C3=BCrgen_M=C3=BCller?= <j@example.org>",
        "To: \"=?ISO-8859-1?Q?Zo=EB?=\" <z@example.org>",
        "Subject: =?utf-8?b?R3LDtsOfZW7DpG5kZXJ1bmcg4oCTIENhZsOpIMOcYmVyc2ljaHQg4piV?=",
        "MIME-Version: 1.0",
        "Content-Type: multipart/mixed; boundary=OUT",
        "",
        "--OUT",
        "Content-Type: multipart/alternative; boundary=IN",
        "",
        "--IN",
        "Content-Type: text/plain; charset=ISO-8859-1",
        "Content-Transfer-Encoding: quoted-printable",
        "",
        "Gr=FC=DFe aus K=F6ln",
        "--IN",
        "Content-Type: text/html; charset=utf-8",
        "",
        "<p>html</p>",
        "--IN",
        "Content-Type: image/png; name=favicon.png",
        "Content-Transfer-Encoding: base64",
        "",
        "iVBORw==",
        "--IN--",
        "--OUT",
        "Content-Type: application/pdf",
        "Content-Disposition: attachment; filename*0*=utf-8''Rechnung%20M; filename*1*=%C3%A4rz%202024.pdf",
        "Content-Transfer-Encoding: base64",
        "",
        "JVBERi0x",
        "--OUT",
        "Content-Type: text/plain; name=\"=?UTF-8?B?UHLDvGZiZXJpY2h0LnR4dA==?=\"",
        "Content-Disposition: attachment; filename=\"=?UTF-8?B?UHLDvGZiZXJpY2h0LnR4dA==?=\"",
        "",
        "bericht",
        "--OUT",
        "Content-Type: message/rfc822",
        "",
        "From: c@example.org",
        "Subject: inner",
        "",
        "inner text",
        "--OUT--",
    ]
    SUBJECT = "Gr\u00f6\u00dfen\u00e4nderung \u2013 Caf\u00e9 \u00dcbersicht \u2615"

    def files(self):
        text = "\n".join(self.LINES) + "\n"
        return (self.write("lf.eml", text.encode("latin-1")),
                self.write("crlf.eml", text.replace("\n", "\r\n").encode("latin-1")))

    def test_show_reads_the_lf_file_as_its_crlf_copy(self):
        lf, crlf = self.files()
        a, b = self.show_json(lf), self.show_json(crlf)
        del a["file"], b["file"]
        self.assertEqual(a, b)
        self.assertEqual(a["subject"], self.SUBJECT)
        self.assertEqual(a["from"], [{"name": "J\u00fcrgen M\u00fcller", "address": "j@example.org"}])
        self.assertEqual(a["to"][0]["name"], "Zo\u00eb")
        self.assertEqual(a["body"]["text"], "Gr\u00fc\u00dfe aus K\u00f6ln")
        names = [p.get("filename") for p in a["structure"]["parts"]]
        self.assertEqual(names, [None, "Rechnung M\u00e4rz 2024.pdf", "Pr\u00fcfbericht.txt", None])
        text = self.ok("show", lf).stdout.decode()
        self.assertIn("Subject: " + self.SUBJECT + "\n", text)

    def test_extract_walks_every_depth_and_keeps_enclosed_bytes(self):
        lf, crlf = self.files()
        listings = []
        for source, name in ((lf, "lf"), (crlf, "crlf")):
            out_dir = self.path(name)
            self.ok("extract", source, "-d", out_dir)
            listings.append(sorted(os.listdir(out_dir)))
            with open(os.path.join(out_dir, "inner.eml"), "rb") as f:
                inner = f.read()
            end = "\n" if name == "lf" else "\r\n"
            self.assertEqual(inner, end.join(["From: c@example.org", "Subject: inner", "", "inner text"]).encode())
        self.assertEqual(listings[0], listings[1])
        self.assertEqual(listings[0], ["Pr\u00fcfbericht.txt", "Rechnung M\u00e4rz 2024.pdf", "favicon.png",
                                       "inner.eml"])

    def test_show_raw_gives_the_bytes_as_read(self):
        lf, _ = self.files()
        with open(lf, "rb") as f:
            self.assertEqual(self.ok("show", "--raw", lf).stdout, f.read())


class ComposeTest(ToolCase):
    def compose(self, *args, stdin=b""):
        out = self.path("out.eml")
        self.ok("compose", *args, "-o", out, stdin=stdin)
        with open(out, "rb") as f:
            return out, f.read()

    def test_composed_message_parses_back(self):
        body = self.write("body.txt", b"Hello there,\nthis is the body.\n")
        blob = self.write("blob.bin", os.urandom(3000))
        out, raw = self.compose(
            "--from", "Ann Example <ann@example.org>",
            "--to", 'bob@example.net, "Smith, Carl" <carl@example.net>',
            "--cc", "dee@example.net", "--bcc", "hidden@example.net",
            "--subject", "Quarterly report", "--body-file", body, "--attach", blob,
            "--header", "X-Note: first", "--header", "X-Note: second")
        self.assertNotIn(b"hidden@example.net", raw)
        self.assertNotIn(b"\n", raw.replace(b"\r\n", b""))  # only CR LF line ends
        data = self.show_json(out, "--headers")
        self.assertEqual(data["from"], [{"name": "Ann Example", "address": "ann@example.org"}])
        self.assertEqual([m["address"] for m in data["to"]], ["bob@example.net", "carl@example.net"])
        self.assertEqual(data["to"][1]["name"].strip('"'), "Smith, Carl")
        self.assertEqual([m["address"] for m in data["cc"]], ["dee@example.net"])
        self.assertEqual(data["subject"], "Quarterly report")
        self.assertEqual(data["body"]["text"], "Hello there,\nthis is the body.\n")
        attachment = data["structure"]["parts"][-1]
        self.assertEqual((attachment["filename"], attachment["size"]), ("blob.bin", 3000))
        values = [(h["name"], h["value"]) for h in data["headers"]]
        self.assertEqual([v for n, v in values if n == "X-Note"], ["first", "second"])
        self.assertIn(("X-Unsent", "1"), values)
        self.assertNotIn("Bcc", [n for n, _ in values])

    def test_attachment_bytes_survive_compose_and_extract(self):
        payload = bytes(range(256)) * 40 + b"\r\n.\r\n\x00end"
        blob = self.write("all-bytes.bin", payload)
        out, _ = self.compose("--from", "a@example.org", "--to", "b@example.org", "--attach", blob,
                              stdin=b"see attachment\n")
        self.ok("extract", out, "-d", self.path("x"))
        with open(self.path("x", "all-bytes.bin"), "rb") as f:
            self.assertEqual(f.read(), payload)

    def test_eight_bit_body_from_standard_input(self):
        text = "Gr\u00fc\u00dfe aus K\u00f6ln\n" + "long line " * 12 + "\n"
        out, raw = self.compose("--from", "a@example.org", "--to", "b@example.org", stdin=text.encode("utf-8"))
        self.assertIn(b"charset=UTF-8", raw)
        self.assertIn(b"Content-Transfer-Encoding: quoted-printable", raw)
        data = self.show_json(out)
        self.assertEqual(data["body"]["text"], text)
        self.assertEqual(data["body"]["charset"], "UTF-8")

    def test_text_and_html_become_alternatives(self):
        body = self.write("b.txt", b"plain version\n")
        html = self.write("b.html", b"<p>html version</p>\n")
        out, _ = self.compose("--from", "a@example.org", "--to", "b@example.org", "--body-file", body,
                              "--html-file", html)
        data = self.show_json(out)
        self.assertEqual(data["structure"]["type"], "multipart/alternative")
        self.assertEqual([p["type"] for p in data["structure"]["parts"]], ["text/plain", "text/html"])
        self.assertEqual(data["body"]["text"], "plain version\n")

    def test_text_html_and_attachments_together(self):
        body = self.write("b.txt", b"plain version\n")
        html = self.write("b.html", b"<p>html version</p>\n")
        png = self.write("dot.PNG", b"\x89PNG\r\n\x1a\n")
        data_file = self.write("data.bin", b"\x00\x01")
        notes = self.write("notes.txt", b"n")
        out, raw = self.compose("--from", "a@example.org", "--to", "b@example.org", "--body-file", body,
                                "--html-file", html, "--attach", png, "--attach", data_file,
                                "--attach", notes + ";type=text/x-notes")
        data = self.show_json(out)
        self.assertEqual(data["structure"]["type"], "multipart/mixed")
        parts = data["structure"]["parts"]
        self.assertEqual([p["type"] for p in parts],
                         ["multipart/alternative", "image/png", "application/octet-stream", "text/x-notes"])
        self.assertEqual([p["type"] for p in parts[0]["parts"]], ["text/plain", "text/html"])
        self.assertEqual([p["filename"] for p in parts[1:]], ["dot.PNG", "data.bin", "notes.txt"])
        self.assertEqual(data["body"]["text"], "plain version\n")

    def test_utf8_names_subject_and_file_names(self):
        subject = "Gr\u00fc\u00dfe aus K\u00f6ln \u2013 Caf\u00e9 \u00dcbersicht \u2615"
        body = self.write("b.txt", "Gr\u00fc\u00dfe\n".encode())
        attached = self.write("Rechnung M\u00e4rz 2024.pdf", b"%PDF-1.4")
        out, raw = self.compose("--from", "J\u00fcrgen M\u00fcller <j@example.org>",
                                "--to", "Zo\u00eb \u00c5berg <z@example.org>", "--subject", subject,
                                "--body-file", body, "--attach", attached)
        self.assertTrue(all(b < 128 for b in raw), "the message is 7-bit")
        self.assertTrue(all(len(line) <= 78 for line in raw.split(b"\r\n")))
        data = self.show_json(out)
        self.assertEqual(data["subject"], subject)
        self.assertEqual(data["from"], [{"name": "J\u00fcrgen M\u00fcller", "address": "j@example.org"}])
        self.assertEqual(data["to"][0]["name"], "Zo\u00eb \u00c5berg")
        self.assertEqual(data["structure"]["parts"][-1]["filename"], "Rechnung M\u00e4rz 2024.pdf")
        self.assertEqual(data["structure"]["parts"][-1]["type"], "application/pdf")
        self.assertEqual(data["body"]["text"], "Gr\u00fc\u00dfe\n")

    def test_html_only_does_not_read_standard_input(self):
        html = self.write("b.html", b"<p>only html</p>\n")
        out, _ = self.compose("--from", "a@example.org", "--to", "b@example.org", "--html-file", html,
                              stdin=b"NOT THE BODY\n")
        data = self.show_json(out)
        self.assertEqual(data["structure"]["type"], "text/html")
        with open(out, "rb") as f:
            self.assertNotIn(b"NOT THE BODY", f.read())

    def test_existing_output_is_kept_unless_forced(self):
        out = self.write("out.eml", b"precious")
        args = ["compose", "--from", "a@example.org", "--to", "b@example.org", "-o", out]
        result = run(*args, stdin=b"body\n")
        self.assertEqual(result.returncode, 1)
        self.assertIn("exists", result.stderr.decode())
        with open(out, "rb") as f:
            self.assertEqual(f.read(), b"precious")
        self.ok(*args, "--force", stdin=b"body\n")
        self.assertEqual(self.show_json(out)["body"]["text"], "body\n")

    def test_refused_input_reports_the_library_code(self):
        missing = self.path("missing.bin")
        cases = [
            (["--from", "not-an-address"], "EMAIL_ERR_INVALID_ADDRESS", -13),
            (["--to", "two@at@signs"], "EMAIL_ERR_INVALID_ADDRESS", -13),
            (["--attach", missing], "EMAIL_ERR_FILE_READ", -20),
            (["--header", "Subject: reserved"], "EMAIL_ERR_INVALID_PARAMETER", -14),
            (["--header", "Bad Name: x"], "EMAIL_ERR_INVALID_HEADER_NAME", -16),
        ]
        # UTF-8 is welcome; bytes that are not UTF-8 are not. (A Windows command
        # line is UTF-16: such bytes cannot reach the program there.)
        if not WINDOWS:
            cases.append((["--subject", os.fsdecode(b"caf\xe9")], "EMAIL_ERR_INVALID_VALUE", -15))
        for extra, name, code in cases:
            with self.subTest(extra=extra):
                out = self.path("refused.eml")
                result = run("compose", "--from", "a@example.org", "--to", "b@example.org", *extra, "-o", out,
                             stdin=b"body\n")
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(mail_error(result), (name, code), result.stderr)
                self.assertFalse(os.path.exists(out))

    def test_a_body_with_a_nul_byte_is_refused(self):
        result = run("compose", "--from", "a@example.org", "--to", "b@example.org", "-o", self.path("o.eml"),
                     stdin=b"text\x00more\n")
        self.assertEqual(result.returncode, 1)
        self.assertIn("NUL", result.stderr.decode())
        self.assertFalse(os.path.exists(self.path("o.eml")))


class UsageTest(ToolCase):
    COMMANDS = ["show", "extract", "compose", "send", "fetch", "view", "compose-dialog"]

    def test_usage_errors_exit_2(self):
        cases = [
            ["frobnicate"],
            ["--bogus"],
            ["show"],
            ["show", "a.eml", "b.eml"],
            ["show", "--nope", "a.eml"],
            ["show", "--json=yes", "a.eml"],
            ["extract", "a.eml", "-d"],
            ["compose", "--to", "b@example.org"],
            ["compose", "--header", "no colon", "-o", "x.eml"],
            ["compose", "-o", "x.eml", "stray"],
            ["send", "--to", "b@example.org"],
            ["send", "--server", "127.0.0.1:1", "--to", "b@example.org"],
            ["send", "--server", "127.0.0.1:1", "--from", "a@example.org"],
            ["send", "--server", "host:99999"],
            ["send", "--server", "host:"],
            ["send", "--server", "[::1"],
            ["send", "--server", "h", "--timeout", "0"],
            ["fetch", "--user", "alice"],
            ["fetch", "--server", "h"],
            ["fetch", "--server", "h", "--user", "u", "--get", "abc"],
            ["fetch", "--server", "h", "--user", "u", "--get", "0"],
            ["fetch", "--server", "h", "--user", "u", "--list", "--all"],
            ["fetch", "--server", "h", "--user", "u", "--delete"],
            ["fetch", "--server", "h", "--user", "u", "--all", "--delete", "--headers-only"],
            ["fetch", "--server", "h", "--user", "u", "--list", "-d", "x"],
        ]
        for args in cases:
            with self.subTest(args=args):
                result = run(*args, cwd=self.tmp)
                self.assertEqual(result.returncode, 2, result.stderr)
                err = result.stderr.decode()
                self.assertTrue(err.startswith("kvomail"), err)
                self.assertIn("Try 'kvomail", err)
                self.assertEqual(os.listdir(self.tmp), [])

    def test_no_command_prints_the_usage(self):
        result = run()
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stdout, b"")
        self.assertTrue(result.stderr.startswith(b"Usage: kvomail "), result.stderr)
        self.assertEqual(result.stderr, self.ok("--help").stdout)

    def test_password_on_the_command_line_is_refused_and_not_echoed(self):
        for command in ("send", "fetch"):
            with self.subTest(command=command):
                result = run(command, "--server", "127.0.0.1:1", "--user", "alice", "--password", "s3cr3t-pw")
                self.assertEqual(result.returncode, 2)
                self.assertIn("--password-file", result.stderr.decode())
                self.assertNotIn(b"s3cr3t-pw", result.stderr + result.stdout)

    def test_no_password_source_and_no_terminal(self):
        result = run("fetch", "--server", "127.0.0.1:1", "--user", "alice")
        self.assertEqual(result.returncode, 2)
        self.assertIn("--password-file", result.stderr.decode())
        result = run("fetch", "--server", "127.0.0.1:1", "--user", "alice", "--password-file", self.path("none"))
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(),
                         f"kvomail fetch: opening '{self.path('none')}': no such file or directory\n")

    def test_help_for_every_command(self):
        for command in self.COMMANDS:
            with self.subTest(command=command):
                result = self.ok(command, "--help")
                self.assertTrue(result.stdout.decode().startswith(f"Usage: kvomail {command}"))
                self.assertEqual(self.ok("help", command).stdout, result.stdout)
                self.assertEqual(self.ok(command, "-h").stdout, result.stdout)
        overview = self.ok("--help").stdout.decode()
        for command in self.COMMANDS:
            self.assertRegex(overview, rf"\n  {command} +\S")

    def test_version(self):
        self.assertEqual(self.ok("--version").stdout.decode(), f"kvomail {VERSION}\n")



class DialogTest(ToolCase):
    """The dialog commands where no dialog can be shown: reported, and the tool ends normally."""

    NO_DISPLAY = {"DISPLAY": "", "WAYLAND_DISPLAY": "", "QT_QPA_PLATFORM": ""}

    def test_view_without_a_display_says_why(self):
        result = run("view", SAMPLE, env=self.NO_DISPLAY)
        self.assertEqual(result.returncode, 1, result.stderr.decode())
        self.assertIn("no dialog could be shown", result.stderr.decode())
        self.assertEqual(result.stdout, b"")

    def test_view_usage_and_missing_file(self):
        self.assertEqual(run("view").returncode, 2)
        self.assertEqual(run("view", SAMPLE, SAMPLE).returncode, 2)
        result = run("view", self.path("missing.eml"), env=self.NO_DISPLAY)
        self.assertEqual(result.returncode, 1)
        self.assertNotIn("no dialog", result.stderr.decode())

    def test_compose_dialog_needs_a_server_before_any_window(self):
        self.assertEqual(run("compose-dialog", env=self.NO_DISPLAY).returncode, 2)
        result = run("compose-dialog", "--server", f"127.0.0.1:{closed_port()}", "--to", "bob@example.org",
                     env=self.NO_DISPLAY)
        self.assertEqual(result.returncode, 1)
        self.assertIn("compose-dialog: connecting to", result.stderr.decode())


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class ConnectionErrorTest(ToolCase):
    def test_nothing_listening(self):
        port = closed_port()
        cases = [
            ["send", "--server", f"127.0.0.1:{port}", "--from", "a@example.org", "--to", "b@example.org"],
            ["fetch", "--server", f"127.0.0.1:{port}", "--user", "alice", "--list"],
        ]
        for args in cases:
            with self.subTest(command=args[0]):
                result = run(*args, stdin=b"body\n", env={"KVOMAIL_PASSWORD": "x"})
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertRegex(result.stderr.decode().splitlines()[0],
                                 rf"^kvomail {args[0]}: connecting to 127\.0\.0\.1:{port}: .+ \(EMAIL_ERR_SOCKET -2\)$")
                self.assertEqual(result.stdout, b"")


def run_on_terminal(args, answer=None, env=None):
    """Runs the tool with a pseudo-terminal as its controlling terminal and standard streams.
    When answer is given it is typed once the password prompt shows. Returns (status, output)."""
    master, slave = pty.openpty()

    def take_terminal():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    full_env = dict(os.environ)
    full_env.pop("KVOMAIL_PASSWORD", None)
    full_env.update(ISOLATED)
    full_env.update(env or {})
    proc = subprocess.Popen([KVOMAIL, *args], stdin=slave, stdout=slave, stderr=slave, env=full_env,
                            preexec_fn=take_terminal)
    os.close(slave)
    output = b""
    answered = False
    deadline = time.time() + 120
    while time.time() < deadline:
        ready, _, _ = select.select([master], [], [], 1)
        if not ready:
            if proc.poll() is not None:
                break
            continue
        try:
            chunk = os.read(master, 65536)
        except OSError:  # the other side is closed
            break
        if not chunk:
            break
        output += chunk
        if answer is not None and not answered and b"Password for" in output:
            os.write(master, answer + b"\n")
            answered = True
    proc.wait(timeout=30)
    os.close(master)
    return proc.returncode, output


class ManTest(ToolCase):
    def test_the_manual_page_renders_cleanly_and_covers_the_commands_and_keys(self):
        if not shutil.which("groff"):
            self.skipTest("groff is not installed")
        rendered = subprocess.run(["groff", "-man", "-Tutf8", "-ww", MAN_PAGE], capture_output=True, timeout=60)
        self.assertEqual((rendered.returncode, rendered.stderr), (0, b""))
        text = re.sub(r".\x08", "", rendered.stdout.decode())
        for command in UsageTest.COMMANDS:
            self.assertRegex(text, rf"\n {{7}}{command} ")
        keys = set(self.show_json(SAMPLE, "--headers"))
        keys |= set(self.show_json(SAMPLE)["body"]) | set(self.show_json(SAMPLE)["attachments"][0])
        for key in sorted(keys):
            self.assertIn(key, text)
        for key in ("passwordeval", "passwordfile", "smtpport", "pop3port", "defaults"):
            self.assertIn(key, text)


class ConfigTest(ToolCase):
    """The configuration file and the password sources, checked before any connection is made."""

    def setUp(self):
        super().setUp()
        self.port = closed_port()

    def config(self, text, mode=0o600, name="config"):
        path = self.write(name, text.encode())
        os.chmod(path, mode)
        return path

    def account(self, name, extra=""):
        return f"account {name}\nserver 127.0.0.1\nport {self.port}\nuser {name}-user\n{extra}"

    def test_files_open_to_others_are_refused_with_their_name_and_mode(self):
        # Wine shows a file's POSIX mode as its access rules: the owner's bits for the user, the
        # others' bits for Everyone, and no rule for the group. So there the modes open the file
        # to others, and the tool speaks of access rules.
        group_read, group_write = (0o604, 0o646) if WINDOWS else (0o640, 0o664)
        secret = self.config("account a\nserver 127.0.0.1\nuser u\npassword s3cret\n", mode=0o644)
        plain = self.config(self.account("a"), mode=group_write, name="group-writable")
        pwfile = self.config("pw\n", mode=group_read, name="pwfile")
        pw_config = self.config(self.account("a", f"passwordfile {pwfile}\n"), name="with-file")
        readable = "may read it" if WINDOWS else "readable by group or others"
        writable = "may change it" if WINDOWS else "writable by group or others"
        cases = [
            (["fetch", "--config", secret, "--list"], secret, 0o644, readable),
            (["send", "--config", plain, "--to", "x@y", "-t"], plain, group_write, writable),
            (["fetch", "--config", pw_config], pwfile, group_read, readable),
            (["fetch", "--server", "127.0.0.1", "--user", "u", "--password-file", pwfile], pwfile, group_read,
             readable),
        ]
        for args, path, mode, words in cases:
            with self.subTest(args=args):
                result = run(*args, stdin=b"To: x@y\n\nbody\n")
                self.assertEqual(result.returncode, 1, result.stderr)
                err = result.stderr.decode()
                if WINDOWS:
                    self.assertIn(f"access rules for '{path}' are too open: Everyone {words}", err)
                else:
                    self.assertIn(f"permissions {mode:04o} for '{path}' are too open", err)
                self.assertIn(words, err)
                self.assertNotIn("s3cret", err)
                self.assertNotIn("connecting", err)  # refused before any connection

    def test_account_selection_and_password_sources(self):
        netrc = self.config(f"machine 127.0.0.1 login netrc-user password from-netrc\n", name="netrc")
        text = ("defaults\npasswordeval echo from-eval\n" + self.account("first") + self.account("default") +
                self.account("netrc") + "\n" + self.account("broken", "passwordeval exit 3\n"))
        config = self.config(text)
        cases = [
            ([], 0, "default-user"),
            (["--account", "first"], 0, "first-user"),
            (["--account", "netrc"], 0, "netrc-user"),
            (["--account", "broken"], 1, "passwordeval 'exit 3' failed with exit status 3"),
            (["--account", "absent"], 2, f"no account 'absent' in '{config}'"),
            (["--account", "first", "--user", "other"], 0, "other"),
        ]
        for extra, status, expected in cases:
            with self.subTest(extra=extra):
                result = run("fetch", "--config", config, "--list", *extra, env={"NETRC": netrc})
                err = result.stderr.decode()
                if status == 0:
                    # Each got a password (no prompt, no usage error) and went for the account's server.
                    self.assertEqual(result.returncode, 1, err)
                    self.assertRegex(err, rf"^kvomail fetch: connecting to 127\.0\.0\.1:{self.port}: .+ \(EMAIL_ERR_SOCKET -2\)")
                else:
                    self.assertEqual(result.returncode, status, err)
                    self.assertIn(expected, err)

    def test_the_default_file_location_and_a_missing_file(self):
        result = run("fetch", "--list")
        self.assertEqual(result.returncode, 2)
        self.assertIn("--server HOST[:PORT] is required", result.stderr.decode())
        os.makedirs(os.path.join(self.tmp, "xdg", "kvomail"))
        path = os.path.join(self.tmp, "xdg", "kvomail", "config")
        with open(path, "w") as f:
            f.write(self.account("only", "password x\n"))
        os.chmod(path, 0o600)
        result = run("fetch", "--list", env={"XDG_CONFIG_HOME": os.path.join(self.tmp, "xdg")})
        self.assertRegex(result.stderr.decode(), rf"connecting to 127\.0\.0\.1:{self.port}: ")
        if WINDOWS:
            # Without XDG_CONFIG_HOME the file is the user's roaming application data.
            result = run("fetch", "--account", "a", unset=["XDG_CONFIG_HOME"])
            self.assertEqual(result.returncode, 2, result.stderr)
            self.assertRegex(result.stderr.decode(),
                             r"--account needs a configuration file \(C:\\users\\[^\\]+\\AppData\\Roaming\\kvomail\\config\)")
        result = run("fetch", "--config", self.path("missing"), "--list")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(),
                         f"kvomail fetch: opening '{self.path('missing')}': no such file or directory\n")

    def test_two_runs_for_one_account_do_not_fetch_at_once(self):
        config = self.config(self.account("solo", "password x\n"))
        state = os.path.join(self.tmp, "state")
        os.makedirs(os.path.join(state, "kvomail"))
        with open(os.path.join(state, "kvomail", "solo.uidl.lock"), "w") as held:
            # Wine keeps a Windows program's LockFileEx locks as POSIX record locks.
            (fcntl.lockf if WINDOWS else fcntl.flock)(held, fcntl.LOCK_EX)
            result = run("fetch", "--config", config, "--new", "--maildir", self.path("m"),
                         env={"XDG_STATE_HOME": state})
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(),
                         "kvomail fetch: another 'fetch --new' for 'solo' is running; try again later\n")
        # Once the other run is over the lock is free: this run gets as far as the (absent) server.
        result = run("fetch", "--config", config, "--new", "--maildir", self.path("m"), env={"XDG_STATE_HOME": state})
        self.assertRegex(result.stderr.decode(), r"connecting to 127\.0\.0\.1:")


class PipeTest(ToolCase):
    def test_show_and_extract_read_standard_input_and_compose_writes_standard_output(self):
        composed = self.ok("compose", "--from", "a@example.org", "--to", "b@example.org", "--subject", "piped",
                           "--attach", self.write("n.txt", b"note\n"), "-o", "-", stdin=b"the body\n").stdout
        self.assertIn(b"Subject: piped\r\n", composed)
        self.assertEqual(os.listdir(self.tmp), ["n.txt"])
        shown = json.loads(self.ok("show", "--json", "-", stdin=composed).stdout)
        self.assertEqual((shown["file"], shown["subject"], shown["body"]["text"]), ("-", "piped", "the body\n"))
        self.assertEqual(shown["attachments"], [{"path": "2", "type": "text/plain", "name": "n.txt", "size": 5}])
        # The same message with LF line ends, as a file on this system has it.
        self.assertEqual(json.loads(self.ok("show", "--json", "-", stdin=composed.replace(b"\r\n", b"\n")).stdout)
                         ["subject"], "piped")
        self.ok("extract", "-", "-d", self.path("out"), stdin=composed)
        with open(self.path("out", "n.txt"), "rb") as f:
            self.assertEqual(f.read(), b"note\n")

    def test_html_only_message_shows_a_rendering(self):
        html = message("From: a@example.org", "Subject: offer", "Date: Tue, 15 Dec 2026 09:30:00 +0100",
                       "Message-ID: <x1@example.org>", "Reply-To: Desk <desk@example.org>",
                       "Content-Type: text/html; charset=us-ascii", "",
                       "<html><head><style>p {color: red}</style></head><body>",
                       "<p>Dear &amp; valued reader,</p><p>see <a href=\"https://example.org/o\">our offer</a></p>",
                       "</body></html>")
        out = self.ok("show", "-", stdin=html).stdout.decode()
        self.assertIn("Body (text/html; charset=us-ascii, shown as plain text: no text/plain part):\n"
                      "Dear & valued reader,\n\nsee our offer <https://example.org/o>\n", out)
        self.assertNotIn("color", out)
        data = json.loads(self.ok("show", "--json", "-", stdin=html).stdout)
        self.assertTrue(data["body"]["rendered_from_html"])
        self.assertEqual(data["date"], "Tue, 15 Dec 2026 09:30:00 +0100")
        self.assertEqual(data["date_iso"], "2026-12-15T09:30:00+01:00")
        self.assertEqual(data["message_id"], "<x1@example.org>")
        self.assertEqual(data["reply_to"], [{"name": "Desk", "address": "desk@example.org"}])

    def test_enclosed_messages_are_expanded_in_the_structure(self):
        inner = message("From: b@example.org", "Subject: inner", "", "inner body")
        outer = message("From: a@example.org", "Subject: outer", "Content-Type: multipart/mixed; boundary=B", "",
                        "--B", "", "outer body", "--B", "Content-Type: message/rfc822", "") + inner + b"--B--\r\n"
        data = json.loads(self.ok("show", "--json", "-", stdin=outer).stdout)
        enclosed = data["structure"]["parts"][1]
        self.assertEqual(enclosed["type"], "message/rfc822")
        self.assertEqual(enclosed["message"]["subject"], "inner")
        self.assertEqual(enclosed["message"]["body"]["text"], "inner body")
        self.assertEqual([a["path"] for a in data["attachments"]], ["2"])


class InterruptTest(ToolCase):
    @unittest.skipIf(WINDOWS, "needs a POSIX pseudo-terminal and SIGINT; a Windows console cannot be scripted from here")
    def test_ctrl_c_during_a_transfer_ends_the_progress_line(self):
        """A POP3 server on loopback that sends part of a message and then waits."""
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        port = listener.getsockname()[1]

        def serve():
            connection, _ = listener.accept()
            with connection:
                connection.sendall(b"+OK ready\r\n")
                buffered = b""
                while True:
                    data = connection.recv(4096)
                    if not data:
                        return
                    buffered += data
                    while b"\r\n" in buffered:
                        line, buffered = buffered.split(b"\r\n", 1)
                        verb = line.split(b" ")[0].upper()
                        if verb == b"LIST":
                            connection.sendall(b"+OK\r\n1 4000000\r\n.\r\n")
                        elif verb == b"CAPA":
                            connection.sendall(b"+OK\r\nUSER\r\nUIDL\r\n.\r\n")
                        elif verb == b"UIDL":
                            connection.sendall(b"+OK 1 stalled\r\n")
                        elif verb == b"RETR":
                            connection.sendall(b"+OK 4000000 octets\r\nSubject: x\r\n\r\n" + b"y" * 200000)
                        else:
                            connection.sendall(b"+OK\r\n")

        server = threading.Thread(target=serve, daemon=True)
        server.start()
        master, slave = pty.openpty()

        def take_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        proc = subprocess.Popen([KVOMAIL, "fetch", "--server", f"127.0.0.1:{port}", "--security", "none", "--user", "u",
                                 "--all", "-d",
                                 self.path("d")], stdin=slave, stdout=slave, stderr=slave,
                                env=dict(os.environ, KVOMAIL_PASSWORD="pw", **ISOLATED), preexec_fn=take_terminal)
        os.close(slave)
        output = b""
        signalled = False
        deadline = time.time() + 60
        while time.time() < deadline:
            ready, _, _ = select.select([master], [], [], 0.5)
            if ready:
                try:
                    chunk = os.read(master, 65536)
                except OSError:
                    break
                if not chunk:
                    break
                output += chunk
            if not signalled and re.search(rb"\rmessage 1 \(1/1\) \[", output):
                os.kill(proc.pid, signal.SIGINT)
                signalled = True
            if signalled and proc.poll() is not None and not ready:
                break
        proc.wait(timeout=30)
        os.close(master)
        listener.close()
        self.assertTrue(signalled, output)
        self.assertEqual(proc.returncode, -signal.SIGINT)
        self.assertTrue(output.endswith(b"\n"), output[-80:])


class ServerTest(ToolCase):
    """send and fetch against Dovecot (POP3) and aiosmtpd (SMTP with AUTH LOGIN) on loopback."""

    @classmethod
    def setUpClass(cls):
        cls._state_dir = tempfile.TemporaryDirectory(prefix="kvomail-servers-")
        cls.state = os.path.join(cls._state_dir.name, "state")
        started = subprocess.run(["bash", MAIL_SERVERS, "start", cls.state], capture_output=True, timeout=120)
        if started.returncode != 0:
            cls._state_dir.cleanup()
            raise RuntimeError("mail servers did not start:\n" + started.stderr.decode())
        cls.env = {}
        with open(cls.state) as f:
            for line in f:
                found = re.match(r"^(\w+)='(.*)'$", line.rstrip("\n"))
                if found:
                    cls.env[found.group(1)] = found.group(2)
        cls.smtp = f"127.0.0.1:{cls.env['KVO_SMTP_PORT']}"
        cls.pop3 = f"127.0.0.1:{cls.env['KVO_POP3_PORT']}"

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["bash", MAIL_SERVERS, "stop", cls.state], capture_output=True, timeout=120)
        cls._state_dir.cleanup()

    def setUp(self):
        super().setUp()
        for n in ("", "2", "3"):
            self.empty_maildir(self.env["KVO_MAIL_USER" + n])

    def maildir(self, user):
        return os.path.join(self.env["KVO_MAIL_DIR"], "mail", user, "Maildir")

    def empty_maildir(self, user):
        for sub in ("new", "cur", "tmp"):
            folder = os.path.join(self.maildir(user), sub)
            for name in os.listdir(folder):
                os.unlink(os.path.join(folder, name))

    def deliver(self, user, text, serial):
        """Drops a message into the Maildir as a delivery agent does."""
        # The number orders the maildrop; the rest keeps names unique, as the server's index
        # remembers sizes by name.
        name = f"{1000000 + serial}.M{time.time_ns()}P{os.getpid()}.kvomail-test"
        tmp = os.path.join(self.maildir(user), "tmp", name)
        with open(tmp, "wb") as f:
            f.write(text)
        os.chmod(tmp, 0o644)
        if os.getuid() == 0:
            os.chown(tmp, 65534, 65534)
        os.rename(tmp, os.path.join(self.maildir(user), "new", name))

    def password_file(self, password):
        path = self.write("pw-" + str(len(password)), password.encode() + b"\n")
        os.chmod(path, 0o600)
        return path

    def send(self, *args, password=None, user=None):
        user = user or self.env["KVO_MAIL_USER"]
        password = self.env["KVO_MAIL_PASSWORD"] if password is None else password
        return run("send", "--server", self.smtp, "--security", "none", "--user", user,
                   "--password-file", self.password_file(password), *args)

    def fetch(self, user_index, *args):
        n = "" if user_index == 1 else str(user_index)
        return run("fetch", "--server", self.pop3, "--security", "none", "--user", self.env["KVO_MAIL_USER" + n],
                   *args, env={"KVOMAIL_PASSWORD": self.env["KVO_MAIL_PASSWORD" + n]})

    def listing(self, user_index):
        """[number, size, uidl] of every message, from the listing for scripts."""
        result = self.fetch(user_index, "--list", "--json")
        self.assertEqual(result.returncode, 0, result.stderr)
        return [[str(m["number"]), str(m["size"]), m["uidl"]] for m in json.loads(result.stdout)]

    def test_send_then_fetch_round_trip(self):
        payload = os.urandom(5000)
        blob = self.write("data.bin", payload)
        body = self.write("body.txt", b"Hello Bob,\n.a line that starts with a dot\n")
        result = self.send("--from", f"Alice <{self.env['KVO_MAIL_ADDRESS']}>", "--to", self.env["KVO_MAIL_ADDRESS2"],
                           "--bcc", self.env["KVO_MAIL_ADDRESS3"], "--subject", "round trip", "--body-file", body,
                           "--attach", blob)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual((result.stdout, result.stderr), (b"", b""))  # quiet when not on a terminal

        # bob (password with a space, from the environment) and carol (Bcc) both got it.
        for user_index in (2, 3):
            with self.subTest(user=user_index):
                rows = self.listing(user_index)
                self.assertEqual(len(rows), 1, rows)
                number, size, uid = rows[0]
                self.assertEqual(number, "1")
                self.assertGreater(int(size), len(payload))
                out_dir = self.path(f"got{user_index}")
                got = self.fetch(user_index, "--get", "1", "-d", out_dir)
                self.assertEqual(got.returncode, 0, got.stderr)
                saved = os.path.join(out_dir, uid + ".eml")
                self.assertEqual(got.stdout.decode(), f"{saved} ({os.path.getsize(saved)} bytes)\n")
                data = self.show_json(saved)
                self.assertEqual(data["subject"], "round trip")
                self.assertEqual(data["from"], [{"name": "Alice", "address": self.env["KVO_MAIL_ADDRESS"]}])
                self.assertEqual(data["body"]["text"], "Hello Bob,\n.a line that starts with a dot\n")
                if user_index == 2:  # carol's own copy names her in the server's Received line
                    with open(saved, "rb") as f:
                        self.assertNotIn(self.env["KVO_MAIL_ADDRESS3"].encode(), f.read())
                self.ok("extract", saved, "-d", self.path(f"parts{user_index}"))
                with open(self.path(f"parts{user_index}", "data.bin"), "rb") as f:
                    self.assertEqual(f.read(), payload)
                # Fetching does not delete: the message is still listed.
                self.assertEqual(len(self.listing(user_index)), 1)

    def test_list_get_headers_only_and_delete(self):
        texts = [message(f"From: x{i}@example.test", "To: alice@example.test", f"Subject: number {i}", "",
                         f"body of message {i}", "second line") for i in (1, 2, 3)]
        for i, text in enumerate(texts):
            self.deliver(self.env["KVO_MAIL_USER"], text, i)
        rows = self.listing(1)
        self.assertEqual([(r[0], int(r[1])) for r in rows], [(str(i), len(t)) for i, t in enumerate(texts, 1)])
        uids = [r[2] for r in rows]
        self.assertEqual(len(set(uids)), 3)

        got = self.fetch(1, "--get", "1", "3", "-d", self.path("some"))
        self.assertEqual(got.returncode, 0, got.stderr)
        self.assertEqual(sorted(os.listdir(self.path("some"))), sorted([uids[0] + ".eml", uids[2] + ".eml"]))
        self.assertEqual(self.show_json(self.path("some", uids[2] + ".eml"))["subject"], "number 3")

        got = self.fetch(1, "--get", "2", "--headers-only", "-d", self.path("heads"))
        self.assertEqual(got.returncode, 0, got.stderr)
        data = self.show_json(self.path("heads", uids[1] + ".eml"))
        self.assertEqual(data["subject"], "number 2")
        self.assertIsNone(data["body"])

        got = self.fetch(1, "--all", "--delete", "-d", self.path("all"))
        self.assertEqual(got.returncode, 0, got.stderr)
        self.assertEqual(len(os.listdir(self.path("all"))), 3)
        for uid, text in zip(uids, texts):
            # Saved as the server sent it: the bytes delivered, no note inserted, no line end added.
            with open(self.path("all", uid + ".eml"), "rb") as f:
                self.assertEqual(f.read(), text)
            data = self.show_json(self.path("all", uid + ".eml"))
            self.assertEqual(data["body"]["text"].rstrip("\n"), text.decode().split("\r\n\r\n", 1)[1].rstrip("\r\n").replace("\r\n", "\n"))
        self.assertEqual(self.listing(1), [])

    def test_fetching_a_missing_message_keeps_the_others(self):
        self.deliver(self.env["KVO_MAIL_USER"], message("Subject: only", "", "x"), 0)
        got = self.fetch(1, "--get", "1", "7", "--delete", "-d", self.path("d"))
        self.assertEqual(got.returncode, 1)
        self.assertEqual(mail_error(got), ("EMAIL_ERR_SERVER_REPLY", -7), got.stderr)
        self.assertEqual(os.listdir(self.path("d")), [])
        self.assertEqual(len(self.listing(1)), 1)

    def test_server_refusals(self):
        wrong_send = self.send("--from", self.env["KVO_MAIL_ADDRESS"], "--to", self.env["KVO_MAIL_ADDRESS2"],
                               "--body-file", self.write("b", b"x\n"), password="wrong")
        wrong_fetch = run("fetch", "--server", self.pop3, "--security", "none", "--user", self.env["KVO_MAIL_USER"],
                          env={"KVOMAIL_PASSWORD": "wrong"})
        unknown = self.send("--from", self.env["KVO_MAIL_ADDRESS"], "--to", "nobody@example.test",
                            "--body-file", self.write("b", b"x\n"))
        cases = [
            (wrong_send, rf"kvomail send: logging in as alice at {self.smtp}: .+ \(EMAIL_ERR_LOGIN_FAILED -8\)",
             "  server said: 535"),
            (wrong_fetch, rf"kvomail fetch: logging in as alice at {self.pop3}: .+ \(EMAIL_ERR_LOGIN_FAILED -8\)",
             "  server said: -ERR"),
            (unknown, r"kvomail send: sending the message: .+ \(EMAIL_ERR_SERVER_REPLY -7\)",
             "  server said: 550 5.1.1 <nobody@example.test>"),
        ]
        for result, first_line, reply in cases:
            with self.subTest(first_line=first_line):
                self.assertEqual(result.returncode, 1)
                lines = result.stderr.decode().splitlines()
                self.assertRegex(lines[0], "^" + first_line.replace("127.0.0.1", r"127\.0\.0\.1") + "$")
                if reply:
                    self.assertTrue(lines[1].startswith(reply), lines)
                self.assertNotIn(b"wrong", result.stderr)
        self.assertEqual(self.listing(2), [])

    def test_the_example_programs(self):
        attachment = self.write("report.txt", b"figures\n")
        env = dict(os.environ, KVOMAIL_PASSWORD=self.env["KVO_MAIL_PASSWORD"])
        sent = subprocess.run([*RUNNER, os.path.join(EXAMPLES, "send_message" + EXE), "127.0.0.1", self.env["KVO_SMTP_PORT"],
                               self.env["KVO_MAIL_ADDRESS"], self.env["KVO_MAIL_ADDRESS2"], attachment,
                               self.env["KVO_MAIL_USER"]], capture_output=True, env=env, timeout=60)
        self.assertEqual(sent.returncode, 0, sent.stderr)
        env["KVOMAIL_PASSWORD"] = self.env["KVO_MAIL_PASSWORD2"]
        listed = subprocess.run([*RUNNER, os.path.join(EXAMPLES, "list_maildrop" + EXE), "127.0.0.1", self.env["KVO_POP3_PORT"],
                                 self.env["KVO_MAIL_USER2"]], capture_output=True, env=env, timeout=60)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        lines = listed.stdout.decode().splitlines()
        self.assertEqual(len(lines), 2, lines)
        self.assertRegex(lines[0], r"^   1 +\d+  \S+ +The report you asked for$")
        self.assertEqual(lines[1], "1 message(s)")
        # list_maildrop reads headers only and deletes nothing; the tool sees the attachment.
        self.ok("fetch", "--server", self.pop3, "--security", "none", "--user", self.env["KVO_MAIL_USER2"], "--all",
                "-d", self.path("m"),
                env={"KVOMAIL_PASSWORD": self.env["KVO_MAIL_PASSWORD2"]})
        saved = os.path.join(self.path("m"), os.listdir(self.path("m"))[0])
        self.assertEqual(self.show_json(saved)["structure"]["parts"][-1]["filename"], "report.txt")

    @unittest.skipIf(WINDOWS, "needs a POSIX pseudo-terminal; a Windows console cannot be scripted from here")
    def test_progress_bars_and_the_password_prompt_on_a_terminal(self):
        blob = self.write("big.bin", os.urandom(3 * 1024 * 1024))
        password = self.env["KVO_MAIL_PASSWORD"].encode()
        status, output = run_on_terminal(
            ["send", "--server", self.smtp, "--security", "none", "--user", self.env["KVO_MAIL_USER"],
             "--from", self.env["KVO_MAIL_ADDRESS"],
             "--to", self.env["KVO_MAIL_ADDRESS2"], "--body-file", self.write("b", b"big\n"), "--attach", blob],
            answer=password)
        self.assertEqual(status, 0, output)
        self.assertIn(f"Password for alice at {self.smtp}: ".encode(), output)
        self.assertNotIn(password, output)  # typed without echo
        self.assertRegex(output, rb"\rsending \[#+\] 100%  [\d.]+ MiB of [\d.]+ MiB")
        self.assertIn(f"sent to 1 recipient through {self.smtp}".encode(), output)

        status, output = run_on_terminal(["fetch", "--server", self.pop3, "--security", "none",
                                          "--user", self.env["KVO_MAIL_USER2"],
                                          "--all", "-d", self.path("t")],
                                         env={"KVOMAIL_PASSWORD": self.env["KVO_MAIL_PASSWORD2"]})
        self.assertEqual(status, 0, output)
        self.assertRegex(output, rb"\rmessage 1 \(1/1\) \[#+\] 100%")
        files = os.listdir(self.path("t"))
        self.assertEqual(len(files), 1)
        self.ok("extract", self.path("t", files[0]), "-d", self.path("t", "parts"))
        with open(blob, "rb") as a, open(self.path("t", "parts", "big.bin"), "rb") as b:
            self.assertEqual(a.read(), b.read())

    # ---- accounts, mail stores, only new mail, ready messages, the trace ----

    def config(self, text, name="config", mode=0o600):
        path = self.write(name, text.encode())
        os.chmod(path, mode)
        return path

    def two_accounts(self):
        """A configuration with alice (password from a file) and bob (inline password) on the test servers."""
        pw = self.password_file(self.env["KVO_MAIL_PASSWORD"])
        return self.config(
            "# test servers\n"
            "defaults\n"
            "server 127.0.0.1\n"
            f"smtpport {self.env['KVO_SMTP_PORT']}\n"
            f"pop3port {self.env['KVO_POP3_PORT']}\n"
            "security starttls\n"
            f"cafile {self.env['KVO_TLS_CA_FILE']}\n"
            "\n"
            "account alice\n"
            f"user {self.env['KVO_MAIL_USER']}\n"
            f"passwordfile {pw}\n"
            f"from Alice <{self.env['KVO_MAIL_ADDRESS']}>\n"
            "account bob\n"
            f"user {self.env['KVO_MAIL_USER2']}\n"
            f"password {self.env['KVO_MAIL_PASSWORD2']}\n")

    def messages(self, user, count, first=0, body_size=0):
        texts = []
        for i in range(first, first + count):
            text = message(f"From: sender{i} <s{i}@example.test>", f"To: {user}@example.test",
                           "Date: Tue, 15 Dec 2026 09:30:00 +0100",
                           f"Subject: note {i}", f"Message-ID: <n{i}.{time.time_ns()}@example.test>", "",
                           f"body {i}", "From the start of a line", ".a leading dot", "x" * body_size)
            self.deliver(user, text, i)
            texts.append(text)
        return texts

    @staticmethod
    def lf(text):
        return text.replace(b"\r\n", b"\n")

    def maildir_messages(self, path):
        found = []
        for sub in ("new", "cur"):
            folder = os.path.join(path, sub)
            for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
                with open(os.path.join(folder, name), "rb") as f:
                    found.append(f.read())
        return found

    @staticmethod
    def mbox_messages(path, upto=None):
        """The entries of an mboxrd file (its first upto bytes), unquoted, without their From lines."""
        if not os.path.exists(path):
            return []
        with open(path, "rb") as f:
            data = f.read()
        if upto is not None:
            data = data[:upto]
        entries = []
        for chunk in re.split(rb"(?m)^From [^\n]*\n", data)[1:]:
            assert chunk.endswith(b"\n\n"), chunk[-40:]
            body = chunk[:-1]
            entries.append(re.sub(rb"(?m)^>(>*From )", rb"\1", body))
        return entries

    def test_accounts_deliver_into_maildir_and_mbox_and_fetch_only_new_mail(self):
        config = self.two_accounts()
        alice = self.messages(self.env["KVO_MAIL_USER"], 3)
        bob = self.messages(self.env["KVO_MAIL_USER2"], 2)
        maildir, mbox = self.path("Mail"), self.path("mbox")

        first = self.ok("fetch", "--config", config, "--account", "alice", "--new", "--maildir", maildir)
        self.assertEqual(len(first.stdout.splitlines()), 3, first.stdout)
        self.assertEqual(sorted(os.listdir(maildir)), ["cur", "new", "tmp"])
        self.assertEqual(sorted(self.maildir_messages(maildir)), sorted(self.lf(t) for t in alice))
        # A second run finds nothing new; the messages stay on the server.
        again = self.ok("fetch", "--config", config, "--account", "alice", "--new", "--maildir", maildir)
        self.assertEqual(again.stdout, b"")
        self.assertEqual(len(self.maildir_messages(maildir)), 3)
        self.assertEqual(len(self.listing(1)), 3)
        alice += self.messages(self.env["KVO_MAIL_USER"], 1, first=3)
        self.ok("fetch", "--config", config, "--account", "alice", "--new", "--maildir", maildir)
        self.assertEqual(sorted(self.maildir_messages(maildir)), sorted(self.lf(t) for t in alice))
        with open(os.path.join(ISOLATED["XDG_STATE_HOME"], "kvomail", "alice.uidl")) as f:
            self.assertEqual(sorted(f.read().split()), sorted(r[2] for r in self.listing(1)))

        # bob through the default file location, and onto an mbox.
        env = {"XDG_CONFIG_HOME": self.path("xdg")}
        os.makedirs(self.path("xdg", "kvomail"))
        shutil.copy(config, self.path("xdg", "kvomail", "config"))
        for _ in range(2):
            self.ok("fetch", "--account", "bob", "--new", "--mbox", mbox, env=env)
        self.assertEqual(self.mbox_messages(mbox), [self.lf(t) for t in bob])
        with open(mbox, "rb") as f:
            data = f.read()
        self.assertEqual(data.count(b"\n>From the start of a line\n"), 2)
        self.assertRegex(data, rb"^From s0@example\.test \w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4}\n")
        if not WINDOWS:  # a Windows file has its folder's access rules
            self.assertEqual(os.stat(mbox).st_mode & 0o777, 0o600)

    def killed_runs(self, args, check):
        """Runs args again and again, killing each run (SIGKILL) at a later point, until one completes;
        check() runs after every run. Returns the number of runs killed."""
        killed = 0
        for attempt in range(60):
            proc = subprocess.Popen([*RUNNER, KVOMAIL, *args], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, env=dict(os.environ, **ISOLATED), start_new_session=True)
            # Kill points: before the first line, after the k-th stored message, and times in between.
            lines_wanted = attempt // 3
            for _ in range(lines_wanted):
                if not proc.stdout.readline():
                    break
            time.sleep((attempt % 3) * 0.004)
            if proc.poll() is None:
                proc.kill()
                killed += 1
            proc.communicate(timeout=60)
            check()
            if proc.returncode == 0:
                return killed
        self.fail("no run completed")

    def test_killed_new_delete_runs_never_lose_or_double_a_message(self):
        config = self.two_accounts()
        for store in ("--maildir", "--mbox"):
            with self.subTest(store=store):
                self.empty_maildir(self.env["KVO_MAIL_USER"])
                texts = [self.lf(t) for t in self.messages(self.env["KVO_MAIL_USER"], 8, body_size=20000)]
                target = self.path("killed" + store)
                read = self.maildir_messages if store == "--maildir" else self.mbox_messages

                def committed(path):
                    # A run killed inside its mbox append leaves part of an entry behind, with the length
                    # before it recorded in the state: the next run cuts back to that length.
                    if store == "--maildir":
                        return read(path)
                    pending = None
                    state = os.path.join(ISOLATED["XDG_STATE_HOME"], "kvomail", "alice.uidl")
                    if os.path.exists(state):
                        with open(state) as f:
                            for line in f:
                                if line.startswith("@mbox "):
                                    pending = int(line.split(" ", 2)[1])
                    return read(path, pending)

                def check():
                    local = committed(target)
                    for text in texts:
                        self.assertLessEqual(local.count(text), 1, "stored twice")
                    self.assertTrue(all(t in texts for t in local), "a partial or foreign message")
                    # What the server no longer has must be here.
                    on_server = len(os.listdir(os.path.join(self.maildir(self.env["KVO_MAIL_USER"]), "new"))) + \
                        len(os.listdir(os.path.join(self.maildir(self.env["KVO_MAIL_USER"]), "cur")))
                    self.assertGreaterEqual(len(local) + on_server, len(texts))

                killed = self.killed_runs(["fetch", "--config", config, "--account", "alice", "--new", "--delete",
                                           store, target], check)
                self.assertGreater(killed, 3)
                self.assertEqual(sorted(read(target)), sorted(texts))
                self.assertEqual(self.listing(1), [])

    def test_send_a_ready_message_unchanged(self):
        config = self.two_accounts()
        ready = (b"From: Alice <" + self.env["KVO_MAIL_ADDRESS"].encode() + b">\n"
                 b"To: Bob <" + self.env["KVO_MAIL_ADDRESS2"].encode() + b">\n"
                 b"Subject: ready made\n"
                 b"Message-ID: <ready.1@example.test>\n"
                 b"\n"
                 b"first line\n.\n..two dots\nFrom here\nno line end at the end")
        path = self.write("ready.eml", ready)
        self.ok("send", "--config", config, "--account", "alice", path, "--to", self.env["KVO_MAIL_ADDRESS2"])
        self.ok("send", "--config", config, "-", "--cc", self.env["KVO_MAIL_ADDRESS3"], stdin=ready)
        for user_index, user in ((2, "KVO_MAIL_USER2"), (3, "KVO_MAIL_USER3")):
            got = self.path(f"got{user_index}")
            n = "" if user_index == 1 else str(user_index)
            self.ok("fetch", "--server", self.pop3, "--security", "none", "--user", self.env[user], "--maildir", got,
                    env={"KVOMAIL_PASSWORD": self.env["KVO_MAIL_PASSWORD" + n]})
            self.assertEqual(self.maildir_messages(got), [ready + b"\n"])

    def test_send_t_takes_the_recipients_and_drops_bcc(self):
        config = self.two_accounts()
        os.makedirs(self.path("xdg", "kvomail"))
        shutil.copy(config, self.path("xdg", "kvomail", "config"))
        text = (f"From: Alice <{self.env['KVO_MAIL_ADDRESS']}>\n"
                f"To: Bob <{self.env['KVO_MAIL_ADDRESS2']}>\n"
                f"Bcc: Carol <{self.env['KVO_MAIL_ADDRESS3']}>,\n"
                f"  Bob <{self.env['KVO_MAIL_ADDRESS2']}>\n"
                "Subject: blind copy\n"
                "\n"
                "Bcc: this line is body text and stays\n").encode()
        # As a mail reader runs its sendmail: the first account, the message on standard input.
        result = run("send", "-t", stdin=text, env={"XDG_CONFIG_HOME": self.path("xdg")})
        self.assertEqual(result.returncode, 0, result.stderr)
        expected = text.replace(f"Bcc: Carol <{self.env['KVO_MAIL_ADDRESS3']}>,\n"
                                f"  Bob <{self.env['KVO_MAIL_ADDRESS2']}>\n".encode(), b"")
        self.assertNotIn(b"\nBcc:", expected.split(b"\n\n")[0])
        for user_index in (2, 3):
            got = self.path(f"t{user_index}")
            self.ok("fetch", "--server", self.pop3, "--security", "none", "--user",
                    self.env[f"KVO_MAIL_USER{user_index}"], "--maildir", got,
                    env={"KVOMAIL_PASSWORD": self.env[f"KVO_MAIL_PASSWORD{user_index}"]})
            # One copy each, Bob too, though he is named twice.
            self.assertEqual(self.maildir_messages(got), [expected])

    def test_the_trace_shows_the_exchange_but_never_a_credential(self):
        config = self.two_accounts()
        self.messages(self.env["KVO_MAIL_USER2"], 1)
        sent = run("--verbose", "send", "--config", config, "--account", "alice", "--auth", "login",
                   "--to", self.env["KVO_MAIL_ADDRESS2"],
                   "--subject", "traced", stdin=b"hello\n")
        fetched = run("fetch", "--config", config, "--account", "bob", "--list", "-v")
        for result, password in ((sent, self.env["KVO_MAIL_PASSWORD"]), (fetched, self.env["KVO_MAIL_PASSWORD2"])):
            self.assertEqual(result.returncode, 0, result.stderr)
            trace = result.stderr.decode()
            user = self.env["KVO_MAIL_USER"] if password == self.env["KVO_MAIL_PASSWORD"] else self.env["KVO_MAIL_USER2"]
            plain = base64.b64encode(b"\0" + user.encode() + b"\0" + password.encode()).decode()
            for secret in (password, base64.b64encode(password.encode()).decode(), plain):
                self.assertNotIn(secret, trace)
        # The user name goes as the initial response of AUTH LOGIN; both answers are hidden.
        self.assertIn("\n> STARTTLS\n< 220 ", sent.stderr.decode())
        self.assertIn("\n> AUTH LOGIN <hidden>\n< 334 UGFzc3dvcmQ6\n> <hidden>\n< 235", sent.stderr.decode())
        self.assertRegex(sent.stderr.decode(), r"\n> \(message text, \d+ bytes\)\n< 250 ")
        self.assertIn("\n> STLS\n< +OK", fetched.stderr.decode())
        self.assertIn("\n> AUTH PLAIN <hidden>\n< +OK", fetched.stderr.decode())
        self.assertRegex(fetched.stdout.decode(), r"(?m)^ +1 +[\d.]+ \S+  2026-12-15 09:30  sender0 +note 0$")
        # Without --from the account's address is the author.
        self.assertRegex(fetched.stdout.decode(), r"(?m)^ +2 .*  Alice +traced$")

    def test_send_over_starttls_and_fetch_over_pop3s(self):
        ca = self.env["KVO_TLS_CA_FILE"]
        submission = f"127.0.0.1:{self.env['KVO_SMTP_SUBMISSION_PORT']}"
        pop3s = f"127.0.0.1:{self.env['KVO_POP3S_PORT']}"
        payload = os.urandom(4000)
        blob = self.write("tls.bin", payload)
        common = ["--user", self.env["KVO_MAIL_USER"], "--password-file", self.password_file(self.env["KVO_MAIL_PASSWORD"])]
        message_args = ["--from", self.env["KVO_MAIL_ADDRESS"], "--to", self.env["KVO_MAIL_ADDRESS2"],
                        "--subject", "over TLS", "--body-file", self.write("b", b"secret\n"), "--attach", blob]
        # Without the test CA neither verifies, and the message says why in words.
        refused = run("send", "--server", submission, "--security", "starttls", *common, *message_args)
        self.assertEqual(refused.returncode, 1)
        lines = refused.stderr.decode().splitlines()
        self.assertEqual(lines, [f"kvomail send: connecting to {submission}: certificate verify failed: "
                                 "unable to get local issuer certificate (EMAIL_ERR_CERTIFICATE -23)"])
        # (the server's go-ahead explains nothing, so no "server said" line)
        fetch_args = ["--user", self.env["KVO_MAIL_USER2"], "--all", "-d", self.path("tls")]
        password = {"KVOMAIL_PASSWORD": self.env["KVO_MAIL_PASSWORD2"]}
        refused = run("fetch", "--server", pop3s, "--security", "tls", *fetch_args, env=password)
        self.assertEqual(refused.returncode, 1)
        self.assertIn("certificate verify failed: unable to get local issuer certificate", refused.stderr.decode())
        self.assertEqual(self.listing(2), [])

        sent = run("send", "--server", submission, "--security", "starttls", "--cafile", ca, *common, *message_args)
        self.assertEqual(sent.returncode, 0, sent.stderr)
        got = run("fetch", "--server", pop3s, "--security", "tls", "--cafile", ca, *fetch_args, env=password)
        self.assertEqual(got.returncode, 0, got.stderr)
        files = os.listdir(self.path("tls"))
        self.assertEqual(len(files), 1)
        saved = self.path("tls", files[0])
        self.assertEqual(self.show_json(saved)["subject"], "over TLS")
        self.ok("extract", saved, "-d", self.path("tls-parts"))
        with open(self.path("tls-parts", "tls.bin"), "rb") as f:
            self.assertEqual(f.read(), payload)

    def test_security_defaults_and_insecure(self):
        # STARTTLS is the default on the plain port too, so without the CA it is refused...
        result = run("fetch", "--server", self.pop3, "--user", self.env["KVO_MAIL_USER"],
                     env={"KVOMAIL_PASSWORD": self.env["KVO_MAIL_PASSWORD"]})
        self.assertEqual(mail_error(result), ("EMAIL_ERR_CERTIFICATE", -23), result.stderr)
        # ...and --insecure lets it through, with a warning.
        result = run("fetch", "--server", self.pop3, "--insecure", "--user", self.env["KVO_MAIL_USER"],
                     env={"KVOMAIL_PASSWORD": self.env["KVO_MAIL_PASSWORD"]})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"kvomail: warning: --insecure", result.stderr)

    def test_security_usage_errors(self):
        cases = [
            ["--security", "ssl"],
            ["--auth", "cram-md5"],
            ["--auth", "xoauth2"],
            ["--token-file", "t"],
            ["--security", "none", "--cafile", "ca.crt"],
        ]
        for extra in cases:
            with self.subTest(extra=extra):
                result = run("fetch", "--server", self.pop3, "--user", "alice", *extra)
                self.assertEqual(result.returncode, 2, result.stderr)


if __name__ == "__main__":
    outcome = unittest.main(verbosity=2, exit=False).result
    # A class whose every test was skipped here is reported to ctest as skipped (SKIP_RETURN_CODE).
    if outcome.wasSuccessful() and outcome.testsRun > 0 and len(outcome.skipped) == outcome.testsRun:
        sys.exit(77)
    sys.exit(0 if outcome.wasSuccessful() else 1)
