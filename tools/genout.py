"""Writing or checking the output of the table generators.

Every generator builds its files as text in memory and hands them here,
with the sources it read them from (a data file of a Debian package, a
Python module, a C library):

  * without --check the files are written, each with one line per source
    after its first line ("// Source: <name> = <key> (<note>)"), so the
    committed file records what it was made from;
  * with --check they are compared with what is committed, apart from those
    lines.  A file that still matches passes even when a source has moved
    on (an upgraded package that changes nothing).  A file that differs is
    named together with every source whose key is not the recorded one, so
    an upgraded package or another Python reads as what it is and not as a
    broken build; when every source is as recorded, the generator, its
    inputs in the tree or the file itself changed.  Exit status 1 in both
    cases.

A source that is missing stops the generator before it reads anything,
with the package that provides it (exit status 2).
"""
import hashlib
import os
import platform
import re
import subprocess
import sys
import unicodedata

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))

SOURCE_LINE = re.compile(r'^// Source: (.*?) = (\S+)(?: \((.*)\))?$')


class Source:
    """What a generator read: its key changes whenever its content may."""

    def __init__(self, name, key, note=''):
        self.name, self.key, self.note = name, key, note

    def line(self):
        return '// Source: %s = %s%s' % (self.name, self.key,
                                         ' (%s)' % self.note if self.note else '')


def debian_package_of(path):
    """'package version' of the Debian package that installed path, or ''."""
    try:
        owner = subprocess.run(['dpkg-query', '-S', path], capture_output=True, text=True)
        if owner.returncode != 0:
            return ''
        package = owner.stdout.split(':')[0].strip()
        version = subprocess.run(['dpkg-query', '-W', '-f=${Version}', package],
                                 capture_output=True, text=True).stdout.strip()
        return ('%s %s' % (package, version)).strip()
    except OSError:
        return ''


def file_source(path, provider):
    """A data file; provider names what installs it when it is missing."""
    if not os.path.isfile(path):
        sys.stderr.write('source missing: %s (%s)\n' % (path, provider))
        sys.exit(2)
    with open(path, 'rb') as f:
        digest = hashlib.sha256(f.read()).hexdigest()[:16]
    if path.startswith(ROOT + os.sep):
        return Source(os.path.relpath(path, ROOT), 'sha256:' + digest)
    return Source(os.path.basename(path), 'sha256:' + digest, debian_package_of(path) or path)


def python_codecs():
    return Source("Python's codecs", 'python-' + platform.python_version())


def python_unicodedata():
    return Source("Python's Unicode database", 'unicode-' + unicodedata.unidata_version)


def glibc_iconv():
    return Source('glibc iconv', os.confstr('CS_GNU_LIBC_VERSION').replace(' ', '-'))


def split_sources(text):
    """(text without its source lines, {name: key})."""
    lines = text.split('\n')
    recorded = {}
    kept = []
    for line in lines:
        m = SOURCE_LINE.match(line)
        if m:
            recorded[m.group(1)] = m.group(2)
        else:
            kept.append(line)
    return '\n'.join(kept), recorded


def with_sources(text, sources):
    first, _, rest = text.partition('\n')
    return '\n'.join([first] + [s.line() for s in sources] + [rest])


def check(outputs, sources):
    stale = 0
    for p, text in outputs.items():
        rel = os.path.relpath(p, ROOT)
        if not os.path.exists(p):
            print('missing: %s' % rel)
            stale += 1
            continue
        committed, recorded = split_sources(open(p, encoding='utf-8').read())
        if committed == text:
            continue
        stale += 1
        moved = [s for s in sources if recorded.get(s.name) != s.key]
        if not moved:
            print('out of date: %s (its sources are as recorded, so the generator, its '
                  'inputs in the tree or the file itself changed)' % rel)
            continue
        print('out of date: %s; these of its sources are not the ones it was made from:' % rel)
        for s in moved:
            print('  %s: recorded %s, now %s%s' % (s.name, recorded.get(s.name, 'nothing'), s.key,
                                                   ' (%s)' % s.note if s.note else ''))
    if stale:
        print('regenerate with: python3 %s, review the difference and commit it'
              % os.path.relpath(os.path.abspath(sys.argv[0]), ROOT))
    return 1 if stale else 0


def write_or_check(outputs, sources, argv=None):
    """outputs: {path: text}; sources: [Source].  Returns the exit status."""
    argv = sys.argv[1:] if argv is None else argv
    if '--check' in argv:
        return check(outputs, sources)
    for p, text in outputs.items():
        with open(p, 'w', encoding='utf-8') as f:
            f.write(with_sources(text, sources))
    return 0
