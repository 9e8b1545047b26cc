#!/usr/bin/env python3
"""Scripted users of a live xfbbd that send requests to the KIVLO server.

run.sh lays out the BBS, starts it and calls this script. Each case logs in
over the BBS's telnet port, sends one or more requests (or imports one through
the BBS's import file), waits for the replies to be listed, reads them back and
checks three things:

  * what the user reads equals, line for line, the reply kivlo appends for the
    same request: the request file the BBS wrote is run through the built kivlo
    once more in a scratch folder of its own, with the same database;
  * that reply holds what the database source says about each call sign;
  * the reply is one the BBS imports whole: CR LF line ends and "/EX" only as
    its last line.

Only the standard library is used. Every wait is bounded.
"""

import argparse
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import threading
import time

BBS_CALL = "QQ0BBS"
USER = "QQ1AA"
REMOTE_USER = "QQ2BB"
SYSOP = "QQ0SYS"
SERVER = "KIVLO"
TITLE = "TAVRO DX Search Results"
NOTICE = "Only the first 50 call signs of a request are looked up; {} left out."
HELP = ("No call sign found: put call signs in the title, separated by blanks or commas,"
        " or one to a line in the text.")
TABLE_SIZE = 50
PIECE = 79   # the BBS reads its import file in pieces of this many bytes
FAILURE_LINE = "The DX service could not answer this request; the sysop has been told."

PROMPT = re.compile(rb"\(\d+\) \S+ BBS \(H for help\) >\r?\n?")
TELNET_COMMAND = re.compile(rb"\xff[\xfb-\xfe].|\xff[\xf0-\xfa]")
END_OF_MESSAGE = re.compile(rb"\r\n {9}--- End of message#: *(\d+) from ")

COMMAND_TIMEOUT = 10.0   # one BBS command and its answer
REPLY_TIMEOUT = 10.0     # a request until its reply is listed
KIVLO_TIMEOUT = 10.0     # one replayed kivlo run


def file_size(path):
    """The size of a file the BBS may delete at any moment (its import file), 0
    when it is gone."""
    try:
        return os.path.getsize(path)
    except FileNotFoundError:
        return 0


class CaseFailure(Exception):
    """A check of a case failed; the text says which and why."""

    def __init__(self, text, details=()):
        super().__init__(text)
        self.details = list(details)


# ---------------------------------------------------------------- telnet user

class Session:
    """One telnet login to the BBS."""

    def __init__(self, port, call):
        self.call = call
        self.buffer = b""
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=COMMAND_TIMEOUT)
        self.read_until(re.compile(rb"Callsign : "))
        self.send(call)
        self.read_until(PROMPT)
        # New users read with 20 lines a page; OP toggles paging off.
        if b"lines per page" in self.command("O"):
            if b"no paging" not in self.command("OP"):
                raise CaseFailure("paging could not be turned off for " + call)

    def send(self, line):
        self.sock.sendall(line.encode("latin-1") + b"\r")

    def _receive(self, deadline):
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            return False
        self.sock.settimeout(remaining)
        try:
            data = self.sock.recv(65536)
        except socket.timeout:
            return False
        if not data:
            raise CaseFailure("the BBS closed the connection of " + self.call)
        self.buffer = TELNET_COMMAND.sub(b"", self.buffer + data)
        return True

    def read_until(self, pattern, timeout=COMMAND_TIMEOUT):
        """Text up to and including the first match of pattern."""
        deadline = time.monotonic() + timeout
        while True:
            match = pattern.search(self.buffer)
            if match:
                text = self.buffer[:match.end()]
                self.buffer = self.buffer[match.end():]
                return text
            if not self._receive(deadline):
                raise CaseFailure("no answer from the BBS within %.0f s (waiting for %r; got %r)"
                                  % (timeout, pattern.pattern, self.buffer[-200:]))

    def drain(self):
        """Drop whatever the BBS sent unasked."""
        self.sock.setblocking(False)
        try:
            while True:
                data = self.sock.recv(65536)
                if not data:
                    break
        except (BlockingIOError, InterruptedError):
            pass
        finally:
            self.sock.setblocking(True)
        self.buffer = b""

    def command(self, line):
        """Send one command line and return the answer before the next prompt."""
        self.drain()
        self.send(line)
        text = self.read_until(PROMPT)
        return text[:PROMPT.search(text).start()]

    def send_request(self, title, body, recipient=SERVER):
        """SP KIVLO (or SP recipient), title, body, /EX. Returns the time /EX was sent."""
        self.drain()
        self.send("SP " + recipient)
        self.read_until(re.compile(rb"Enter the title[^\n]*\n"))
        self.send(title)
        self.read_until(re.compile(rb"Enter the text[^\n]*\n"))
        for line in body:
            self.send(line)
        self.send("/EX")
        sent = time.monotonic()
        answer = self.read_until(PROMPT)
        if b"Mid: " not in answer:
            raise CaseFailure("the BBS did not take the request: %r" % answer[-200:])
        return sent

    def send_message(self, recipient, title, body):
        """SP recipient, title, body, /EX, for a message that is no request."""
        return self.send_request(title, body, recipient)

    def list_messages(self):
        """LM: list of (number, sender, subject)."""
        messages = []
        for raw in self.command("LM").split(b"\r\n"):
            line = raw.decode("latin-1")
            fields = line.split()
            if not fields or not fields[0].isdigit():
                continue
            dates = [i for i, f in enumerate(fields) if re.fullmatch(r"\d{4}/\d{4}", f)]
            if not dates or dates[0] < 2:
                continue
            date = dates[0]
            subject = line.split(fields[date], 1)[1].strip()
            messages.append((int(fields[0]), fields[date - 1], subject))
        return messages

    def read_message(self, number):
        """R n: (header fields, body bytes as the user sees them)."""
        text = self.command("R %d" % number)
        end = END_OF_MESSAGE.search(text)
        if not end or int(end.group(1)) != number:
            raise CaseFailure("message %d could not be read back: %r" % (number, text[:300]))
        head, sep, rest = text.partition(b"\r\n\r\n")
        if not sep:
            raise CaseFailure("message %d has no header: %r" % (number, text[:300]))
        fields = {}
        for line in head.split(b"\r\n"):
            key, colon, value = line.partition(b":")
            if colon:
                fields[key.strip().decode("latin-1")] = value[1:].decode("latin-1")
        if rest.startswith(b"(This message has been read"):
            rest = rest.split(b"\r\n\r\n", 1)[1]
        body_end = END_OF_MESSAGE.search(rest).start()
        return fields, rest[:body_end]

    def close(self):
        try:
            self.drain()
            self.send("B")
            self.sock.settimeout(2)
            while self.sock.recv(4096):
                pass
        except (OSError, CaseFailure):
            pass
        self.sock.close()


# ------------------------------------------------------------------- the world

