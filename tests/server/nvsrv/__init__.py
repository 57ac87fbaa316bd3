"""The stand-in Norvik server, by concern.

    protocol   constants of the wire protocol, length-encoded integers
    errors     the table of server errors and warnings
    wire       packets, compressed frames, the TLS upgrade, the logs
    charsets   character sets as the server keeps them
    auth       passwords, the users file, the login and its switch requests
    faults     scripted faults
    tokens     the tokenizer of the server's SQL dialect
    dialect    rewriting statements into SQLite's terms
    coltypes   column descriptions and the encoding of values
    backend    the SQLite back end of a session
    front      the statement dispatch of a session
    statements session statements (SET, USE, transactions, KILL, databases)
    show       SHOW statements
    prepared   the prepared-statement commands
    bench      bench mode (canned results)
    session    one connection: its command loop and replies
    server     listeners, options, the entry point
"""
