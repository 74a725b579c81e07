#!/usr/bin/python3
"""Builds the toolkit's language packs and the display-name pack from their
readable sources under resources/lang (see resources/lang/README.md):

  resources/lang/packs/uxal_<code>.laux, resources/lang/packs/lnames.laux
      the containers, as files;
  resources/lang/uxal_packs.inc, resources/lang/langnames_pack.inc
      the same bytes as arrays compiled into the program;
  resources/lang/packs/zudo_<code>.laux, resources/lang/zudo_packs.inc
      the application's packs, from resources/lang/zudo.

A container is "UXALLAFI", the tag padded to 8 bytes, the three-letter code,
a u8 name length and the name, then the language block: u32 S and a zlib
stream (level 5) of S bytes: "UXALLANG" and, per table in packed-key order,
u32 L, the name NUL-padded to L = 4 * ceil(len / 4), u32 T and the table
(u16 N, N u16 lengths or 0xFFFF for an absent entry, the texts).

With --check nothing is written: the committed packs must hold exactly the
headers and unpacked blocks the sources give (the compressed bytes may come
from another zlib), and the arrays exactly the committed packs' bytes.

  langpacks.py [--check]
"""
import os
import re
import struct
import sys
import zlib

ROOT = 'resources/lang'
# The toolkit's packs in the order of its pack table, by language id.
TOOLKIT = [(0, 'eng'), (6, 'ukr'), (2, 'deu'), (5, 'fra'), (3, 'jpn'), (4, 'kor'),
           (8, 'chi'), (9, 'twn'), (10, 'trk'), (11, 'por'), (7, 'esp'), (12, 'pol')]
TABLES = {'uxal::cld': 22, 'uxal::edit': 5, 'uxal::filechoose': 25, 'uxal::folderchoose': 9,
          'uxal::messages': 7, 'uxal::progress': 7, 'uxal::propsheet': 3}
# The application's packs in the order of its pack table, and its tables.
APP = [(0, 'eng'), (2, 'deu'), (6, 'ukr'), (4, 'kor'), (3, 'jpn'), (8, 'chi'), (9, 'twn'), (10, 'trk'),
       (11, 'por'), (5, 'fra'), (7, 'esp'), (12, 'pol')]
APP_TABLES = {'zudo::fin': 15, 'zudo::fsel': 14, 'zudo::iini': 13, 'zudo::instp': 7, 'zudo::instw': 27,
              'zudo::langs': 5, 'zudo::rem': 7, 'zudo::resp': 2, 'zudo::softm': 20, 'zudo::unin': 12,
              'zudo::updi': 17, 'zudo::updr': 3}
FORMAT = re.compile(r'%[-+ #0]*\d*(?:\.\d+)?[a-zA-Z%]')


class SourceError(Exception):
    pass


def unescape(text, where):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == '\\':
            if i + 1 >= len(text) or text[i + 1] not in 'nt\\':
                raise SourceError(f'{where}: bad escape')
            out.append({'n': '\n', 't': '\t', '\\': '\\'}[text[i + 1]])
            i += 2
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def read_source(folder):
    """The pack a source folder describes: {code, name, tag, tables}."""
    pack = {'code': None, 'name': '', 'tag': None, 'tables': {}}
    table = None
    files = sorted(f for f in os.listdir(folder) if f.endswith('.txt'))
    if not files:
        raise SourceError(f'{folder}: no .txt source')
    for fname in files:
        path = os.path.join(folder, fname)
        for no, line in enumerate(open(path, encoding='utf-8').read().split('\n'), 1):
            where = f'{path}:{no}'
            if not line.strip() or line.startswith('#'):
                continue
            head, _, rest = line.partition(' ')
            if head == 'code':
                if not re.fullmatch(r'[\x21-\x7e]{3}', rest):
                    raise SourceError(f'{where}: a code is three ASCII characters')
                pack['code'] = rest
            elif head == 'name':
                if len(rest.encode('utf-8')) > 255:
                    raise SourceError(f'{where}: name longer than 255 bytes')
                pack['name'] = rest
            elif head == 'tag':
                if not rest or len(rest) > 8 or not rest.isascii():
                    raise SourceError(f'{where}: a tag is 1 to 8 ASCII characters')
                pack['tag'] = rest
            elif head == 'table':
                if not rest or not rest.isascii() or '\0' in rest:
                    raise SourceError(f'{where}: bad table name')
                table = pack['tables'].setdefault(rest, {})
            elif head.isdigit():
                if table is None:
                    raise SourceError(f'{where}: entry before any table')
                index = int(head)
                if index > 0xFFFE:
                    raise SourceError(f'{where}: index out of range')
                if index in table:
                    raise SourceError(f'{where}: entry {index} given twice')
                text = unescape(rest, where).encode('utf-8')
                if len(text) >= 0xFFFF or b'\0' in text:
                    raise SourceError(f'{where}: text too long or holding NUL')
                table[index] = text
            else:
                raise SourceError(f'{where}: unknown line')
    if pack['code'] is None or pack['tag'] is None:
        raise SourceError(f'{folder}: code and tag are required')
    for name, entries in pack['tables'].items():
        if not entries:
            raise SourceError(f'{folder}: table {name} is empty')
    if not pack['tables']:
        raise SourceError(f'{folder}: no table')
    return pack