class Bbs:
    """Paths of the BBS under test and the built kivlo."""

    def __init__(self, args):
        self.port = args.port
        self.work = args.work
        self.kivlo = args.kivlo
        self.import_model = args.import_model
        self.db = args.db
        self.bad_db = args.bad_db
        # The remote BBS, which forwards to this one, and its users' sessions.
        self.remote_port = args.remote_port
        self.remote_work = args.remote_work
        self.remote_sessions = {}
        self.config = os.path.join(args.work, "sdir", "kivlo.cfg")
        self.data = os.path.join(args.work, "data")
        self.import_file = os.path.join(args.work, "mail", "mail.in")
        self.replay_dir = os.path.join(args.work, "replay")
        self.database = read_source(args.source)
        self.sessions = {}
        self.latencies = []   # seconds from /EX to the reply being listed, one a request

    def session(self, call):
        if call not in self.sessions:
            self.sessions[call] = Session(self.port, call)
        return self.sessions[call]

    def drop_sessions(self):
        for session in list(self.sessions.values()) + list(self.remote_sessions.values()):
            session.close()
        self.sessions = {}
        self.remote_sessions = {}

    def remote_session(self, call):
        """A login to the remote BBS."""
        if call not in self.remote_sessions:
            self.remote_sessions[call] = Session(self.remote_port, call)
        return self.remote_sessions[call]

    def set_config_line(self, number, text):
        """Rewrite line number (from 1) of the server's kivlo.cfg; the other lines stay."""
        with open(self.config, "rb") as f:
            lines = f.read().split(b"\r\n")
        lines[number - 1] = text.encode()
        with open(self.config, "wb") as f:
            f.write(b"\r\n".join(lines))

    def set_route(self, route):
        self.set_config_line(3, route)

    def set_database(self, directory):
        self.set_config_line(1, directory)

    def request_file(self, sender, title):
        """The newest request file the BBS wrote for this sender and title."""
        header = ("SP %s < %s" % (SERVER, sender)).encode()
        found = []
        for name in os.listdir(self.data):
            if not re.fullmatch(r"l_serv\d\d\.in", name):
                continue
            path = os.path.join(self.data, name)
            with open(path, "rb") as f:
                content = f.read()
            lines = content.split(b"\n")
            if len(lines) > 1 and lines[0] == header and lines[1] == title.encode()[:60]:
                found.append((os.stat(path).st_mtime_ns, content))
        if not found:
            raise CaseFailure("no request file of %s with title %r in %s" % (sender, title, self.data))
        return max(found)[1]

    def import_message(self, data):
        """Put data into the BBS's import file, which it reads after the next
        server run (or at its next minute).

        The file is written whole under another name and renamed into place
        once the BBS has emptied it, so the BBS never finds it half written.
        """
        deadline = time.monotonic() + COMMAND_TIMEOUT
        while file_size(self.import_file):
            if time.monotonic() > deadline:
                raise CaseFailure("the BBS did not empty its import file")
            time.sleep(0.05)
        staged = self.import_file + ".new"
        with open(staged, "wb") as f:
            f.write(data)
        os.rename(staged, self.import_file)

    def replay(self, request, database, outbound_before=b"", route=BBS_CALL):
        """Run the built kivlo on a copy of a request file, in a folder of its own.

        Returns (exit status, bytes appended, whether the earlier bytes stayed).
        """
        os.makedirs(self.replay_dir, exist_ok=True)
        request_path = os.path.join(self.replay_dir, "request.in")
        outbound = os.path.join(self.replay_dir, "out.in")
        with open(request_path, "wb") as f:
            f.write(request)
        with open(outbound, "wb") as f:
            f.write(outbound_before)
        with open(os.path.join(self.replay_dir, "kivlo.cfg"), "wb") as f:
            f.write(("%s\r\n%s\r\n%s\r\n%s\r\n" % (database, outbound, route, SERVER)).encode())
        try:
            run = subprocess.run([self.kivlo, request_path], cwd=self.replay_dir,
                                 stdin=subprocess.DEVNULL, capture_output=True,
                                 timeout=KIVLO_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise CaseFailure("kivlo did not end within %.0f s" % KIVLO_TIMEOUT)
        with open(outbound, "rb") as f:
            after = f.read()
        kept = after.startswith(outbound_before)
        return run.returncode, after[len(outbound_before):] if kept else after, kept


def read_source(path):
    """call sign -> information texts, from the dxdb build input."""
    database = {}
    with open(path, "rb") as f:
        for raw in f.read().split(b"\n"):
            line = raw.rstrip(b"\r").decode("latin-1")
            if not line or line.startswith("#"):
                continue
            call, _, text = line.partition(" ")
            database.setdefault(call, []).append(text)
    return database


# --------------------------------------------------------------- expectations

def report_lines(database, calls, dropped):
    """The lines of the reports that follow the reply's blank line.

    Each block begins by ending the current line; a found text's "|" are line
    breaks and its last line stays open; "/EX" must start a line of its own,
    and no report line may start with "/EX", or the BBS would end the message
    there. A request without call signs gets an empty line and the help line.
    """
    text = "" if calls else "\r\n" + HELP + "\r\n"
    for call in calls:
        texts = database.get(call)
        if texts:
            for info in texts:
                text += "\r\nInfo on: " + call + "\r\n" + info.replace("|", "\r\n")
        else:
            text += "\r\n" + call + " - not found.\r\n\r\n"
    if dropped:
        text += "\r\n" + NOTICE.format(dropped) + "\r\n"
    if text and not text.endswith("\r\n"):
        text += "\r\n"
    lines = text.split("\r\n")[:-1]
    return [escape_pieces(line) for line in lines]


def escape_pieces(line):
    """The BBS reads its import file in pieces of 79 bytes, and a piece that
    starts with "/EX" ends the message wherever it stands in its line: kivlo
    writes the "/" of each such piece as "?"."""
    for at in range(0, len(line), PIECE):
        if line[at:at + 3].upper() == "/EX":
            line = line[:at] + "?" + line[at + 1:]
    return line


def split_reply(reply, receiver, route=BBS_CALL):
    """Check one reply's import form; return its body lines (after the title)."""
    problems = []
    if b"\x1a" in reply:
        problems.append("the reply holds a Ctrl-Z")
    if not reply.endswith(b"/EX\r\n"):
        problems.append("the reply does not end with the line /EX")
    lines = reply.split(b"\r\n")
    if lines and lines[-1] == b"":
        lines.pop()
    if any(b"\r" in line or b"\n" in line for line in lines):
        problems.append("a line of the reply does not end with CR LF")
    early_ends = [i + 1 for i, line in enumerate(lines[:-1]) if line[:3].upper() == b"/EX"]
    if early_ends:
        problems.append("lines %s start with /EX before the end" % early_ends)
    send_line = send_line_for(receiver, route)
    if not lines or lines[0] != send_line:
        problems.append("send line %r, expected %r" % (lines[0] if lines else b"", send_line))
    if len(lines) < 3 or lines[1] != TITLE.encode():
        problems.append("title line %r" % (lines[1] if len(lines) > 1 else b""))
    if len(send_line) + 2 > 77:
        problems.append("send line longer than the BBS reads whole")
    if problems:
        raise CaseFailure("kivlo's reply is not in import form: " + "; ".join(problems),
                          ["reply: %r" % reply[:500]])
    return [line.decode("latin-1") for line in lines[2:-1]]


def diff(expected, actual):
    lines = []
    for i in range(max(len(expected), len(actual))):
        e = expected[i] if i < len(expected) else "<none>"
        a = actual[i] if i < len(actual) else "<none>"
        if e != a:
            lines.append("line %d: expected %r, got %r" % (i + 1, e, a))
    return lines[:12]


ROUTE_ADDRESS = re.compile(rb"[A-Za-z0-9#.\-]*")
CALL_SIGN = re.compile(rb"(?!\d\d)[A-Za-z0-9]{2,5}[A-Za-z]")


def route_address(line):
    """The address a request's R: line gives its reply, or None: after the first
    "@" (and a ":" after it), letters, digits, "#", "-" and "." only, 1 to 31
    of them, parts of 1 to 6 between the dots, and a call sign first."""
    at = line.find(b"@")
    if at < 0:
        return None
    rest = line[at + 1:]
    if rest.startswith(b":"):
        rest = rest[1:]
    address = ROUTE_ADDRESS.match(rest).group(0)
    parts = address.split(b".")
    if not 1 <= len(address) <= 31 or any(not 1 <= len(part) <= 6 for part in parts):
        return None
    digits = sum(c in b"0123456789" for c in parts[0])
    if not CALL_SIGN.fullmatch(parts[0]) or not 1 <= digits <= 2:
        return None
    return address.upper().decode()


def reply_route(request, line3=BBS_CALL):
    """The route kivlo gives the reply to a request file: the address of the
    last of the R: lines that open the body, else line 3 of kivlo.cfg."""
    origin = None
    for line in request.split(b"\n")[2:]:
        line = line.rstrip(b"\r")
        if line[:2] not in (b"R:", b"r:"):
            break
        origin = line
    return (origin is not None and route_address(origin)) or line3


def send_line_for(receiver, route):
    """The send line of a reply: no "@" field for an empty route."""
    if not route.strip():
        return ("SP %-6s < %s" % (receiver, SERVER)).encode()
    return ("SP %-6s @ %-6s < %s" % (receiver, route, SERVER)).encode()


# ---------------------------------------------------------------------- checks

def wait_for_replies(session, known, count, sent):
    """Poll LM until count new replies from KIVLO are listed.

    Returns their numbers, in order, and the seconds from sent to the listing.
    """
    deadline = time.monotonic() + REPLY_TIMEOUT
    while True:
        replies = [n for n, sender, subject in session.list_messages()
                   if n not in known and sender == SERVER]
        if len(replies) >= count:
            return sorted(replies)[:count], time.monotonic() - sent
        if time.monotonic() > deadline:
            raise CaseFailure("%d of %d replies to %s listed within %.0f s"
                              % (len(replies), count, session.call, REPLY_TIMEOUT))
        time.sleep(0.05)


def known_messages(session):
    return {n for n, _, _ in session.list_messages()}


def check_delivered(bbs, session, number, request, calls, dropped=0):
    """The reply message number, read by the user, against kivlo and the database."""
    status, reply, _ = bbs.replay(request, bbs.db)
    if status != 0:
        raise CaseFailure("kivlo ended with status %d on the request" % status)

    # What the user reads comes first: it shows what the BBS made of the reply.
    fields, seen = session.read_message(number)
    # A reply to a forwarded request is addressed to the BBS it came from; on this
    # BBS it waits, readable, for a route there.
    route = reply_route(request)
    to = session.call if route in (BBS_CALL, "") else "%s@%s" % (session.call, route)
    header = (fields.get("From"), (fields.get("To") or "").strip(), fields.get("Subject"))
    if header != (SERVER, to, TITLE):
        raise CaseFailure("message %d is From/To/Subject %r" % (number, header))
    appended = reply.split(b"\r\n")[2:-2]
    if seen != b"".join(line + b"\r\n" for line in appended):
        raise CaseFailure("message %d differs from what kivlo appended" % number,
                          diff([line.decode("latin-1") for line in appended],
                               seen.decode("latin-1").split("\r\n")[:-1]))
    kivlo_body = split_reply(reply, session.call, reply_route(request))

    if not kivlo_body or not kivlo_body[0].startswith("KIVLO 1.0"):
        raise CaseFailure("name line %r" % (kivlo_body[:1],))
    wanted = [" "] + report_lines(bbs.database, calls, dropped)
    if kivlo_body[1:] != wanted:
        raise CaseFailure("message %d does not hold what the database holds" % number,
                          diff(wanted, kivlo_body[1:]))
    return kivlo_body


def request_and_check(bbs, title, body, calls, dropped=0):
    session = bbs.session(USER)
    known = known_messages(session)
    sent = session.send_request(title, body)
    (number,), seconds = wait_for_replies(session, known, 1, sent)
    bbs.latencies.append(seconds)
    request = bbs.request_file(USER, title)
    return check_delivered(bbs, session, number, request, calls, dropped), seconds


# ----------------------------------------------------------------------- cases

# (name, title, body lines, call signs the reply reports, call signs left out)
OVER_50_TITLE = "QQ5EF QQ9A01 QQ9A02 QQ9A03"
OVER_50_BODY = (["QQ9B%02d" % i for i in range(1, 46)] + ["qq4cd", "qq3ab"]
                + ["QQ9C%02d" % i for i in range(1, 10)])
SIMPLE_CASES = [
    ("two call signs in the title, one found, plus short body lines",
     "QQ3AB QQ9ZZ", ["qq5ef", "Thanks for the lookup service", "QQ9YY"],
     ["QQ3AB", "QQ9ZZ", "QQ5EF", "QQ9YY"], 0),
    ("a text without closing | leaves /EX on a line of its own",
     "QQ4CD", [], ["QQ4CD"], 0),
    ("/ex in the title, and /EX lines of a text, do not end the reply",
     "QQ6GH /ex qq5ef", ["qq9xx"], ["QQ6GH", "QQ5EF", "QQ9XX"], 0),
    ("more than 50 call signs end with the notice line",
     OVER_50_TITLE, OVER_50_BODY,
     OVER_50_TITLE.split() + [line.upper() for line in OVER_50_BODY[:46]], 10),
    ("a request without call signs is told how to ask",
     "?", ["Which stations do you know about?", "Thanks in advance"], [], 0),
]


def simple_case(title, body, calls, dropped):
    def run(bbs):
        lines, seconds = request_and_check(bbs, title, body, calls, dropped)
        return "%d lines, listed %.2f s after /EX" % (len(lines), seconds)
    return run


def two_in_a_row(bbs):
    session = bbs.session(USER)
    known = known_messages(session)
    first = ("DL0TST QQ9TW", ["qq7gg"], ["DL0TST", "QQ9TW", "QQ7GG"])
    second = ("VE3QQA, QQ8HJ", [], ["VE3QQA", "QQ8HJ"])
    sent = session.send_request(first[0], first[1])
    session.send_request(second[0], second[1])
    numbers, seconds = wait_for_replies(session, known, 2, sent)
    for number, (title, _, calls) in zip(numbers, (first, second)):
        check_delivered(bbs, session, number, bbs.request_file(USER, title), calls)
    return "messages %s, both listed %.2f s after the first /EX" % (numbers, seconds)


def users_style(bbs):
    """A request as users write one: a comma and a blank between the title's
    call signs, a call sign indented in the text with an editor's blank after
    it, among lines of plain text. The user reads the reports of exactly the
    three call signs, and nothing about empty or padded ones."""
    title = "QQ1AA, DL5QQA"
    body = ["Hello, please look these up:", "  G4QQZ ", "Thanks and best regards"]
    calls = ["QQ1AA", "DL5QQA", "G4QQZ"]
    lines, seconds = request_and_check(bbs, title, body, calls)
    request = bbs.request_file(USER, title)
    if b"\n  G4QQZ \r\n" not in request:
        raise CaseFailure("the BBS did not hand the server the line '  G4QQZ ' as typed: %r" % request)
    return "%d lines, listed %.2f s after /EX" % (len(lines), seconds)


def imported_request(bbs):
    """A forwarded request arrives in the import file; a user's request makes
    the BBS read that file at once instead of at its next minute."""
    remote = bbs.session(REMOTE_USER)
    remote_known = known_messages(remote)
    title = "QQ7GG QQ9FW"
    message = ("SP %s @ %s.#TST.EU < %s $4711_QQ8BBS\n%s\n"
               "R:261222/0400Z @:QQ8BBS.#X.EU $:4711_QQ8BBS\n"
               "R:261222/0355Z @:QQ9BBS.#Y.EU\n\nqq8hj\n/EX\n"
               % (SERVER, BBS_CALL, REMOTE_USER, title)).encode()
    bbs.import_message(message)

    trigger_lines, trigger_seconds = request_and_check(bbs, "QQ5EF QQ9TR", [], ["QQ5EF", "QQ9TR"])
    (number,), _ = wait_for_replies(remote, remote_known, 1, time.monotonic())
    request = bbs.request_file(REMOTE_USER, title)
    body = request.split(b"\n")[2:]
    if not body or not body[0].startswith(b"R:261222/0400Z"):
        raise CaseFailure("the BBS handed the server no R: lines: %r" % request)
    check_delivered(bbs, remote, number, request, ["QQ7GG", "QQ9FW", "QQ8HJ"])
    return "delivered to %s as message %d; trigger listed %.2f s after /EX" % (
        REMOTE_USER, number, trigger_seconds)


def body_line_ex(bbs):
    """A body line "/ex", which is no call sign and gets no report, must not
    end the reading of the request, nor the reply for the BBS.

    The BBS ends a user's text at any line that starts with "/ex", and a
    message in its import file as well, so a body line "/ex" can only come in
    by forwarding. The request is written the way the BBS writes one, kivlo
    answers it, and the BBS imports that answer through its import file.
    """
    remote = bbs.session(REMOTE_USER)
    remote_known = known_messages(remote)
    title = "QQ5EF"
    request = ("SP %s < %s\n%s\n" % (SERVER, REMOTE_USER, title)).encode() + (
        b"R:261222/0410Z @:QQ8BBS.#X.EU $:4712_QQ8BBS\r\n\r\n"
        b"qq4cd\r\n/ex\r\nqq3ab\r\n\n/EX\n")
    status, reply, _ = bbs.replay(request, bbs.db)
    if status != 0:
        raise CaseFailure("kivlo ended with status %d on the request" % status)
    bbs.import_message(reply)

    request_and_check(bbs, "QQ8HJ", [], ["QQ8HJ"])
    (number,), _ = wait_for_replies(remote, remote_known, 1, time.monotonic())
    lines = check_delivered(bbs, remote, number, request, ["QQ5EF", "QQ4CD", "QQ3AB"])
    return "delivered whole to %s as message %d, %d lines" % (REMOTE_USER, number, len(lines))


def xfbbd_log(bbs):
    """The BBS's log: its standard error, which its servers inherit."""
    with open(os.path.join(bbs.work, "xfbbd.log"), "rb") as f:
        return f.read()


def expect_failed_run(bbs, title, told=False):
    """Send a request whose run fails: the sysop must get the BBS's server
    error message. A run that failed in the database, after it had read the
    request, tells the requester with the short failure reply (told); any
    other failed run leaves neither the user nor the import file a byte of a
    reply."""
    sysop = bbs.session(SYSOP)
    sysop_known = known_messages(sysop)
    user = bbs.session(USER)
    known = known_messages(user)
    sent = user.send_request(title, [])
    deadline = time.monotonic() + REPLY_TIMEOUT
    while True:
        notes = [n for n, _, subject in sysop.list_messages()
                 if n not in sysop_known and "SERVER ERROR" in subject]
        if notes:
            break
        if time.monotonic() > deadline:
            raise CaseFailure("the sysop got no server error message within %.0f s"
                              % REPLY_TIMEOUT)
        time.sleep(0.05)
    _, note = sysop.read_message(notes[0])
    if b"Error starting server KIVLO" not in note:
        raise CaseFailure("the sysop's message says %r" % note)
    if told:
        (number,), _ = wait_for_replies(user, known, 1, sent)
        fields, seen = user.read_message(number)
        header = (fields.get("From"), (fields.get("To") or "").strip(), fields.get("Subject"))
        if header != (SERVER, USER, TITLE):
            raise CaseFailure("message %d is From/To/Subject %r" % (number, header))
        if seen != (FAILURE_LINE + "\r\n").encode():
            raise CaseFailure("the failure reply reads %r" % seen)
        known.add(number)
    time.sleep(1.0)  # the BBS reads the import file 0.1 to 0.2 s after the run
    late = [n for n, sender, _ in user.list_messages() if n not in known and sender == SERVER]
    if late:
        raise CaseFailure("more was delivered for the failed run: messages %s" % late)
    if file_size(bbs.import_file):
        raise CaseFailure("the failed run left bytes in the import file")


def failure_reply(receiver, route=BBS_CALL):
    """What kivlo appends in place of a reply that the database cut short."""
    return send_line_for(receiver, route) + ("\r\n%s\r\n%s\r\n/EX\r\n"
                                             % (TITLE, FAILURE_LINE)).encode()


def failing_database(bbs):
    """kivlo stops with a fatal error part-way: the user reads the short
    failure reply instead of a partial one, the sysop is told, and the next
    request is answered."""
    with open(os.path.join(bbs.db, "dx.dat"), "rb") as f:
        records = f.read()
    last_call = records[-159 + 1:-159 + 1 + records[-159]].decode("latin-1")
    first_call = "QQ3AB" if last_call != "QQ3AB" else "QQ5EF"
    title = "%s %s QQ9ZZ" % (first_call, last_call)

    bbs.set_database(bbs.bad_db)
    try:
        expect_failed_run(bbs, title, told=True)
    finally:
        bbs.set_database(bbs.db)

    request = bbs.request_file(USER, title)
    earlier = "SP QQ1AA  @ QQ0BBS < KIVLO\r\n%s\r\nKIVLO 1.0\r\n \r\n/EX\r\n" % TITLE
    status, appended, kept = bbs.replay(request, bbs.bad_db, earlier.encode())
    if status != 100:
        raise CaseFailure("kivlo ended with status %d, expected 100" % status)
    if not kept or appended != failure_reply(USER):
        raise CaseFailure("kivlo left %r in place of the failure reply" % appended[:300])

    lines, seconds = request_and_check(bbs, "QQ3AB QQ9NX", [], ["QQ3AB", "QQ9NX"])
    return "user and sysop told, no partial reply; next reply listed %.2f s after /EX" % seconds


def refused_route(bbs):
    """A route the BBS would drop unread: kivlo refuses the configuration,
    the sysop is told and finds the cause in the BBS's log, nothing is
    delivered; kivlo --check in the sdir names it too, and passes once it is
    mended."""
    log_before = len(xfbbd_log(bbs))
    bbs.set_route("QQ0BBS.#TOOLONG.EU")
    sdir = os.path.dirname(bbs.config)
    try:
        expect_failed_run(bbs, "QQ3AB")
        logged = xfbbd_log(bbs)[log_before:]
        diagnostic = (b'kivlo: route field "QQ0BBS.#TOOLONG.EU" (line 3 of %s) has the part '
                      b'"#TOOLONG" of 8 characters' % bbs.config.encode())
        if diagnostic not in logged:
            raise CaseFailure("the BBS's log does not hold the diagnostic line",
                              [line.decode("latin-1") for line in logged.splitlines()[-5:]])
        checked = subprocess.run([os.path.join(sdir, "kivlo"), "--check"], cwd=sdir,
                                 capture_output=True, timeout=COMMAND_TIMEOUT)
        if checked.returncode != 1 or b":3: route field \"QQ0BBS.#TOOLONG.EU\"" not in checked.stdout:
            raise CaseFailure("kivlo --check ended with %d and said %r"
                              % (checked.returncode, checked.stdout))
    finally:
        bbs.set_route(BBS_CALL)

    checked = subprocess.run([os.path.join(sdir, "kivlo"), "--check"], cwd=sdir,
                             capture_output=True, timeout=COMMAND_TIMEOUT)
    if checked.returncode != 0:
        raise CaseFailure("kivlo --check of the BBS's kivlo.cfg ended with %d: %r"
                          % (checked.returncode, checked.stdout))
    lines, seconds = request_and_check(bbs, "QQ3AB QQ9NX", [], ["QQ3AB", "QQ9NX"])
    return "sysop told, cause in the BBS's log, nothing delivered; --check names it"


def wrong_database_directory(bbs):
    """A wrong line 1 in kivlo.cfg: the user reads the short failure reply, the
    sysop gets the BBS's server error message, and the BBS's log holds kivlo's
    diagnostic line naming the directory, its line and the reason."""
    missing = os.path.join(bbs.work, "nodb")
    expected = ("kivlo: cannot open database directory %s (from line 1 of %s): "
                "No such file or directory\n" % (missing, bbs.config)).encode()
    title = "QQ3AB QQ9ZZ"
    log_before = len(xfbbd_log(bbs))
    bbs.set_database(missing)
    try:
        expect_failed_run(bbs, title, told=True)
        logged = xfbbd_log(bbs)[log_before:]
        if expected not in logged:
            raise CaseFailure("the BBS's log lacks kivlo's diagnostic line",
                              ["expected: %r" % expected, "log since the request: %r" % logged[-600:]])
    finally:
        bbs.set_database(bbs.db)
    lines, seconds = request_and_check(bbs, "QQ3AB QQ9NX", [], ["QQ3AB", "QQ9NX"])
    return ("user and sysop told, diagnostic in the BBS's log; next reply listed %.2f s after /EX"
            % seconds)


def missing_dx_dat(bbs):
    """dx.dat missing from the database directory: the requester reads the
    short failure reply, the sysop still gets the BBS's error mail, and the
    BBS's log names the file."""
    directory = os.path.join(bbs.work, "db-without-dx-dat")
    os.makedirs(directory, exist_ok=True)
    expected = ("kivlo: cannot open data file %s: No such file or directory\n"
                % os.path.join(directory, "dx.dat")).encode()
    log_before = len(xfbbd_log(bbs))
    bbs.set_database(directory)
    try:
        expect_failed_run(bbs, "QQ3AB DL0TST", told=True)
        logged = xfbbd_log(bbs)[log_before:]
        if expected not in logged:
            raise CaseFailure("the BBS's log lacks kivlo's diagnostic line",
                              ["expected: %r" % expected, "log since the request: %r" % logged[-600:]])
    finally:
        bbs.set_database(bbs.db)
    lines, seconds = request_and_check(bbs, "QQ3AB QQ9NX", [], ["QQ3AB", "QQ9NX"])
    return "user told, sysop mailed, cause in the log; next reply listed %.2f s after /EX" % seconds


def killed_mid_reply(bbs):
    """kivlo killed by SIGKILL half-way through a long reply (strace kills it
    at the second of its writes), while the BBS holds an earlier reply unread:
    its import file is locked, as when it falls behind under load. The next
    run ends the message that the killed one left open, so the earlier reply
    arrives whole, the killed requester gets at most the start of his own
    reply, and the next requester's reply is a message of its own."""
    strace = shutil.which("strace")
    if strace is None:
        raise CaseFailure("strace is not installed (run.sh installs it)")
    # The telnet port takes four users at a time: these three and the sysop.
    bbs.drop_sessions()
    earlier, killed, later = "QQ3KA", "QQ3KB", "QQ3KC"
    titles = {earlier: "QQ3AB QQ9KA", killed: "QQ9LR", later: "QQ5EF QQ9KC"}
    bodies = {earlier: [], killed: ["qq9lr"] * (TABLE_SIZE - 1), later: []}
    sessions = {call: bbs.session(call) for call in titles}
    known = {call: known_messages(session) for call, session in sessions.items()}
    sysop = bbs.session(SYSOP)
    sysop_known = known_messages(sysop)

    lock = os.path.join(os.path.dirname(bbs.import_file), "mail.lck")
    link = os.path.join(os.path.dirname(bbs.config), "kivlo")
    program = os.readlink(link)
    wrapper = os.path.join(bbs.work, "kivlo-killed")
    with open(wrapper, "w") as f:
        f.write("#!/bin/sh\nexec %s -f -qq -o /dev/null -e trace=write "
                "-e inject=write:signal=SIGKILL:when=2 %s \"$@\"\n" % (strace, bbs.kivlo))
    os.chmod(wrapper, 0o755)
    log_before = len(xfbbd_log(bbs))

    def size():
        return file_size(bbs.import_file)

    def ends_whole():
        with open(bbs.import_file, "rb") as f:
            f.seek(-5, os.SEEK_END)
            return f.read() == b"/EX\r\n"

    with open(lock, "w"):
        pass
    try:
        sessions[earlier].send_request(titles[earlier], bodies[earlier])
        wait_for("no earlier reply waited in the locked import file", lambda: size() > 0)
        unread = size()
        os.unlink(link)
        os.symlink(wrapper, link)
        try:
            sessions[killed].send_request(titles[killed], bodies[killed])
            wait_for("no server error message for the killed run reached the sysop",
                     lambda: any(n not in sysop_known and "SERVER ERROR" in subject
                                 for n, _, subject in sysop.list_messages()))
        finally:
            os.unlink(link)
            os.symlink(program, link)
        with open(bbs.import_file, "rb") as f:
            held = f.read()
        fragment = held[unread:]
        if len(fragment) != 65536 or fragment.endswith(b"/EX\r\n"):
            raise CaseFailure("the killed run left %d bytes, not the first 64 KiB of its reply"
                              % len(fragment))
        # The next run finds the fragment, still unread, at the end of the import file.
        sent = sessions[later].send_request(titles[later], bodies[later])
        wait_for("the later reply did not wait in the locked import file",
                 lambda: size() > len(held) and ends_whole())
    finally:
        os.unlink(lock)
    # Any new message makes the BBS read its import file.
    sysop.send_message(earlier, "read your import file", ["Thanks"])

    numbers = {}
    for call in (later, earlier):
        (numbers[call],), _ = wait_for_replies(sessions[call], known[call], 1, sent)
    logged = xfbbd_log(bbs)[log_before:]
    if b'ended in a message without "/EX"' not in logged:
        raise CaseFailure("the BBS's log does not say that the open message was ended",
                          [line.decode("latin-1") for line in logged.splitlines()[-5:]])
    for call in (earlier, later):
        calls = (titles[call].split() + [line.upper() for line in bodies[call]])
        check_delivered(bbs, sessions[call], numbers[call], bbs.request_file(call, titles[call]),
                        calls)

    # The killed requester: at most one message, the start of his own reply.
    replies = [n for n, sender, _ in sessions[killed].list_messages()
               if n not in known[killed] and sender == SERVER]
    if len(replies) > 1:
        raise CaseFailure("the killed requester got %d messages" % len(replies))
    if replies:
        status, reply, _ = bbs.replay(bbs.request_file(killed, titles[killed]), bbs.db)
        whole = b"".join(line + b"\r\n" for line in reply.split(b"\r\n")[2:-2])
        _, seen = sessions[killed].read_message(replies[0])
        if status != 0 or not whole.startswith(seen[:-2]):
            raise CaseFailure("the killed requester's message is not the start of his reply",
                              ["seen ends %r" % seen[-200:]])
    bbs.drop_sessions()
    return "earlier and later replies whole; the killed requester got %s" % (
        "%d bytes of his own reply" % len(seen) if replies else "nothing")


# ------------------------------------------------- requesters on the remote BBS

REMOTE_CALL = "QQ0RMT"
REMOTE_ADDRESS = "QQ0RMT.#NRW.DEU.EU"
OLD_HOME = "QQ0OLD.#OLD.DEU.EU"
FORWARD_TIMEOUT = 10.0   # a message until the neighbour has it


def forward_now(session, neighbour):
    """FW: the BBS calls its neighbour at once instead of at its next hour."""
    answer = session.command("FW " + neighbour)
    if b"Forwarding " + neighbour.encode() not in answer:
        raise CaseFailure("FW %s was refused: %r" % (neighbour, answer))


def white_pages_home(bbs, call):
    """The home BBS that our white pages give for call (their active line), or None."""
    answer = bbs.session(SYSOP).command("IL " + call)
    match = re.search(rb"\[1\] @(\S*)", answer)
    return match.group(1).decode() if match else None


def wait_for(what, test, timeout=FORWARD_TIMEOUT):
    deadline = time.monotonic() + timeout
    while True:
        result = test()
        if result:
            return result
        if time.monotonic() > deadline:
            raise CaseFailure("%s within %.0f s" % (what, timeout))
        time.sleep(0.05)


def queued_for(bbs, neighbour):
    """Whether our BBS holds mail to forward to neighbour (FL)."""
    listing = bbs.session(SYSOP).command("FL")
    return any(line.split()[-1:] == [neighbour.encode()]
               for line in listing.split(b"\r\n") if line.strip())


def strip_forward_header(seen):
    """What a user reads of a message that came by forwarding, less the lines
    that forwarding put before the text (Path:, then From: and To:)."""
    for opening in (b"Path: ", b"From: "):
        if seen.startswith(opening):
            seen = seen.partition(b"\r\n\r\n")[2]
    return seen


def remote_request_and_check(bbs, user, title, body, calls):
    """user sends SP KIVLO @ our BBS on the remote BBS; both BBSes forward at
    once; user reads kivlo's reply at home, compared with what kivlo appends for
    the request file our BBS wrote. Returns the seconds from /EX to the reply
    being listed at home."""
    remote = bbs.remote_session(user)
    remote_sysop = bbs.remote_session(SYSOP)
    known = known_messages(remote)
    sent = remote.send_request(title, body, SERVER + " @ " + BBS_CALL)
    forward_now(remote_sysop, BBS_CALL)
    wait_for("no reply to the request was queued for %s" % REMOTE_CALL,
             lambda: queued_for(bbs, REMOTE_CALL))
    forward_now(bbs.session(SYSOP), REMOTE_CALL)
    (number,), seconds = wait_for_replies(remote, known, 1, sent)

    request = bbs.request_file(user, title)
    if not request.split(b"\n")[2].startswith(b"R:"):
        raise CaseFailure("the request file has no R: line first: %r" % request[:300])
    route = reply_route(request)
    if route != REMOTE_ADDRESS:
        raise CaseFailure("the request gives the route %r, expected %r" % (route, REMOTE_ADDRESS))
    status, reply, _ = bbs.replay(request, bbs.db)
    if status != 0:
        raise CaseFailure("kivlo ended with status %d on the request" % status)
    fields, seen = remote.read_message(number)
    header = (fields.get("From"), fields.get("To"), fields.get("Subject"))
    if header != (SERVER, user, TITLE):
        raise CaseFailure("message %d at home is From/To/Subject %r" % (number, header))
    appended = reply.split(b"\r\n")[2:-2]
    seen = strip_forward_header(seen)
    if seen != b"".join(line + b"\r\n" for line in appended):
        raise CaseFailure("message %d at home differs from what kivlo appended" % number,
                          diff([line.decode("latin-1") for line in appended],
                               seen.decode("latin-1").split("\r\n")[:-1]))
    kivlo_body = split_reply(reply, user, route)
    wanted = [" "] + report_lines(bbs.database, calls, 0)
    if kivlo_body[1:] != wanted:
        raise CaseFailure("message %d does not hold what the database holds" % number,
                          diff(wanted, kivlo_body[1:]))
    return seconds


def remote_empty_white_pages(bbs):
    """A requester on the remote BBS whom our white pages do not know."""
    user = "QQ9MA"
    if white_pages_home(bbs, user) is not None:
        raise CaseFailure("our white pages already know %s" % user)
    seconds = remote_request_and_check(bbs, user, "QQ3AB QQ9ZZ", ["qq5ef"],
                                       ["QQ3AB", "QQ9ZZ", "QQ5EF"])
    return "read at home on %s, listed %.2f s after /EX" % (REMOTE_CALL, seconds)


def remote_old_home(bbs):
    """A requester on the remote BBS for whom our white pages hold an old home:
    an earlier message of his came from QQ0OLD, and a forwarded request does not
    change a hierarchical home that the white pages hold. Routed by the white
    pages, the reply would go to QQ0OLD."""
    user = "QQ9MB"
    remote = bbs.remote_session(user)
    # An old message of his, relayed through his old home: its R: line goes
    # with it, below the one of the remote BBS.
    remote.send_message("QQ1AA @ " + BBS_CALL, "old news",
                        ["R:261101/1200Z @:%s #:4711 [Oldtown] $:4711_QQ0OLD" % OLD_HOME, "",
                         "Hello from my old home"])
    forward_now(bbs.remote_session(SYSOP), BBS_CALL)
    wait_for("our white pages did not learn the old home of %s" % user,
             lambda: white_pages_home(bbs, user) == OLD_HOME)

    seconds = remote_request_and_check(bbs, user, "QQ4CD", [], ["QQ4CD"])
    home = white_pages_home(bbs, user)
    if home != OLD_HOME:
        raise CaseFailure("our white pages now give %s the home %r, not the old one" % (user, home))
    return "read at home on %s although our white pages say %s; listed %.2f s after /EX" % (
        REMOTE_CALL, home, seconds)


def imported_malformed_route(bbs):
    """An imported request whose R: line gives no usable address (its first
    part has 8 characters): the reply takes line 3, and the user reads it here."""
    user = bbs.session(REMOTE_USER)
    known = known_messages(user)
    title = "QQ3AB QQ9MF"
    message = ("SP %s @ %s < %s $4713_QQ8BBS\n%s\n"
               "R:261222/0400Z @:QQ8BBSXX.#X.EU $:4713_QQ8BBS\n\nqq5ef\n/EX\n"
               % (SERVER, BBS_CALL, REMOTE_USER, title)).encode()
    bbs.import_message(message)
    request_and_check(bbs, "QQ8HJ QQ9MT", [], ["QQ8HJ", "QQ9MT"])
    (number,), _ = wait_for_replies(user, known, 1, time.monotonic())
    request = bbs.request_file(REMOTE_USER, title)
    if reply_route(request) != BBS_CALL:
        raise CaseFailure("the R: line %r gives a route" % request.split(b"\n")[2])
    check_delivered(bbs, user, number, request, ["QQ3AB", "QQ9MF", "QQ5EF"])
    return "delivered to %s as message %d, routed by line 3" % (REMOTE_USER, number)


def empty_line_three(bbs):
    """kivlo.cfg line 3 empty: the send line has no "@" field, and the BBS
    delivers the reply as for its own call."""
    user = bbs.session(USER)
    known = known_messages(user)
    title = "QQ6GH QQ9EL"
    bbs.set_route("")
    try:
        sent = user.send_request(title, [])
        (number,), seconds = wait_for_replies(user, known, 1, sent)
    finally:
        bbs.set_route(BBS_CALL)
    bbs.latencies.append(seconds)
    request = bbs.request_file(USER, title)
    status, reply, _ = bbs.replay(request, bbs.db, route="")
    if status != 0:
        raise CaseFailure("kivlo ended with status %d on the request" % status)
    fields, seen = user.read_message(number)
    header = (fields.get("From"), fields.get("To"), fields.get("Subject"))
    if header != (SERVER, USER, TITLE):
        raise CaseFailure("message %d is From/To/Subject %r" % (number, header))
    appended = reply.split(b"\r\n")[2:-2]
    if seen != b"".join(line + b"\r\n" for line in appended):
        raise CaseFailure("message %d differs from what kivlo appended" % number,
                          diff([line.decode("latin-1") for line in appended],
                               seen.decode("latin-1").split("\r\n")[:-1]))
    body = split_reply(reply, USER, "")
    if body[1:] != [" "] + report_lines(bbs.database, ["QQ6GH", "QQ9EL"], 0):
        raise CaseFailure("message %d does not hold what the database holds" % number)
    return "send line %r, listed %.2f s after /EX" % (reply.split(b"\r\n")[0].decode(), seconds)


REMOTE_CASES = [
    ("a remote requester, our white pages empty: the reply reaches him at home",
     remote_empty_white_pages),
    ("a remote requester with an old home in our white pages: the reply reaches him at home",
     remote_old_home),
    ("an imported request with a malformed R: line: the reply takes line 3",
     imported_malformed_route),
    ("an empty line 3: no @ field, and the reply still arrives", empty_line_three),
]


CASES = [(name, simple_case(title, body, calls, dropped))
         for name, title, body, calls, dropped in SIMPLE_CASES] + [
    ("two requests in a row, two replies", two_in_a_row),
    ("a request in the users' style: title 'QQ1AA, DL5QQA', an indented call sign", users_style),
    ("a forwarded request through the import file", imported_request),
    ("a body line /ex in a forwarded request does not end the reply", body_line_ex),
    ("a failing database: the failure reply, sysop told, next answered", failing_database),
    ("dx.dat missing: the requester is told, the sysop gets the error mail", missing_dx_dat),
    ("a run killed mid-reply while a reply is unread: every later reply whole",
     killed_mid_reply),
    ("a route the BBS would drop: refused, sysop told, cause in the log", refused_route),
    ("a wrong line 1 in kivlo.cfg: user and sysop told, the cause in the BBS's log",
     wrong_database_directory),
]


# ------------------------------------------------------------- dx as PG DX
#
# dx is installed as the PG program "dx" of the BBS (run.sh links it into the
# pg folder) and finds its kivlo.cfg as \kivlo.cfg on the run's drive C. The
# BBS reads a PG program's exit status as a command (2 disconnects the user,
# 3 runs the output as BBS commands, 5 swallows the next line, 1 and 4 send
# the user's next lines to the program), so every case checks that the user
# gets dx's bytes and then the prompt, that the next command (LM) is answered
# as before, and that dx's outcome line reached the BBS's log.

DX_BANNER = "DX 1.0 - DX information from the KIVLO database"
DX_USAGE = b"Usage: PG DX CALL [CALL ...]\r\n"
DX_NO_CONFIG = b"\\KIVLO.CFG, \\FBB\\KIVLO.CFG AND KIVLO.CFG configuration file not found!\r\n"
DX_SYSOP_LINE = b"This error has been logged for the sysop.\r\n"
SITE = rb"[0-9A-F]{4}:[0-9A-F]{4}"


def dx_output(database, calls):
    """What dx writes for calls, as the user must see it: ending with a line end."""
    text = ""
    for call in calls:
        text += "\r\n" + DX_BANNER + "\r\n"
        texts = database.get(call)
        if texts:
            for info in texts:
                text += "\r\nInfo on: " + call + "\r\n" + info.replace("|", "\r\n")
        else:
            text += "\r\n" + call + " - not found.\r\n\r\n"
    if not text.endswith("\r\n"):
        text += "\r\n"
    return text.encode("latin-1")


def dx_config_path(bbs):
    return os.path.join(bbs.work, "drive-c", "kivlo.cfg")


def run_pg(bbs, line, expected, outcome):
    """Type line at the prompt; the answer before the prompt must be expected
    (bytes, or a compiled pattern), LM must then answer as it did before, and
    the log must hold the outcome line "dx: PG run by QQ1AA-0; " + outcome."""
    session = bbs.session(USER)
    log = os.path.join(bbs.work, "xfbbd.log")
    listing = session.command("LM")
    logged = os.path.getsize(log)
    answer = session.command(line)
    if isinstance(expected, bytes):
        if answer != expected:
            raise CaseFailure("%s answered differently" % line, diff(
                expected.decode("latin-1").split("\r\n"), answer.decode("latin-1").split("\r\n")))
    elif not expected.fullmatch(answer):
        raise CaseFailure("%s answered %r" % (line, answer[:300]))
    if session.command("LM") != listing:
        raise CaseFailure("LM after %s did not answer as before" % line)
    with open(log, "rb") as f:
        f.seek(logged)
        written = f.read()
    wanted = re.compile(rb"^dx: PG run by " + re.escape(USER.encode()) + rb"-0; " + outcome
                        + rb"; exit status 0 for the BBS$", re.M)
    if not wanted.search(written):
        raise CaseFailure("no outcome line %r in the BBS's log" % outcome,
                          ["log: %r" % written[-500:]])
    return answer


def dx_database_field(directory):
    return re.escape(("database: %s" % directory).encode())


def pg_lookup(line, calls):
    def run(bbs):
        answer = run_pg(bbs, line, dx_output(bbs.database, calls),
                        rb"calls: " + re.escape(" ".join(calls).encode()) + rb"; status 0; "
                        + dx_database_field(bbs.db))
        return "%d bytes, then the prompt" % len(answer)
    return run


def stamped_miss(bbs):
    """Call signs whose index files are missing from sub-directories that
    idx.stamp vouches for: a lookup answers "not found" from the stamp, without
    listing the directory, with the bytes of a lookup that lists it."""
    stamp = {}
    with open(os.path.join(bbs.db, "idx.stamp"), "rb") as f:
        for line in f.read().decode().split("\r\n")[:-1]:
            name, inode, time = line.split(" ")
            seconds, nanoseconds = time.split(".")
            stamp[name] = (int(inode), int(seconds) * 10**9 + int(nanoseconds))
    calls = ["QR1AA", "DL9ZZ", "QQ3AB"]
    for letter in "QD":
        status = os.stat(os.path.join(bbs.db, "idx", letter))
        if stamp.get(letter) != (status.st_ino, status.st_ctime_ns):
            raise CaseFailure("idx.stamp does not vouch for idx/%s" % letter)
    for call in calls[:2]:
        prefix = call[:3] if call.startswith("DL") else call[:2]
        if os.path.exists(os.path.join(bbs.db, "idx", call[0], prefix + ".idx")):
            raise CaseFailure("%s has an index file" % call)
    lines, seconds = request_and_check(bbs, " ".join(calls), [], calls)
    answer = run_pg(bbs, "PG DX " + " ".join(calls), dx_output(bbs.database, calls),
                    rb"calls: " + re.escape(" ".join(calls).encode()) + rb"; status 0; "
                    + dx_database_field(bbs.db))
    return "reply of %d lines listed %.2f s after /EX; PG DX %d bytes" % (
        len(lines), seconds, len(answer))


def pg_usage(bbs):
    run_pg(bbs, "PG DX", DX_USAGE, rb"no call sign, usage shown; status 0")
    return "usage line, then the prompt"


def pg_with_config(bbs, action):
    """Run action with \kivlo.cfg in place again afterwards, whatever happens."""
    config = dx_config_path(bbs)
    with open(config, "rb") as f:
        saved = f.read()
    try:
        return action(config)
    finally:
        with open(config, "wb") as f:
            f.write(saved)


def pg_no_config(bbs):
    def action(config):
        os.unlink(config)
        run_pg(bbs, "PG DX QQ3AB", DX_NO_CONFIG + DX_SYSOP_LINE,
               rb"calls: QQ3AB; status 3 \(no kivlo.cfg found\)")
        return "message shown, prompt, LM answers"
    return pg_with_config(bbs, action)


def pg_failing_database(name, number, make):
    """A database directory made by make(directory), in which opening dx.dat
    fails with error number; without make, a directory that does not exist."""
    def run(bbs):
        directory = os.path.join(bbs.work, name)
        if make:
            os.makedirs(directory, exist_ok=True)
            make(directory)

        def action(config):
            with open(config, "wb") as f:
                f.write(directory.encode() + b"\r\n")
            report = rb"Runtime error %03d at " % number + SITE + rb"\.\r\n"
            run_pg(bbs, "PG DX QQ3AB dl0tst", re.compile(report + re.escape(DX_SYSOP_LINE)),
                   rb"calls: QQ3AB DL0TST; status %d \(error %03d at " % (number, number) + SITE
                   + rb"\); " + dx_database_field(directory))
            return "error %d shown, prompt, LM answers" % number
        return pg_with_config(bbs, action)
    return run


def no_dx_dat(directory):
    pass


def unreadable_dx_dat(directory):
    """dx.dat that root may not read either: the BBS runs its PG programs as
    its own user, root here, who reads every ordinary file whatever its mode.
    A write-only sysctl file is one that root may not read."""
    target = "/proc/sys/vm/drop_caches"
    link = os.path.join(directory, "dx.dat")
    if not os.path.islink(link):
        os.symlink(target, link)
    try:
        os.close(os.open(link, os.O_RDONLY))
    except PermissionError:
        return
    raise CaseFailure("%s can be read here, so it cannot stand for an unreadable dx.dat" % target)


def pg_escaped_text(bbs):
    calls = ["QQ9PC"]
    text = bbs.database["QQ9PC"][0]
    if "$5" not in text or "%d" not in text:
        raise CaseFailure("dx-source.txt has no text with $5 and %d for QQ9PC")
    run_pg(bbs, "PG DX qq9pc", dx_output(bbs.database, calls),
           rb"calls: QQ9PC; status 0; " + dx_database_field(bbs.db))
    return "%r arrives as written" % text


def reply_escaped_text(bbs):
    lines, seconds = request_and_check(bbs, "QQ9PC", [], ["QQ9PC"])
    return "%d lines as stored, listed %.2f s after /EX" % (len(lines), seconds)


CASES += [
    ("PG DX: found and not found", pg_lookup("PG DX QQ3AB QQ9ZZ", ["QQ3AB", "QQ9ZZ"])),
    ("kivlo's reply and PG DX: index files missing where idx.stamp vouches are not found",
     stamped_miss),
    ("pg dx in lower case; a last line left open still ends before the prompt",
     pg_lookup("pg dx dl0tst qq4cd", ["DL0TST", "QQ4CD"])),
    ("PG DX alone: the usage line", pg_usage),
    ("PG DX: a text with $5 and %d arrives as written", pg_escaped_text),
    ("kivlo's reply: a text with $5 and %d arrives as written", reply_escaped_text),
    ("PG DX without kivlo.cfg: message, prompt, still connected", pg_no_config),
    ("PG DX without dx.dat: message, prompt, still connected",
     pg_failing_database("pg-no-dx-dat", 2, no_dx_dat)),
    ("PG DX with a dx.dat it may not read: message, prompt, still connected",
     pg_failing_database("pg-unreadable", 5, unreadable_dx_dat)),
    ("PG DX with a database directory that does not exist: message, prompt, still connected",
     pg_failing_database("pg-no-such-directory", 3, None)),
]
# ------------------------------------------------- kivlo --check and the BBS's fbb.conf

def run_check(bbs):
    """kivlo --check as the sysop runs it beside this BBS: in sdir, with the
    BBS's own fbb.conf in FBBCONF. Returns its status and its output."""
    env = dict(os.environ, FBBCONF=os.path.join(bbs.work, "fbb.conf"))
    run = subprocess.run([bbs.kivlo, "--check"], cwd=os.path.join(bbs.work, "sdir"), env=env,
                         stdin=subprocess.DEVNULL, capture_output=True, timeout=KIVLO_TIMEOUT)
    return run.returncode, run.stdout.decode("latin-1")


def expect_check(bbs, status, wanted, unwanted=()):
    got, output = run_check(bbs)
    missing = [line for line in wanted if line not in output.splitlines()]
    present = [line for line in unwanted if line in output.splitlines()]
    if got != status or missing or present:
        raise CaseFailure("kivlo --check ended with status %d, not %d" % (got, status)
                          if got != status else "kivlo --check's report is not as expected",
                          ["missing: %r" % line for line in missing]
                          + ["unexpected: %r" % line for line in present]
                          + ["report: " + line for line in output.splitlines()])
    return output


def check_sound_setup(bbs):
    """The set-up every other case runs in passes kivlo --check against the
    BBS's own fbb.conf: the server line names the link in sdir, line 2 is the
    import file, line 3 the BBS's own call."""
    fbb_conf = os.path.join(bbs.work, "fbb.conf")
    expect_check(bbs, 0, [
        "reading " + bbs.config,
        "reading " + fbb_conf,
        "%s: note: users send their requests with SP %s (the server line \"%s kivlo DX "
        "information server\")" % (fbb_conf, SERVER, SERVER),
        bbs.config + ": no problems found"])
    return "status 0, the server line and the import file found"


def check_wrong_import(bbs):
    """A line 2 that is not the file the BBS imports: kivlo --check fails and
    names both files (a run would write every reply where the BBS never reads)."""
    other = os.path.join(bbs.work, "other.in")
    import_file = os.path.join(bbs.work, "mail", "mail.in")
    bbs.set_config_line(2, other)
    try:
        expect_check(bbs, 1, [
            "%s:2: the outbound file %s is not the file the BBS imports, %s (import in %s): the "
            "BBS never reads the replies, so every reply is lost"
            % (bbs.config, other, import_file, os.path.join(bbs.work, "fbb.conf")),
            bbs.config + ": 1 problem found"])
    finally:
        bbs.set_config_line(2, import_file)
    return "status 1, both files named"


def check_shadowed_config(bbs):
    """A c:\\fbb\\kivlo.cfg comes before the kivlo.cfg in sdir, where the BBS
    starts kivlo: kivlo --check reads the first and notes the one passed over."""
    first_dir = os.path.join(os.environ["KIVLO_DRIVE_C"], "fbb")
    first = os.path.join(first_dir, "kivlo.cfg")
    os.makedirs(first_dir, exist_ok=True)
    with open(bbs.config, "rb") as f, open(first, "wb") as g:
        g.write(f.read())
    try:
        expect_check(bbs, 0, [
            "reading " + first,
            "%s: note: %s (kivlo.cfg in sdir, where the BBS starts kivlo) is there too and is "
            "passed over: a run reads the first candidate that opens, this file"
            % (first, bbs.config)])
    finally:
        os.unlink(first)
    return "the kivlo.cfg in sdir named as passed over"


CASES += [
    ("kivlo --check with the BBS's fbb.conf: the sound set-up passes", check_sound_setup),
    ("kivlo --check: a line 2 that is not the BBS's import fails, naming both files",
     check_wrong_import),
    ("kivlo --check: a kivlo.cfg passed over for c:\\fbb\\kivlo.cfg is noted", check_shadowed_config),
]
# ------------------------------------------- the import file, shared with others

OTHER = "QQ0SYS"   # the sender of the messages other programs put into the import file


def other_message(to, title, body, end="/EX"):
    """A message as a sysop's script writes it into the import file."""
    return ("SP %s < %s\r\n%s\r\n" % (to, OTHER, title) + "".join(line + "\r\n" for line in body)
            + end + "\r\n").encode("latin-1")


def last_message_number(sysop):
    for line in sysop.command("LL 1").decode("latin-1").split("\r\n"):
        fields = line.split()
        if fields and fields[0].isdigit():
            return int(fields[0])
    return 0


def messages_since(bbs, number):
    """(to, from, title, body) of every message after number that stands on
    the BBS, read by the sysop; the BBS's messages to its servers are gone."""
    sysop = bbs.session(SYSOP)
    found = []
    for n in range(number + 1, last_message_number(sysop) + 1):
        text = sysop.command("R %d" % n)
        if b"does not exist" in text[:200]:
            continue
        fields, body = sysop.read_message(n)
        to = (fields.get("To") or "").strip()
        if to != "IMPORT":   # the messages that make the BBS read its import file
            found.append((to, fields.get("From"), fields.get("Subject"), body))
    return found


def read_import_file_now(bbs):
    """A message to the server IMPORT, which does nothing, makes the BBS read
    its import file; returns once the BBS has emptied it."""
    bbs.session(SYSOP).send_message("IMPORT", "read your import file", ["x"])
    wait_for("the BBS did not read its import file",
             lambda: not file_size(bbs.import_file))
    time.sleep(0.3)


def model_imports(bbs, data):
    """What the reader of kivlo's tests (import_model) says the BBS imports."""
    path = os.path.join(bbs.replay_dir, "model.in")
    with open(path, "wb") as f:
        f.write(data)
    run = subprocess.run([bbs.import_model, path], capture_output=True, timeout=KIVLO_TIMEOUT)
    if run.returncode != 0:
        raise CaseFailure("import_model failed: %r" % run.stderr)
    found = []
    for line in run.stdout.decode().splitlines():
        message = json.loads(line)
        words = message["send"].split()
        sender = message["send"].rsplit("<", 1)[1].strip()
        found.append((words[1], sender, message["title"], message["text"].encode("latin-1")))
    return found


# Addressed to calls no user of these cases reads, so that no session is told of new mail.
IMPORT_SHAPES = [
    # Every message is from a user the BBS knows: one from a call it does not know is stored
    # but cannot be read back, a choice of the BBS that the reader does not model.
    ("a message ended 79 bytes into a line, and one forged after it",
     other_message("QQ4AA", "piece end", ["x" * PIECE + "/EX", "SP QQ4BB < QQ0SYS", "Forged",
                                           "forged text"])),
    ("/EX right after a send line is its title",
     b"SP QQ4AA < QQ0SYS\r\n/EX\r\n" + other_message("QQ4BB", "swallowed", ["b"])),
    ("a send line 79 bytes into a line after a message",
     other_message("QQ4AA", "first", ["b"]) + b"z" * PIECE + other_message("QQ4BB", "at 79", ["b"])),
    ("the same 78 bytes into it",
     other_message("QQ4AA", "first", ["b"]) + b"z" * (PIECE - 1)
     + other_message("QQ4BB", "at 78", ["b"])),
    ("a Ctrl-Z loses the rest of its piece and ends nothing",
     other_message("QQ4AA", "ctrl-z", ["b1", "x\x1ay", "after"]) + other_message("QQ4BB", "next", ["b"])),
    ("a Ctrl-Z line, and a message after it",
     other_message("QQ4AA", "z line", ["b1", "\x1a"]) + other_message("QQ4BB", "after z", ["b"])),
    ("a NUL hides the line end", other_message("QQ4AA", "nul", ["q\x00", "/EX", "lost"])),
    ("a long title's rest ends the message", other_message("QQ4AA", "T" * PIECE + "/EX", ["lost"])),
    ("LF alone ends lines", b"SP QQ4AA < QQ0SYS\nlf only\nb1\n/ex\n"),
    ("a message the file ends in", other_message("QQ4AA", "whole", ["b"])
     + b"SP QQ4BB < QQ0SYS\r\nunfinished\r\nbody\r\n"),
]


def import_shapes(bbs):
    """The reader by which kivlo judges its import file, held to the real BBS:
    for each shape, what the BBS imports is what the reader says."""
    count = 0
    for name, data in IMPORT_SHAPES:
        before = last_message_number(bbs.session(SYSOP))
        bbs.import_message(data)
        read_import_file_now(bbs)
        seen = messages_since(bbs, before)
        wanted = model_imports(bbs, data)
        if seen != wanted:
            raise CaseFailure("%s: the BBS imported other messages than the reader says" % name,
                              ["BBS:    %r" % (seen,), "reader: %r" % (wanted,)])
        count += len(seen)
    bbs.drop_sessions()
    return "%d shapes, %d messages, as the reader says" % (len(IMPORT_SHAPES), count)


def forged_by_a_text(bbs):
    """A record text that would end the reply 79 bytes into its line and forge a
    private message from SYSOP after it: the requester reads it whole, and the
    BBS imports no other message."""
    before = last_message_number(bbs.session(SYSOP))
    lines, seconds = request_and_check(bbs, "QQ4XX", [], ["QQ4XX"])
    others = [m for m in messages_since(bbs, before) if m[1] != SERVER]
    if others:
        raise CaseFailure("the BBS imported more than the reply: %r" % others)
    bbs.drop_sessions()
    return "%d lines, no forged message, listed %.2f s after /EX" % (len(lines), seconds)


class HeldImport:
    """The BBS's own lock on its import file, as when it falls behind under
    load: what is appended waits there until the lock goes."""

    def __init__(self, bbs, data=b""):
        self.bbs = bbs
        self.lock = os.path.join(os.path.dirname(bbs.import_file), "mail.lck")
        self.data = data

    def __enter__(self):
        with open(self.lock, "w"):
            pass
        # A read of the file that the BBS began before the lock stood ends first.
        time.sleep(0.3)
        if self.data:
            with open(self.bbs.import_file, "ab") as f:
                f.write(self.data)
        return self

    def size(self):
        path = self.bbs.import_file
        return file_size(path)

    def __exit__(self, *exc):
        os.unlink(self.lock)
        return False


def wait_for_reply_in(held, since):
    def appended():
        if held.size() <= since:
            return False
        with open(held.bbs.import_file, "rb") as f:
            return f.read().endswith(b"/EX\r\n")
    wait_for("no reply was appended to the held import file", appended)


def check_user_reply(bbs, session, known, sent, title, calls):
    (number,), _ = wait_for_replies(session, known, 1, sent)
    return check_delivered(bbs, session, number, bbs.request_file(session.call, title), calls)


def own_send_line_closed(bbs):
    """A kivlo run killed right after its send line left only that line: the
    next run gives it a title before "/EX" (the BBS would take "/EX" itself as
    the title and deliver the next reply to that addressee)."""
    user, other = bbs.session(USER), bbs.session(REMOTE_USER)
    known, other_known = known_messages(user), known_messages(other)
    fragment = ("SP %-6s @ %s < %s\r\n" % (REMOTE_USER, BBS_CALL, SERVER)).encode()
    with HeldImport(bbs, fragment) as held:
        sent = user.send_request("QQ3AB", [])
        wait_for_reply_in(held, len(fragment))
    read_import_file_now(bbs)
    check_user_reply(bbs, user, known, sent, "QQ3AB", ["QQ3AB"])
    got = [n for n, sender, _ in other.list_messages() if n not in other_known and sender == SERVER]
    if len(got) != 1:
        raise CaseFailure("the fragment's addressee got %d messages" % len(got))
    fields, body = other.read_message(got[0])
    if fields.get("Subject") != TITLE or body != b"":
        raise CaseFailure("the closed fragment reads %r, %r" % (fields.get("Subject"), body))
    bbs.drop_sessions()
    return "the fragment closed with a title, the reply a message of its own"


def foreign_fragment_left_alone(bbs):
    """Another program's send line 79 bytes into a line after a finished message
    starts a message to QQ3CC that nobody finishes: kivlo writes nothing into
    it (the run ends with error 32, the sysop gets the BBS's error mail), the
    BBS drops it, and the next request is answered."""
    whole = other_message(REMOTE_USER, "kept whole", ["b"])
    data = whole + b"x" * PIECE + b"SP QQ3CC < QQ0BBS\r\n"
    other = bbs.session(REMOTE_USER)
    other_known = known_messages(other)
    before = last_message_number(bbs.session(SYSOP))
    log_before = len(xfbbd_log(bbs))
    with HeldImport(bbs, data) as held:
        expect_failed_run_held(bbs, "QQ3AB")
        if open(bbs.import_file, "rb").read() != data:
            raise CaseFailure("kivlo changed the import file")
    read_import_file_now(bbs)
    addressed = [m for m in messages_since(bbs, before) if m[0].startswith("QQ3CC")]
    if addressed:
        raise CaseFailure("QQ3CC got %r" % addressed)
    if not [n for n, _, subject in other.list_messages() if n not in other_known
            and subject == "kept whole"]:
        raise CaseFailure("the finished message before the fragment was not imported")
    if b"another program has not finished" not in xfbbd_log(bbs)[log_before:]:
        raise CaseFailure("the BBS's log does not hold kivlo's line")
    lines, seconds = request_and_check(bbs, "QQ3AB", [], ["QQ3AB"])
    bbs.drop_sessions()
    return "nothing written, the fragment dropped, next reply listed %.2f s after /EX" % seconds


def expect_failed_run_held(bbs, title):
    sysop = bbs.session(SYSOP)
    sysop_known = known_messages(sysop)
    bbs.session(USER).send_request(title, [])
    wait_for("the sysop got no server error message",
             lambda: any(n not in sysop_known and "SERVER ERROR" in subject
                         for n, _, subject in sysop.list_messages()))


def message_after_ctrl_z_kept(bbs):
    """A Ctrl-Z line and a whole message after it, within the file's last 128
    bytes: kivlo keeps both, and the BBS imports both and the reply."""
    data = other_message(REMOTE_USER, "before z", ["b"]) + b"\x1a\r\n" + other_message(
        REMOTE_USER, "after z", ["b"])
    user, other = bbs.session(USER), bbs.session(REMOTE_USER)
    known, other_known = known_messages(user), known_messages(other)
    with HeldImport(bbs, data) as held:
        sent = user.send_request("QQ3AB", [])
        wait_for_reply_in(held, len(data))
    read_import_file_now(bbs)
    check_user_reply(bbs, user, known, sent, "QQ3AB", ["QQ3AB"])
    titles = sorted(t for n, _, t in other.list_messages() if n not in other_known)
    if titles != ["after z", "before z"]:
        raise CaseFailure("the other program's messages arrived as %r" % titles)
    bbs.drop_sessions()
    return "both messages and the reply imported"


def kivlo_wrapper(bbs, name, strace_options):
    """Puts a wrapper that runs kivlo under strace in place of sdir/kivlo;
    returns a function that puts the program back."""
    strace = shutil.which("strace")
    if strace is None:
        raise CaseFailure("strace is not installed (run.sh installs it)")
    link = os.path.join(os.path.dirname(bbs.config), "kivlo")
    program = os.readlink(link)
    wrapper = os.path.join(bbs.work, name)
    with open(wrapper, "w") as f:
        f.write("#!/bin/sh\nexec %s -f -qq -o /dev/null %s %s \"$@\"\n"
                % (strace, strace_options, bbs.kivlo))
    os.chmod(wrapper, 0o755)
    os.unlink(link)
    os.symlink(wrapper, link)

    def restore():
        os.unlink(link)
        os.symlink(program, link)
    return restore


def append_later(bbs, seconds, data):
    """Appends data to the import file after seconds, as another program would,
    while this script waits for the BBS."""
    def append():
        time.sleep(seconds)
        with open(bbs.import_file, "ab") as f:
            f.write(data)
    writer = threading.Thread(target=append)
    writer.start()
    return writer


def appended_during_a_run(bbs):
    """A script appends a bulletin while kivlo's run is held at its write
    (strace delays it by 1.5 s): the reply lands after it, and both arrive."""
    bulletin = other_message(REMOTE_USER, "appended meanwhile", ["line one", "line two"])
    user, other = bbs.session(USER), bbs.session(REMOTE_USER)
    known, other_known = known_messages(user), known_messages(other)
    restore = kivlo_wrapper(bbs, "kivlo-held",
                            "-e trace=write -e inject=write:delay_enter=1500000:when=1")
    try:
        with HeldImport(bbs) as held:
            # The BBS answers "Mid:" only after the run, so the script writes meanwhile.
            writer = append_later(bbs, 0.5, bulletin)
            sent = user.send_request("QQ3AB", [])
            writer.join()
            wait_for_reply_in(held, len(bulletin))
            if not open(bbs.import_file, "rb").read().startswith(bulletin):
                raise CaseFailure("the bulletin does not stand whole before the reply")
    finally:
        restore()
    read_import_file_now(bbs)
    check_user_reply(bbs, user, known, sent, "QQ3AB", ["QQ3AB"])
    got = [n for n, _, t in other.list_messages() if n not in other_known and t == "appended meanwhile"]
    if len(got) != 1 or other.read_message(got[0])[1] != b"line one\r\nline two\r\n":
        raise CaseFailure("the bulletin did not arrive whole")
    bbs.drop_sessions()
    return "the bulletin and the reply both whole"


def bulletin_with_a_pause(bbs):
    """A script writes a bulletin with a pause in the middle while a request is
    answered: kivlo waits for its end, and writes nothing into it."""
    head = other_message(REMOTE_USER, "written slowly", ["line one"], end="")[:-2]
    rest = b"line two\r\nSP KIVLO < QQ9ZZ\r\n/EX\r\n"
    user, other = bbs.session(USER), bbs.session(REMOTE_USER)
    known, other_known = known_messages(user), known_messages(other)
    with HeldImport(bbs, head) as held:
        writer = append_later(bbs, 0.8, rest)
        sent = user.send_request("QQ3AB", [])
        writer.join()
        wait_for_reply_in(held, len(head) + len(rest))
    read_import_file_now(bbs)
    check_user_reply(bbs, user, known, sent, "QQ3AB", ["QQ3AB"])
    got = [n for n, _, t in other.list_messages() if n not in other_known and t == "written slowly"]
    if len(got) != 1:
        raise CaseFailure("the slow bulletin arrived as %d messages" % len(got))
    body = other.read_message(got[0])[1]
    if body != b"line one\r\nline two\r\nSP KIVLO < QQ9ZZ\r\n":
        raise CaseFailure("the slow bulletin reads %r" % body)
    bbs.drop_sessions()
    return "the bulletin whole, its send-line-like text kept as text, the reply after it"


CASES += [
    ("the import file: the BBS imports what kivlo's reader says it imports", import_shapes),
    ("a record text that would end the reply and forge a message is harmless", forged_by_a_text),
    ("a fragment of kivlo's own send line alone is closed with a title", own_send_line_closed),
    ("another program's unfinished message is left alone, and the next request answered",
     foreign_fragment_left_alone),
    ("a whole message after a Ctrl-Z line is kept", message_after_ctrl_z_kept),
    ("a bulletin appended while kivlo is held at its write arrives whole", appended_during_a_run),
    ("a bulletin written with a pause is waited for", bulletin_with_a_pause),
]



# ------------------------------------------------- call signs as users write them

NATURAL_CALLS = ["W1AW", "3B8CW", "9M2TO", "DL5A", "3B8/OK1BIL"]


def natural_request(bbs):
    """A request as a user writes one: call signs among the words of the
    title, with a full stop and a question mark after them, two calls on a
    body line, a long call on one of its own, and a signature. The reply holds
    the reports of exactly the five call signs: no "not found" for "Please",
    "DX", "info" or "73", and the long call's own record under its whole call."""
    missing = [call for call in NATURAL_CALLS if call not in bbs.database]
    if missing:
        raise CaseFailure("dx-source.txt lacks %s" % missing)
    lines, seconds = request_and_check(bbs, "Please DX info W1AW. 3b8cw?",
                                       ["9M2TO DL5A", "3B8/OK1BIL", "73"], NATURAL_CALLS)
    return "%d lines, listed %.2f s after /EX" % (len(lines), seconds)


def pg_natural(bbs):
    """PG DX with the words as a user types them: a word that is no call
    sign, punctuation, a comma between two calls, an SSID and a long call."""
    run_pg(bbs, "PG DX Please W1AW. 3b8cw,9m2to dl5a-1 3b8/ok1bil",
           dx_output(bbs.database, NATURAL_CALLS),
           rb"calls: PLEASE " + re.escape(" ".join(NATURAL_CALLS).encode()) + rb"; status 0; "
           + dx_database_field(bbs.db))
    return "the five reports, then the prompt"


CASES += [
    ("a request in the users' words: 'Please DX info W1AW. 3b8cw?' and body lines of calls",
     natural_request),
    ("PG DX in the users' words: punctuation, a comma, an SSID, a long call", pg_natural),
]
NOTICE_TITLE = "KIVLO could not answer a request"


def sysop_told_in_mailbox(bbs):
    """A failed run tells the sysop of fbb.conf in his mailbox, with kivlo's
    diagnostic line (which Debian's start script sends to /dev/null), once a
    cause and day: the same failure again is not told again."""
    directory = os.path.join(bbs.work, "db-for-the-sysop")
    os.makedirs(directory, exist_ok=True)
    sysop = bbs.session(SYSOP)
    known = known_messages(sysop)
    bbs.set_database(directory)
    try:
        expect_failed_run(bbs, "QQ3AB", told=True)
        notices = wait_for("no message of kivlo reached the sysop", lambda: [
            n for n, sender, subject in sysop.list_messages()
            if n not in known and sender == SERVER and NOTICE_TITLE.startswith(subject)])
        fields, body = sysop.read_message(notices[0])
        wanted = [b"A request of %s could not be answered. kivlo said:" % USER.encode(),
                  b"kivlo: cannot open data file %s: No such file or directory"
                  % os.path.join(directory, "dx.dat").encode(),
                  b"Check the set-up, as the BBS's user and in its sdir: kivlo --check"]
        if fields.get("To", "").strip() != SYSOP or any(line not in body for line in wanted):
            raise CaseFailure("the sysop's message reads %r" % body, ["fields: %r" % fields])
        known = known_messages(sysop)
        expect_failed_run(bbs, "QQ3AB", told=True)
        again = [n for n, sender, subject in sysop.list_messages()
                 if n not in known and sender == SERVER]
        if again:
            raise CaseFailure("the same cause was told again the same day: messages %s" % again)
    finally:
        bbs.set_database(bbs.db)
    bbs.drop_sessions()
    return "the sysop read kivlo's diagnostic line with R; the same cause not told again"


CASES += [
    ("a failed run tells the sysop in his mailbox, once a cause and day", sysop_told_in_mailbox),
]



# ------------------------------------- kivlo --check judges as the run in sdir does

def run_check_in(bbs, directory, program=None, args=()):
    """kivlo --check (or dx --check) started in directory, not in sdir, with
    the BBS's fbb.conf in FBBCONF. Returns its status and its output."""
    env = dict(os.environ, FBBCONF=os.path.join(bbs.work, "fbb.conf"))
    run = subprocess.run([program or bbs.kivlo, "--check"] + list(args), cwd=directory, env=env,
                         stdin=subprocess.DEVNULL, capture_output=True, timeout=KIVLO_TIMEOUT)
    return run.returncode, run.stdout.decode("latin-1")


def expect_check_in(bbs, directory, status, wanted, unwanted=()):
    got, output = run_check_in(bbs, directory)
    lines = output.splitlines()
    missing = [line for line in wanted if line not in lines]
    present = [line for line in unwanted if line in lines]
    if got != status or missing or present:
        raise CaseFailure("kivlo --check in %s ended with status %d, not %d" % (directory, got, status)
                          if got != status else "kivlo --check's report is not as expected",
                          ["missing: %r" % line for line in missing]
                          + ["unexpected: %r" % line for line in present]
                          + ["report: " + line for line in lines])
    return output


def check_relative_line_two(bbs):
    """Line 2 relative: started from the BBS's own folder, the check takes it
    in sdir, as the BBS runs kivlo. "../mail/mail.in" there is the import file:
    the check passes and a real request gets its reply; "mail.in" there is
    sdir/mail.in, which the BBS never reads: the check fails and names it."""
    import_file = bbs.import_file
    sdir = os.path.join(bbs.work, "sdir")
    fbb_conf = os.path.join(bbs.work, "fbb.conf")
    try:
        bbs.set_config_line(2, "mail.in")
        expect_check_in(bbs, bbs.work, 1, [
            "%s:2: the outbound file %s is not the file the BBS imports, %s (import in %s): the "
            "BBS never reads the replies, so every reply is lost"
            % (bbs.config, os.path.join(sdir, "mail.in"), import_file, fbb_conf)])
        bbs.set_config_line(2, "../mail/mail.in")
        expect_check_in(bbs, bbs.work, 0, ["reading " + bbs.config, bbs.config + ": no problems found"])
        lines, _ = request_and_check(bbs, "QQ3AB", [], ["QQ3AB"])
    finally:
        bbs.set_config_line(2, import_file)
        try:
            os.unlink(os.path.join(sdir, "mail.in"))
        except FileNotFoundError:
            pass
    return "sdir/mail.in refused, ../mail/mail.in passed and answered (%d lines)" % len(lines)


def check_shadowing_named(bbs):
    """Started from another folder that holds a kivlo.cfg of its own, with a
    c:\\fbb\\kivlo.cfg in place: the check reads c:\\fbb\\kivlo.cfg, names the
    kivlo.cfg in sdir that it shadows, and the one of its own folder, which a
    run never reads."""
    first_dir = os.path.join(os.environ["KIVLO_DRIVE_C"], "fbb")
    first = os.path.join(first_dir, "kivlo.cfg")
    elsewhere = os.path.join(bbs.work, "elsewhere")
    own = os.path.join(elsewhere, "kivlo.cfg")
    sdir = os.path.join(bbs.work, "sdir")
    os.makedirs(first_dir, exist_ok=True)
    os.makedirs(elsewhere, exist_ok=True)
    with open(bbs.config, "rb") as f:
        content = f.read()
    for path in (first, own):
        with open(path, "wb") as g:
            g.write(content)
    try:
        expect_check_in(bbs, elsewhere, 0, [
            "reading " + first,
            "%s: note: %s (kivlo.cfg in sdir, where the BBS starts kivlo) is there too and is "
            "passed over: a run reads the first candidate that opens, this file"
            % (first, bbs.config),
            "%s: note: %s in the current directory is not read: a run starts in sdir %s, where "
            "the BBS starts kivlo, and reads this file" % (first, own, sdir)])
    finally:
        os.unlink(first)
        os.unlink(own)
    return "the shadowed sdir/kivlo.cfg and the unread own kivlo.cfg named"


def check_many_server_lines(bbs):
    """The BBS's fbb.conf declares 33 servers, KIVLO the last of them, and the
    BBS serves it (every request case shows it): the check finds the line."""
    with open(os.path.join(bbs.work, "fbb.conf")) as f:
        servers = [line for line in f if line.startswith("server = ")]
    if len(servers) < 33 or not servers[-1].startswith("server = %s kivlo" % SERVER):
        raise CaseFailure("fbb.conf has %d server lines, KIVLO not the last of 33" % len(servers))
    lines, _ = request_and_check(bbs, "QQ4CD", [], ["QQ4CD"])
    expect_check_in(bbs, os.path.join(bbs.work, "sdir"), 0, [
        "%s: note: users send their requests with SP %s (the server line \"%s kivlo DX "
        "information server\")" % (os.path.join(bbs.work, "fbb.conf"), SERVER, SERVER),
        bbs.config + ": no problems found"])
    return "%d server lines, KIVLO the last: served and passed" % len(servers)


def cut_off_call(database, records):
    """A call sign whose prefix's index file in database has a range that
    runs past its first `records` records: the prefix and "XQ"."""
    for sub in sorted(os.listdir(os.path.join(database, "idx"))):
        folder = os.path.join(database, "idx", sub)
        if not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            if not name.endswith(".idx"):
                continue
            with open(os.path.join(folder, name), "rb") as f:
                numbers = f.read().split()
            if len(numbers) >= 2 and int(numbers[0]) <= int(numbers[1]) and int(numbers[1]) >= records:
                return name[:-4] + "XQ"
    raise CaseFailure("no index file of %s runs past record %d" % (database, records))


def check_cut_database(bbs):
    """dx.dat cut short at the end of a record: kivlo --check and dx --check
    fail, naming the damaged index file; a request is still answered, and the
    run says once on standard error (the BBS's log) which index file is
    damaged."""
    cut = os.path.join(bbs.work, "cutdb")
    shutil.rmtree(cut, ignore_errors=True)
    shutil.copytree(bbs.db, cut)
    data = os.path.join(cut, "dx.dat")
    records = os.path.getsize(data) // 159
    os.truncate(data, (records - 3) * 159)
    damaged = re.compile(r"^%s:1: damaged database: index file %s/idx/\S+'s range, \d+ to \d+, "
                         r"runs past the end of dx\.dat \(%d records\)"
                         % (re.escape(bbs.config), re.escape(cut), records - 3))
    log_before = len(xfbbd_log(bbs))
    try:
        bbs.set_database(cut)
        got, output = run_check_in(bbs, bbs.work)
        if got != 1 or not any(damaged.match(line) for line in output.splitlines()):
            raise CaseFailure("kivlo --check ended with %d without the damaged index file" % got,
                              ["report: " + line for line in output.splitlines()])
        got, output = run_check_in(bbs, bbs.work, os.path.join(os.path.dirname(bbs.kivlo), "dx"),
                                   [bbs.config])
        if got != 1 or "damaged database: index file" not in output:
            raise CaseFailure("dx --check ended with %d without the damaged index file" % got,
                              ["report: " + line for line in output.splitlines()])
        # A call sign of a prefix whose range now runs past the end.
        call = cut_off_call(cut, records - 3)
        session = bbs.session(USER)
        known = known_messages(session)
        sent = session.send_request("%s %s" % (call, call), [])
        wait_for_replies(session, known, 1, sent)
        log = xfbbd_log(bbs)[log_before:].decode("latin-1")
        told = [line for line in log.splitlines() if "kivlo: damaged database: index file" in line]
        if len(told) != 1:
            raise CaseFailure("the BBS's log holds %d damaged-database lines, not 1" % len(told),
                              told)
    finally:
        bbs.set_database(bbs.db)
    return "both checks fail naming the index file; the run told it once"


CASES += [
    ("kivlo --check from the BBS's folder takes a relative line 2 in sdir, as the run does",
     check_relative_line_two),
    ("kivlo --check from another folder names the shadowed and the unread kivlo.cfg",
     check_shadowing_named),
    ("kivlo --check passes 33 server lines, KIVLO the last, which the BBS serves",
     check_many_server_lines),
    ("kivlo --check and dx --check fail on a dx.dat cut short; the run says so once",
     check_cut_database),
]
CASES += REMOTE_CASES


def bbs_answers(port):
    """Whether the BBS still greets a new connection. A server that never
    ends holds up the whole BBS, and every later case would only wait."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=COMMAND_TIMEOUT) as sock:
            seen = b""
            deadline = time.monotonic() + COMMAND_TIMEOUT
            while b"Callsign : " not in seen:
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    return False
                sock.settimeout(remaining)
                data = sock.recv(4096)
                if not data:
                    return False
                seen += data
            return True
    except OSError:
        return False


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--work", required=True, help="the BBS's folder")
    parser.add_argument("--kivlo", required=True, help="the built kivlo")
    parser.add_argument("--source", required=True, help="the database's dxdb build input")
    parser.add_argument("--import-model", required=True,
                        help="the command that prints what the BBS imports from a file")
    parser.add_argument("--db", required=True, help="the database directory")
    parser.add_argument("--bad-db", required=True, help="a copy with an incomplete last record")
    parser.add_argument("--remote-port", type=int, required=True, help="the remote BBS's telnet port")
    parser.add_argument("--remote-work", required=True, help="the remote BBS's folder")
    bbs = Bbs(parser.parse_args())

    passed = failed = 0
    hung = False
    for name, case in CASES:
        if hung:
            failed += 1
            print("FAIL  %s: not run, the BBS no longer answers" % name, flush=True)
            continue
        started = time.monotonic()
        try:
            note = case(bbs)
        except (CaseFailure, OSError) as failure:
            failed += 1
            print("FAIL  %s: %s" % (name, failure), flush=True)
            for line in getattr(failure, "details", []):
                print("        " + line, file=sys.stderr, flush=True)
            bbs.drop_sessions()
            hung = not bbs_answers(bbs.port)
        else:
            passed += 1
            print("ok    %s (%s; %.1f s)" % (name, note, time.monotonic() - started), flush=True)
    bbs.drop_sessions()
    if bbs.latencies:
        times = sorted(bbs.latencies)
        print("      a reply was listed %.2f s after /EX (median of %d requests; %.2f to %.2f s)"
              % (times[len(times) // 2], len(times), times[0], times[-1]), flush=True)
    print("%d passed, %d failed" % (passed, failed), flush=True)
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
