"""The stand-in Norvik server, by concern.

    protocol   constants of the wire protocol, length-encoded integers
    errors     the table of server errors and warnings
    wire       packets, compressed frames, the TLS upgrade
    logs       the packet log and the statement log
    charsets   character sets as the server keeps them
    auth       passwords, the users file, the login and its switch requests
    faults     scripted faults
    tokens     the tokenizer of the server's SQL dialect
    dialect    rewriting statements into SQLite's terms
    coltypes   column descriptions, values fitted to columns, the encoding of values
    decimals   exact DECIMAL expressions in select lists, typed by the server's rules
    backend    the SQLite back end of a session
    front      the statement dispatch of a session
    statements session statements (SET, USE, transactions, KILL, databases)
    show       SHOW statements
    catalog    what catalog functions read: SHOW TABLE STATUS and KEYS, the
               information schema, the system tables
    prepared   the prepared-statement commands
    routines   stored procedures and functions, CALL
    bench      bench mode (canned results) and the insert sink
    session    one connection: its command loop and replies
    server     listeners, options, the entry point
"""