def padded_name(name):
    b = name.encode('ascii')
    return b + b'\0' * (-len(b) % 4)


def table_bytes(entries):
    n = max(entries) + 1
    head = [struct.pack('<H', n)]
    body = []
    for i in range(n):
        t = entries.get(i)
        head.append(struct.pack('<H', 0xFFFF if t is None else len(t)))
        if t is not None:
            body.append(t)
    return b''.join(head + body)


def block_image(pack):
    parts = [b'UXALLANG']
    for name in sorted(pack['tables'], key=padded_name):
        nb = padded_name(name)
        tb = table_bytes(pack['tables'][name])
        parts += [struct.pack('<I', len(nb)), nb, struct.pack('<I', len(tb)), tb]
    return b''.join(parts)


def header(pack):
    name = pack['name'].encode('utf-8')
    return (b'UXALLAFI' + pack['tag'].encode('ascii').ljust(8) + pack['code'].encode('ascii') +
            bytes([len(name)]) + name)


def container(pack):
    image = block_image(pack)
    return header(pack) + struct.pack('<I', len(image)) + zlib.compress(image, 5)


def split_container(data):
    """(header, unpacked block) of a container file."""
    n = data[19]
    head = data[:20 + n]
    size = struct.unpack('<I', data[20 + n:24 + n])[0]
    image = zlib.decompress(data[24 + n:])
    if len(image) != size:
        raise SourceError('block size does not match its data')
    return head, image


def check_formats(packs):
    """Every translation keeps the English printf conversions in order."""
    english = packs['eng']['tables']
    for code, pack in packs.items():
        for name, entries in pack['tables'].items():
            for i, text in entries.items():
                want = FORMAT.findall(english[name][i].decode('utf-8'))
                got = FORMAT.findall(text.decode('utf-8'))
                if want != got:
                    raise SourceError(f'{code} {name} {i}: conversions {got}, English has {want}')


def array(name, data):
    out = [f'static const u8 {name}[{len(data)}] = {{']
    for i in range(0, len(data), 16):
        out.append('    ' + ' '.join(f'0x{b:02X},' for b in data[i:i + 16]))
    out.append('};')
    return out


def render_toolkit(blobs):
    out = ['// Generated by tools/gen/langpacks.py from resources/lang/uxal; do not edit.',
           "// The toolkit's language packs, one container each.", '']
    for _, code in TOOLKIT:
        out += array(f'kUxalPack{code.upper()}', blobs[code]) + ['']
    out.append("// The pack table in the toolkit provider's order.")
    out.append('static const sLangPackEntry kUxalPackRows[] = {')
    for lang, code in TOOLKIT:
        out.append(f'    {{{lang}, kUxalPack{code.upper()}, sizeof kUxalPack{code.upper()}}},')
    out.append('};')
    return '\n'.join(out) + '\n'


