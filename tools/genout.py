"""Writing or checking the output of the table generators.

Every generator builds its files as text in memory and hands them here:
without --check they are written, with --check they are compared with what
is committed and the stale ones are named (exit status 1).
"""
import os
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))


def write_or_check(outputs, argv=None):
    """outputs: {path: text}.  Returns the process exit status."""
    argv = sys.argv[1:] if argv is None else argv
    if '--check' in argv:
        stale = [p for p, text in outputs.items()
                 if not os.path.exists(p) or open(p, encoding='utf-8').read() != text]
        for p in stale:
            print('out of date: ' + os.path.relpath(p, ROOT))
        return 1 if stale else 0
    for p, text in outputs.items():
        with open(p, 'w', encoding='utf-8') as f:
            f.write(text)
    return 0
