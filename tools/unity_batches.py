#!/usr/bin/env python3
"""Puts each target's source files into unity batches (cmake/Rhombel.cmake).

    unity_batches.py ROOT IN OUT

IN holds a line "TARGET<TAB>FOLDER<TAB>SIZE<TAB>SOURCE" for each source file of each target
built in unity batches: FOLDER is where the target is defined, SIZE its largest batch. OUT gets "SOURCE<TAB>TARGET<TAB>BATCH"
for each file: BATCH is a batch name, or empty for a file compiled alone. OUT is left
untouched when its text stays the same.

A batch is one translation unit, so no two of its files may declare the same name in an
anonymous namespace, or as static, or bring in the same name from two places (a using
declaration, a namespace alias), or open two namespaces of the tests' own helpers with
using directives; and no file may name another's anonymous or static helper at all, as
that helper could silently take over a call meant for a function of the same name
elsewhere (a better-matching overload). Each file's such names are read from its text, and the
files of a target, in the order of their paths, go to the first batch that holds none of
their names and has room. A new file thus never puts two old files together that clash.

Compiled alone:
  - a file with instruction-set attributes or pragmas (the AVX2 and AVX-512 kernels): none
    of its code may reach a portable file's translation unit;
  - a file that includes, itself or through the project's headers it includes, a C library
    header whose macros would leak into the files after it (X11's Status, None and Bool;
    curses' move and timeout; GL, SDL, ALSA, JACK, PulseAudio, FFmpeg, GTK, libjpeg);
  - a file that defines a macro of its own;
  - a test program's support file (tests/support/), which stands in front of the C
    library's functions or registers the test framework's environments in its order;
  - a file listed in two targets of one folder;
  - a file that says so on a line of its own: // rhombel: compiled alone
A project header is found beside the file that includes it or below ROOT's crates/*/src,
crates/*/tests and tests folders.
"""
import collections
import os
import re
import sys

LEAKING = re.compile(r'^\s*#\s*include\s*<(X11/|xcb/|GL/|SDL|alsa/|jack/|pulse/|libav|ncurses|n?curses\.h|'
                     r'gtk/|gdk/|glib|jpeglib|rtmidi/|RtAudio)', re.M)
OWN = re.compile(r'__attribute__\s*\(\(\s*target\s*\(|^\s*#\s*pragma\s+(GCC|clang)\s+(target|attribute|push_options)'
                 r'|^\s*#\s*define\s|^\s*//\s*rhombel: compiled alone\s*$', re.M)
QUOTED = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
IDENT = re.compile(r'[A-Za-z_]\w*')
MACRO_LIKE = re.compile(r'^[A-Z][A-Z0-9_]*$')
KEYWORDS = {'const', 'constexpr', 'consteval', 'constinit', 'inline', 'static', 'extern', 'thread_local',
            'volatile', 'mutable', 'noexcept', 'override', 'final', 'auto', 'void', 'unsigned', 'signed',
            'long', 'short', 'int', 'char', 'bool', 'double', 'float', 'return', 'typename', 'template',
            'struct', 'class', 'union', 'enum', 'decltype', 'sizeof', 'alignas', 'requires'}


def code_only(text):
    """The text without comments, string and character literals and preprocessor lines."""
    out = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c == '#':
            while i < n and text[i] != '\n':
                i += 2 if text[i] == '\\' else 1
            continue
        if c == '/' and text.startswith('//', i):
            i = text.find('\n', i)
            i = n if i < 0 else i
            continue
        if c == '/' and text.startswith('/*', i):
            j = text.find('*/', i + 2)
            i = n if j < 0 else j + 2
            out.append(' ')
            continue
        m = re.match(r'(?:u8|u|U|L)?R"([^(\s]{0,16})\(', text[i:i + 24])
        if m and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == '_')):
            end = text.find(')' + m.group(1) + '"', i + m.end())
            i = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""')
            continue
        if c in '"\'':
            if c == '\'' and i > 0 and text[i - 1].isalnum():  # a digit separator: 1'000
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            i = j + 1
            out.append('""')
            continue
        out.append(c)
        if c == '\n':
            line_start = True
        elif not c.isspace():
            line_start = False
        i += 1
    return ''.join(out)


