#!/usr/bin/python3
"""Reads the mail test corpora that Debian ships with kvomail and with Python's email package
(policy default) and compares what both make of each message: subject, names and addresses of
From/To/Cc, attachment file names and the decoded text of the first plain text part. Every
message is read twice: as shipped (mostly LF line ends) and converted to CR LF.

Usage: compare_with_python_email.py KVOMAIL [--verbose]
Exit status: 0 when every difference is one of the known ones below, 1 otherwise, 77 (skipped)
when the corpora or Debian's Python are not installed.
"""
import email
import email.policy
import glob
import json
import os
import subprocess
import sys
import tempfile

# A Windows build runs kvomail.exe through this (the Wine wrapper); empty on POSIX.
RUNNER = [os.environ["KVOMAIL_RUNNER"]] if os.environ.get("KVOMAIL_RUNNER") else []

CORPORA = [
    ("/usr/lib/python3.11/test/test_email/data", "msg_*.txt"),
    ("/usr/share/doc/libmime-explode-perl/examples/testmsgs", "*"),
]

# (file name, field) -> why the two readers differ on purpose or by a known limit of one of them.
HEADERLESS = ("a part whose first lines have no colon and no empty line before them: the library "
              "reads up to the first empty line as header lines and drops those without a colon, "
              "Python starts the body at the first such line")
KNOWN = {
    ("msg_19.txt", "text"): HEADERLESS,
    ("not-term-bdr.mbx", "text"): HEADERLESS + "; also iso-8859-1 is read as windows-1252 (0x92 is "
    "a right quote), where Python gives the C1 control",
    ("msg_35.txt", "text"): "a message without an empty line is all header, so it has no text",
    ("hdr-fakeout.msg", "text"): "the line that ends the header holds a space: not an empty line, so "
    "the whole message is header and has no text",
    ("msg_33.txt", "text"): "the boundary is given only in RFC 2231 form (boundary*=); the library's "
    "multipart split reads only boundary=, so the message stays one part",
    ("msg_43.txt", "from"): "an empty address <> is handed out as the empty string, Python writes <>",
    ("multi-2evil.msg", "attachments"): "RFC 2047 words inside a file name are decoded by the library, "
    "as mailers mean them; Python leaves them encoded",
    ("russian.msg", "attachments"): "an unquoted RFC 2047 word as file name (filename==?koi8-r?B?...?=): "
    "the library decodes it, Python reads no file name",
    ("problem.mbx", "text"): "a body without charset holding 8-bit bytes: read as windows-1252 when not "
    "UTF-8, where Python puts U+FFFD for every such byte",
}


def corpus_files():
    files = []
    for folder, pattern in CORPORA:
        files += sorted(p for p in glob.glob(os.path.join(folder, pattern)) if os.path.isfile(p))
    return files


def lines(text):
    return text.replace("\r\n", "\n") if text is not None else None


def walk(part):
    """Parts in tree order, not descending into enclosed messages (kvomail lists those whole)."""
    yield part
    if part.is_multipart() and part.get_content_maintype() == "multipart":
        for sub in part.get_payload():
            yield from walk(sub)


def python_view(raw):
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    view = {}
    subject = msg["subject"]
    view["subject"] = str(subject) if subject is not None and str(subject) != "" else None
    for field in ("from", "to", "cc"):
        mailboxes = []
        header = msg[field]
        if header is not None:
            try:
                for group in header.groups:
                    for address in group.addresses:
                        mailboxes.append((address.display_name or None, address.addr_spec))
            except Exception:  # a header Python cannot read as addresses
                mailboxes = ["unreadable"]
        view[field] = mailboxes
    view["attachments"] = [p.get_filename() for p in walk(msg) if p.get_filename()]
    view["text"] = None
    for p in walk(msg):
        if p.is_multipart() or p.get_content_type() != "text/plain":
            continue
        if p.get_content_disposition() == "attachment":
            continue
        try:
            text = p.get_content()
        except Exception:
            continue
        if text:
            view["text"] = lines(text)
            break
    return view


def kvomail_view(kvomail, path):
    out = subprocess.run([*RUNNER, kvomail, "show", "--json", path], capture_output=True, check=False)
    if out.returncode != 0:
        return {"error": out.stderr.decode(errors="replace")}
    data = json.loads(out.stdout)
    view = {"subject": data["subject"]}
    for field in ("from", "to", "cc"):
        mailboxes = []
        for entry in data[field]:
            for m in entry.get("members", [entry]):
                mailboxes.append((m["name"] or None, m["address"]))
        view[field] = mailboxes
    names = []

    def collect(parts):
        for part in parts:
            if part.get("filename"):
                names.append(part["filename"])
            collect(part.get("parts", []))

    root = data["structure"]
    collect(root["parts"])
    view["attachments"] = names
    body = data["body"]
    view["text"] = lines(body["text"]) if body and body["type"].lower() == "text/plain" else None
    return view


def python_addresses(view, field):
    # Python keeps an address without a display name as ("", addr); an address in a route form or
    # without a domain reads alike in both.
    return [(n, a) for n, a in view[field]] if view[field] != ["unreadable"] else view[field]


def clean_name(name):
    # The library cleans a disposition file name (Kvo_EmailGetAttachmentFilename); a Content-Type
    # name is shown as written. Compare both on the cleaned form.
    return "".join("_" if c in '\\/:*?"<>|' else c for c in name)


def compare(kvomail, path, form, raw, tmp, verbose):
    name = os.path.basename(path)
    target = os.path.join(tmp, name)
    with open(target, "wb") as f:
        f.write(raw)
    ours = kvomail_view(kvomail, target)
    theirs = python_view(raw)
    differences = []
    if "error" in ours:
        return [(name, form, "load", ours["error"], "")]
    for field in ("subject", "from", "to", "cc", "attachments", "text"):
        a = ours[field]
        b = theirs[field]
        if field in ("from", "to", "cc"):
            b = python_addresses(theirs, field)
        if field == "attachments":
            a = [clean_name(x) for x in a]
            b = [clean_name(x) for x in b]
        if a != b:
            differences.append((name, form, field, a, b))
    return differences


def shorten(value, verbose):
    text = repr(value)
    return text if verbose or len(text) <= 300 else text[:300] + "..."


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    kvomail = sys.argv[1]
    verbose = "--verbose" in sys.argv
    files = corpus_files()
    if not files:
        print("corpora not installed (libpython3.11-testsuite, libmime-explode-perl): skipped")
        return 77
    unexpected = []
    known = []
    equal = 0
    compared = 0
    with tempfile.TemporaryDirectory() as tmp:
        for path in files:
            with open(path, "rb") as f:
                shipped = f.read()
            crlf = shipped.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
            for form, raw in (("as shipped", shipped), ("CR LF", crlf)):
                compared += 1
                diffs = compare(kvomail, path, form, raw, tmp, verbose)
                if not diffs:
                    equal += 1
                for d in diffs:
                    (known if (d[0], d[2]) in KNOWN else unexpected).append(d)
    print(f"{compared} readings of {len(files)} messages: {equal} equal in every field, "
          f"{compared - equal} with differences ({len(known)} known, {len(unexpected)} unexpected)")
    for d in known:
        print(f"known: {d[0]} ({d[1]}) {d[2]}: {KNOWN[(d[0], d[2])]}")
    for d in unexpected:
        print(f"DIFFERENT: {d[0]} ({d[1]}) {d[2]}:\n  kvomail: {shorten(d[3], verbose)}\n"
              f"  python:  {shorten(d[4], verbose)}")
    return 1 if unexpected else 0


if __name__ == "__main__":
    sys.exit(main())
