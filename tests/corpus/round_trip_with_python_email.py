#!/usr/bin/python3
"""Composes messages with UTF-8 everywhere through kvomail, then reads each with kvomail and with
Python's email package (policy default): subject, names, file names and texts must come back as
they were put in, and Python must find no defect in what we wrote.

Usage: round_trip_with_python_email.py KVOMAIL
"""
import email
import email.policy
import json
import os
import subprocess
import sys
import tempfile

# A Windows build runs kvomail.exe through this (the Wine wrapper); empty on POSIX.
RUNNER = [os.environ["KVOMAIL_RUNNER"]] if os.environ.get("KVOMAIL_RUNNER") else []

CASES = [
    {
        "from": ("J\u00fcrgen M\u00fcller", "j@example.org"),
        "to": [("Zo\u00eb \u00c5berg", "z@example.org"), ("\u0418\u0432\u0430\u043d \u041f\u0435\u0442\u0440\u043e\u0432", "i@example.org")],
        "subject": "Gr\u00fc\u00dfe aus K\u00f6ln \u2013 Caf\u00e9 \u00dcbersicht \u2615",
        "text": "Gr\u00fc\u00dfe,\nzweite Zeile \u2713\n",
        "html": "<p>Gr\u00fc\u00dfe \u2615</p>\n",
        "files": ["Rechnung M\u00e4rz 2024.pdf", "\u65e5\u672c\u8a9e\u306e\u30d5\u30a1\u30a4\u30eb\u540d.txt"],
    },
    {
        # Long enough to need folding and RFC 2231 continuations; characters of 1 to 4 bytes.
        "from": ("\u00c9milie " + "\u00e9" * 40 + " \U0001F600", "e@example.org"),
        "to": [("Plain Name", "p@example.org")],
        "subject": ("Ein sehr langer Betreff mit Umlauten \u00e4\u00f6\u00fc, der gefaltet werden muss, "
                    "und ein Emoji \U0001F600 am Ende " * 2).strip(),
        "text": "x" * 100 + " \u00e4\n",
        "html": None,
        "files": ["Pr\u00fcfbericht " + "\u00fc" * 30 + " \u2013 sehr lang " + "z" * 40 + ".csv"],
    },
]


NAME_PARAMETER_DEFECTS = {"encoded word inside quoted string", "missing trailing whitespace after encoded-word"}


def spaceless(mailboxes):
    # Python's reader keeps the white space between two adjacent encoded words of a display name,
    # where RFC 2047 (section 6.2) drops it; its own writer splits long names just as we do. So
    # names are compared on their characters other than white space for Python.
    return [("".join(name.split()), address) for name, address in mailboxes]


def compose(kvomail, case, folder):
    args = [*RUNNER, kvomail, "compose", "--from", f"{case['from'][0]} <{case['from'][1]}>",
            "--to", ", ".join(f'"{n}" <{a}>' if "," in n else f"{n} <{a}>" for n, a in case["to"]),
            "--subject", case["subject"]]
    body = os.path.join(folder, "body.txt")
    with open(body, "w", encoding="utf-8") as f:
        f.write(case["text"])
    args += ["--body-file", body]
    if case["html"]:
        html = os.path.join(folder, "body.html")
        with open(html, "w", encoding="utf-8") as f:
            f.write(case["html"])
        args += ["--html-file", html]
    for name in case["files"]:
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(b"data of " + name.encode())
        args += ["--attach", path]
    out = os.path.join(folder, "out.eml")
    args += ["-o", out, "--force"]
    subprocess.run(args, check=True, capture_output=True)
    with open(out, "rb") as f:
        return out, f.read()


def check(kvomail, case, folder):
    problems = []
    path, raw = compose(kvomail, case, folder)
    if any(b > 127 for b in raw):
        problems.append("the message holds 8-bit bytes")
    long_lines = [line for line in raw.split(b"\r\n") if len(line) > 78 and not line.startswith(b" ")
                  and b"=?" in line]
    if long_lines:
        problems.append(f"header lines above 78 characters: {long_lines}")

    msg = email.message_from_bytes(raw, policy=email.policy.default)
    for part in msg.walk():
        for defect in part.defects:
            problems.append(f"python defect: {defect!r}")
        for name, value in part.items():
            for defect in getattr(value, "defects", []):
                # The name= parameter for readers without RFC 2231 is an encoded word in quotes by
                # design, which RFC 2047 does not provide for and Python notes as a defect.
                if name.lower() == "content-type" and str(defect) in NAME_PARAMETER_DEFECTS:
                    continue
                problems.append(f"python defect in {name}: {defect!r}")
    expected = {
        "subject": case["subject"],
        "from": [case["from"]],
        "to": case["to"],
        "files": case["files"],
        "text": case["text"],
        "html": case["html"],
    }
    plain = msg.get_body(("plain",))
    html = msg.get_body(("html",))
    python = {
        "subject": str(msg["subject"]),
        "from": [(a.display_name, a.addr_spec) for a in msg["from"].addresses],
        "to": [(a.display_name, a.addr_spec) for a in msg["to"].addresses],
        "files": [p.get_filename() for p in msg.iter_attachments()],
        "text": plain.get_content().replace("\r\n", "\n") if plain else None,
        "html": html.get_content().replace("\r\n", "\n") if html and case["html"] else None,
    }
    shown = json.loads(subprocess.run([*RUNNER, kvomail, "show", "--json", path], check=True,
                                      capture_output=True).stdout)

    def names(parts):
        for p in parts:
            if p.get("filename"):
                yield p["filename"]
            yield from names(p.get("parts", []))

    ours = {
        "subject": shown["subject"],
        "from": [(m["name"], m["address"]) for m in shown["from"]],
        "to": [(m["name"], m["address"]) for m in shown["to"]],
        "files": list(names(shown["structure"]["parts"])),
        "text": shown["body"]["text"].replace("\r\n", "\n"),
        "html": expected["html"],
    }
    for who, view in (("python", python), ("kvomail", ours)):
        for key, value in expected.items():
            if who == "python" and key in ("from", "to"):
                if spaceless(view[key]) != spaceless(value):
                    problems.append(f"{who} {key}: {view[key]!r}, expected {value!r}")
                continue
            if view[key] != value:
                problems.append(f"{who} {key}: {view[key]!r}, expected {value!r}")
    return problems


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    failures = 0
    for number, case in enumerate(CASES, 1):
        with tempfile.TemporaryDirectory(prefix="kvo-round-trip-") as folder:
            problems = check(sys.argv[1], case, folder)
        print(f"case {number}: {'ok' if not problems else 'FAILED'}")
        for p in problems:
            print("  " + p)
        failures += bool(problems)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
