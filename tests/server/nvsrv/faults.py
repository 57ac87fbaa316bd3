"""Scripted faults, read from a JSON list of rules.

Each rule has "fault" and, optionally, "connection" (only the n-th
connection, 1-based), "match" (a regular expression searched in statement
texts, case-insensitive) and "count" (only the n-th matching statement of a
connection).

Faults: greeting-time ones ("short_greeting" with "length",
"no_second_challenge", "capabilities" with "value", "protocol" with
"value", "stall_greeting" with "seconds"), login-time ones ("auth_switch"
with "plugin": a plugin name, or "short" for the one-byte request;
"refuse_login" with "code" 1045, 1044 or 1049: that error whatever the
login says), and statement-time ones
("error" with "code", "sqlstate", "message"; "warning" with "code" and
"message": the statement runs and its list of warnings starts with that
one, which its answer counts; "bad_sequence"; "truncate" with "keep";
"close"; "stall" with "seconds", and with "rows" too: the stall comes
after that many rows of the statement's result; a KILL during a stall
ends the statement with 1317).  "close_after" with
"packets" closes the connection after the server has sent that many
packets.  "bad_sequence", "truncate" and "close_after" without "match" act
on the greeting.
"""

import json
import re

from . import errors
from .errors import ConnectionClosed, ServerError

GREETING_FAULTS = ("short_greeting", "no_second_challenge", "capabilities", "protocol",
                   "stall_greeting")
WIRE_FAULTS = ("close_after", "bad_sequence", "truncate")
LOGIN_FAULTS = ("auth_switch", "refuse_login")


class Script:
    def __init__(self, rules):
        self.rules = rules

    @staticmethod
    def load(path):
        if path is None:
            return Script([])
        with open(path, encoding="utf-8") as f:
            rules = json.load(f)
        if not isinstance(rules, list):
            raise ValueError("script must be a list of rules")
        return Script(rules)

    def for_connection(self, conn_no):
        return [r for r in self.rules if r.get("connection", conn_no) == conn_no]


class Faults:
    """The fault part of a session: self.rules are the rules of this
    connection."""

    def faults(self, when, text=None):
        hits = []
        for idx, r in enumerate(self.rules):
            f = r.get("fault")
            if when == "statement":
                if "match" not in r or f in GREETING_FAULTS + LOGIN_FAULTS:
                    continue
                if not re.search(r["match"], text, re.I):
                    continue
                self.match_counts[idx] = self.match_counts.get(idx, 0) + 1
                if "count" in r and r["count"] != self.match_counts[idx]:
                    continue
                hits.append(r)
            elif when == "greeting" and f in GREETING_FAULTS + WIRE_FAULTS and "match" not in r:
                hits.append(r)
            elif when == "auth" and f == "auth_switch":
                hits.append(r)
            elif when == "refuse" and f == "refuse_login":
                hits.append(r)
        return hits

    def apply_statement_faults(self, text):
        """Applies the faults of a statement; returns an error to send instead, if any."""
        for r in self.faults("statement", text):
            f = r["fault"]
            if f == "error":
                return ServerError(r.get("code", 1105), r.get("sqlstate", "HY000"),
                                   r.get("message", "Scripted error"))
            if f == "warning":
                self.scripted_warnings.append(
                    ("Warning", r.get("code", 1105), r.get("message", "Scripted warning")))
            elif f == "bad_sequence":
                self.wire.seq_skew = r.get("skew", 1)
            elif f == "truncate":
                self.wire.truncate_keep = r.get("keep", 1)
            elif f == "close":
                raise ConnectionClosed()
            elif f == "close_after":
                self.wire.packets_left = r.get("packets", 1)
            elif f == "stall" and "rows" in r:
                self.stall_at_row = (r["rows"], r.get("seconds", 1))
            elif f == "stall":
                if self.kill_event.wait(r.get("seconds", 1)):
                    return errors.QUERY_INTERRUPTED()
        return None