def strip_template_head(head):
    head = head.strip()
    while head.startswith('template'):
        at = head.find('<')
        if at < 0:
            return head
        depth = 0
        for k in range(at, len(head)):
            if head[k] == '<':
                depth += 1
            elif head[k] == '>':
                depth -= 1
                if depth == 0:
                    head = head[k + 1:].strip()
                    break
        else:
            return head
    return head


def declared(head):
    """The name a namespace-scope declaration's head declares: ('name', x), ('using', x, what),
    ('alias', x, what), or None."""
    head = re.sub(r'\[\[.*?\]\]', ' ', strip_template_head(head)).strip()
    if not head or head.startswith('using namespace') or head.startswith('static_assert'):
        return None
    m = re.match(r'namespace\s+(\w+)\s*=\s*([\w:]+)', head)
    if m:
        return ('alias', m.group(1), m.group(2))
    m = re.match(r'using\s+(\w+)\s*=', head)
    if m:
        return ('name', m.group(1))
    m = re.match(r'using\s+(?:typename\s+)?([\w:]+::)(\w+)$', head)
    if m:
        return ('using', m.group(2), m.group(1) + m.group(2))
    m = re.match(r'(?:typedef\s.*?)(\w+)\s*$', head)
    if m and head.startswith('typedef'):
        return ('name', m.group(1))
    m = re.match(r'(?:(?:static|inline|constexpr|const)\s+)*(?:struct|class|union|enum(?:\s+(?:class|struct))?)\s+'
                 r'(?:alignas\s*\([^)]*\)\s*)?(\w+)', head)
    if m and '(' not in head.split(m.group(1))[0]:
        return ('name', m.group(1))
    if '(' in head:
        before = head[:head.index('(')].rstrip()
        m = re.search(r'(operator\s*(?:[^\w\s]+|\w+))$', before)
        if m:
            return ('name', re.sub(r'\s+', '', m.group(1)))
        words = IDENT.findall(before)
        if not words:
            return None
        name = words[-1]
        if len(words) == 1 and MACRO_LIKE.match(name):  # a macro's use: TEST(...), BENCHMARK(...)
            return None
        return None if name in KEYWORDS else ('name', name)
    before = re.split(r'[=\[]', head)[0]
    words = [w for w in IDENT.findall(before) if w not in KEYWORDS]
    return ('name', words[-1]) if words else None


def file_names(text):
    """The names a file declares in anonymous namespaces or as static at namespace scope,
    the names its using declarations and namespace aliases bring in (name -> what), the
    namespaces its using directives open, but for the standard library's, the test
    framework's and the project's two outermost ones, and the identifiers it uses other
    than as a member or after a qualifier."""
    code = code_only(text)
    names, brought, directives = set(), {}, set()
    stack = []  # 'anon', 'named' (namespaces and extern "C"), or 'other'
    start = 0
    i, n = 0, len(code)

    def at_namespace_scope():
        return all(k != 'other' for k in stack)

    def take(head):
        if not at_namespace_scope():
            return
        inside_anon = 'anon' in stack
        stripped = head.strip()
        is_static = re.match(r'(?:\[\[.*?\]\]\s*)*(?:template\s*<.*?>\s*)?static\b', stripped) is not None
        m = re.match(r'using\s+namespace\s+([\w:]+)$', stripped)
        if m and not re.fullmatch(r'std(::\w+)*|rhombel|rhombel_core|testing', m.group(1)):
            directives.add(m.group(1))
        decl = declared(stripped)
        if decl is None:
            return
        if decl[0] in ('using', 'alias'):
            brought.setdefault(decl[1], set()).add(decl[2])
        elif inside_anon or is_static:
            names.add(decl[1])

    while i < n:
        c = code[i]
        if c == ';':
            take(code[start:i])
            start = i + 1
        elif c == '{':
            head = code[start:i].strip()
            if re.fullmatch(r'(?:inline\s+)?namespace', head):
                stack.append('anon')
            elif re.fullmatch(r'(?:inline\s+)?namespace\s+[\w:]+', head) or re.fullmatch(r'extern\s*""', head):
                stack.append('named')
            else:
                take(head)
                stack.append('other')
            start = i + 1
        elif c == '}':
            if stack:
                stack.pop()
            start = i + 1
        i += 1
    used = set(re.findall(r'(?<![.>:\w])([A-Za-z_]\w*)', re.sub(r'(\.|->|::)\s+', r'\1', code))) - KEYWORDS
    return names, brought, frozenset(directives), used