def render_app(blobs):
    out = ['// Generated by tools/gen/langpacks.py from resources/lang/zudo; do not edit.',
           "// The application's language packs, one container each.", '']
    for _, code in APP:
        out += array(f'kZudoPack{code.upper()}', blobs[code]) + ['']
    out.append("// The pack table in the application provider's order.")
    out.append('static const sLangPackEntry kZudoPackRows[] = {')
    for lang, code in APP:
        out.append(f'    {{{lang}, kZudoPack{code.upper()}, sizeof kZudoPack{code.upper()}}},')
    out.append('};')
    return '\n'.join(out) + '\n'


def check_tables(packs, tables):
    for code, pack in packs.items():
        if set(pack['tables']) != set(tables):
            raise SourceError(f'{code}: tables {sorted(pack["tables"])}')
        for name, n in tables.items():
            if sorted(pack['tables'][name]) != list(range(n)):
                raise SourceError(f'{code} {name}: entries must be 0 .. {n - 1}')


def render_names(blob):
    out = ['// Generated by tools/gen/langpacks.py from resources/lang/lnames; do not edit.',
           '// The display-name pack: the table "lnames", entry i naming language id i.', '']
    out += array('kLangNamesPack', blob)
    return '\n'.join(out) + '\n'


def main():
    check = '--check' in sys.argv[1:]
    try:
        packs = {code: read_source(os.path.join(ROOT, 'uxal', code)) for _, code in TOOLKIT}
        app = {code: read_source(os.path.join(ROOT, 'zudo', code)) for _, code in APP}
        names = read_source(os.path.join(ROOT, 'lnames'))
        check_tables(packs, TABLES)
        check_tables(app, APP_TABLES)
        if sorted(names['tables'].get('lnames', {})) != list(range(13)):
            raise SourceError('lnames: entries must be 0 .. 12')
        check_formats(app)
        check_formats(packs)
    except SourceError as e:
        sys.exit(str(e))

    files = {f'packs/uxal_{code}.laux': packs[code] for _, code in TOOLKIT}
    files['packs/lnames.laux'] = names
    files.update({f'packs/zudo_{code}.laux': app[code] for _, code in APP})
    if check:
        committed = {}
        for rel, pack in files.items():
            path = os.path.join(ROOT, rel)
            try:
                data = open(path, 'rb').read()
                head, image = split_container(data)
            except (OSError, zlib.error, SourceError, IndexError, struct.error) as e:
                sys.exit(f'{path}: {e}')
            if head != header(pack) or image != block_image(pack):
                sys.exit(f'{path} differs from what its sources make')
            committed[rel] = data
        blobs = {code: committed[f'packs/uxal_{code}.laux'] for _, code in TOOLKIT}
        app_blobs = {code: committed[f'packs/zudo_{code}.laux'] for _, code in APP}
        for rel, text in (('uxal_packs.inc', render_toolkit(blobs)),
                          ('langnames_pack.inc', render_names(committed['packs/lnames.laux'])),
                          ('zudo_packs.inc', render_app(app_blobs))):
            path = os.path.join(ROOT, rel)
            if not os.path.exists(path) or open(path, encoding='utf-8').read() != text:
                sys.exit(f'{path} differs from the committed packs')
        return

    os.makedirs(os.path.join(ROOT, 'packs'), exist_ok=True)
    built = {rel: container(pack) for rel, pack in files.items()}
    for rel, data in built.items():
        open(os.path.join(ROOT, rel), 'wb').write(data)
    blobs = {code: built[f'packs/uxal_{code}.laux'] for _, code in TOOLKIT}
    open(os.path.join(ROOT, 'uxal_packs.inc'), 'w', encoding='utf-8').write(render_toolkit(blobs))
    open(os.path.join(ROOT, 'langnames_pack.inc'), 'w', encoding='utf-8').write(
        render_names(built['packs/lnames.laux']))
    app_blobs = {code: built[f'packs/zudo_{code}.laux'] for _, code in APP}
    open(os.path.join(ROOT, 'zudo_packs.inc'), 'w', encoding='utf-8').write(render_app(app_blobs))
    for rel, data in sorted(built.items()):
        print(f'{rel}: {len(data)} bytes', file=sys.stderr)


if __name__ == '__main__':
    main()
