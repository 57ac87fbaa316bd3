#!/usr/bin/python3
"""Stand-in Norvik server for the client and driver tests.

Speaks the server's side of the wire protocol (greeting, login with the
native and the old password answers, the authentication switch, the TLS
upgrade, compressed framing, the text and the binary result protocols,
LOCAL INFILE) and runs the SQL on SQLite, one file per database under the
data directory.  It is written against the protocol, not against our
client, so that a mistake in the client cannot hide behind the same
mistake here.  The code is in the package nvsrv beside this script; see
README.md for what it emulates and what it does not.

Runs under Debian's /usr/bin/python3 with python3-apsw: apsw exposes the
declared column types that the column descriptions are built from.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from nvsrv.server import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main())