def main():
    root, spec, out = sys.argv[1], sys.argv[2], sys.argv[3]
    crates = os.path.join(root, 'crates')
    roots = [os.path.join(root, 'tests')]
    if os.path.isdir(crates):
        for crate in sorted(os.listdir(crates)):
            roots += [os.path.join(crates, crate, 'src'), os.path.join(crates, crate, 'tests')]
    texts, leaks = {}, {}

    def text(path):
        if path not in texts:
            try:
                with open(path, encoding='utf-8', errors='replace') as f:
                    texts[path] = f.read()
            except OSError:
                texts[path] = None
        return texts[path]

    def resolve(name, beside):
        for base in [beside] + roots:
            path = os.path.normpath(os.path.join(base, name))
            if os.path.isfile(path):
                return path
        return None

    def leaking(path):
        if path in leaks:
            return leaks[path]
        leaks[path] = False  # a cycle of includes ends here
        src = text(path) or ''
        found = bool(LEAKING.search(src))
        if not found:
            for name in QUOTED.findall(src):
                header = resolve(name, os.path.dirname(path))
                if header and leaking(header):
                    found = True
                    break
        leaks[path] = found
        return found

    targets = collections.OrderedDict()
    folder_of = {}
    in_folder = collections.Counter()
    with open(spec, encoding='utf-8') as f:
        for line in f:
            target, folder, size, source = line.rstrip('\n').split('\t')
            targets.setdefault(target, (int(size), []))[1].append(source)
            folder_of[(target, source)] = folder
            in_folder[(folder, source)] += 1

    lines = []
    for target, (size, sources) in targets.items():
        batches = []  # [names, brought, directives, count, identifiers used]
        for source in sorted(set(sources)):
            src = text(source)
            alone = (src is None or size < 2 or '/tests/support/' in source
                     or in_folder[(folder_of[(target, source)], source)] > 1
                     or OWN.search(src) or leaking(source))
            if alone:
                lines.append(f'{source}\t{target}\t\n')
                continue
            names, brought, directives, used = file_names(src)
            chosen = None
            for k, (b_names, b_brought, b_directives, count, b_used) in enumerate(batches):
                if count >= size or names & b_names:
                    continue
                # A file's own helper could take over a call that another file makes to a
                # function of the same name elsewhere (a better-matching overload).
                if (names & b_used) or (used & b_names):
                    continue
                if any(x in b_names or (x in b_brought and b_brought[x] != w) for x, w in brought.items()):
                    continue
                if any(x in b_brought for x in names):
                    continue
                # Two namespaces opened may hold the same name (audio_files::chunk, midi_bytes::chunk).
                if directives and b_directives and directives != b_directives:
                    continue
                chosen = k
                break
            if chosen is None:
                batches.append([set(), {}, frozenset(), 0, set()])
                chosen = len(batches) - 1
            b = batches[chosen]
            b[0] |= names
            for x, w in brought.items():
                b[1].setdefault(x, set()).update(w)
            b[2] = b[2] or directives
            b[3] += 1
            b[4] |= used
            lines.append(f'{source}\t{target}\t{target}_{chosen}\n')
    content = ''.join(lines)
    try:
        with open(out, encoding='utf-8') as f:
            if f.read() == content:
                return
    except OSError:
        pass
    with open(out, 'w', encoding='utf-8') as f:
        f.write(content)


if __name__ == '__main__':
    main()
