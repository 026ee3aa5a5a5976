#!/usr/bin/env python3
"""Builds the data of render/artwork.cpp from the two drawings in this folder.

    python3 tools/art/mkart.py            rewrite the generated block of render/artwork.cpp
    python3 tools/art/mkart.py --check    only check that the block is up to date

intro.art and closing.art each hold a picture as two layers of the same size: a
glyph layer (the block characters drawn as themselves, in UTF-8) and a colour
layer (one letter per cell, see the tables below). A blank on a black
background is empty: the intro skips it with a cursor move, the closing logo
writes a blank. The artist's tag is plain text in the glyph layer.

The intro is ANSI text for the interpreter, drawn as 40 chunks of 55 to 80
bytes each: the art rows one after another, split on sequence boundaries, each
chunk saving the cursor at its end and restoring it at the start of the next
(the line end that AnsiWriteLine adds in between moves the cursor). The
closing logo is colour-coded text, one line per art row, six of them held as
two strings. Everything that makes the two pictures fit their slots in the
program is checked here before anything is written.
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.normpath(os.path.join(HERE, '..', '..'))
TARGET = os.path.join(TOP, 'render', 'artwork.cpp')
BEGIN = '// ---- begin of the generated pictures (tools/art/mkart.py; edit the drawings, not this) ----'
END = '// ---- end of the generated pictures ----'

ESC = '\x1b'
TAG = 'qtz'

# Drawing characters and their code page 437 bytes.
GLYPHS = {'░': 176, '▒': 177, '▓': 178, '█': 219, '▄': 220, '▌': 221, '▐': 222, '▀': 223, '■': 254, ' ': 32}

# Intro colours: letter -> (foreground, background, SGR parameters). These are
# the only parameter lists the intro uses; the interpreter resets bold at the
# start of every chunk, and each list starts from a reset, so a chunk's colour
# never depends on what an earlier chunk left behind.
INTRO_COLOURS = {
    'g': (7, 0, '0'),
    'W': (15, 0, '0;1'),
    'c': (3, 0, '0;36'),
    'C': (11, 0, '0;1;36'),
    'k': (8, 0, '0;1;30'),
    'x': (8, 3, '0;1;30;46'),
    'w': (15, 7, '0;1;47'),
    'G': (7, 7, '0;47'),
}
INTRO_GLYPHS = (176, 177, 178, 219, 220, 221, 222, 223, 254)

# Closing colours: letter -> (foreground, background), set with colour codes.
CLOSING_COLOURS = {
    'c': (3, 0), 'g': (7, 0), 'k': (8, 0), 'b': (9, 0), 'W': (15, 0),
    'x': (8, 3), 'y': (15, 3), 'z': (7, 3), 'v': (9, 3),
    'q': (8, 7), 'w': (15, 7), 'p': (3, 7), 'G': (7, 7), 'u': (9, 7),
}
CLOSING_FG = (3, 7, 8, 9, 15)
CLOSING_BG = (0, 3, 7)
CLOSING_GLYPHS = (176, 177, 178, 219, 220, 222, 223, 254)
CLOSING_SPLIT_LINES = (3, 4, 5, 6, 8, 10)


class ArtError(Exception):
    pass


def read_drawing(name, rows, columns):
    """Returns rows x columns cells (character, colour letter) of a .art file."""
    path = os.path.join(HERE, name)
    layers, current = {}, None
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip('\n')
            if line.startswith('#'):
                continue
            if line.startswith('='):
                current = line[1:].strip()
                layers[current] = []
                continue
            if current is None:
                if line.strip():
                    raise ArtError(f'{name}:{number}: text before the first layer')
                continue
            # Layers are drawn between bars so that trailing blanks survive editors.
            if not (line.startswith('|') and line.endswith('|')):
                if line.strip():
                    raise ArtError(f'{name}:{number}: a layer line must stand between two bars')
                continue
            body = line[1:-1]
            if len(body) != columns:
                raise ArtError(f'{name}:{number}: {len(body)} columns, want {columns}')
            layers[current].append(body)
    for layer in ('glyphs', 'colours'):
        if len(layers.get(layer, [])) != rows:
            raise ArtError(f'{name}: layer {layer} has {len(layers.get(layer, []))} rows, want {rows}')
    return [[(layers['glyphs'][r][c], layers['colours'][r][c]) for c in range(columns)] for r in range(rows)]


# ---- looks: what a cell shows, independent of how it is encoded ----

def look(byte, fg, bg):
    """The appearance of a cell: equal looks are interchangeable."""
    if byte == 32:
        return ('solid', bg)
    if byte == 219:
        return ('solid', fg)
    if byte in (220, 223):
        top, bottom = (fg, bg) if byte == 223 else (bg, fg)
        return ('solid', top) if top == bottom else ('tb', top, bottom)
    if byte in (221, 222):
        left, right = (fg, bg) if byte == 221 else (bg, fg)
        return ('solid', left) if left == right else ('lr', left, right)
    if fg == bg:
        return ('solid', fg)
    return ('glyph', byte, fg, bg)


EMPTY = ('solid', 0)


def realizations(glyph_bytes, colours):
    """Maps every look to the (byte, colour) pairs that show it."""
    table = {}
    for byte in (32,) + glyph_bytes:
        for key in colours:
            table.setdefault(look(byte, *colours[key][:2]), []).append((byte, key))
    return table


def cell_look(ch, colour, colours, name, where):
    if ch in GLYPHS:
        if colour not in colours:
            if ch == ' ' and colour in '. ':
                return EMPTY, None
            raise ArtError(f'{name} {where}: glyph {ch!r} without a colour (got {colour!r})')
        fg, bg = colours[colour][:2]
        return look(GLYPHS[ch], fg, bg), None
    if not (ch.isascii() and ch.isprintable()):
        raise ArtError(f'{name} {where}: character {ch!r} is neither a block glyph nor text')
    if colour not in colours:
        raise ArtError(f'{name} {where}: text {ch!r} without a colour')
    return ('text', ord(ch)) + tuple(colours[colour][:2]), (ord(ch), colour)


def check_tag(cells, name):
    """The only text in a drawing is the tag, once, on one row."""
    found = []
    for r, row in enumerate(cells):
        text = ''.join(ch if ch not in GLYPHS else '\0' for ch, _ in row)
        for m in re.finditer(r'[^\0]+', text):
            found.append((r, m.start(), m.group()))
    if [f[2] for f in found] != [TAG]:
        raise ArtError(f'{name}: the text in the drawing must be the tag {TAG!r} once, found {found}')
    return found[0]


# ---- the intro: ANSI text in 40 chunks ----

def sgr(key):
    return f'{ESC}[{INTRO_COLOURS[key][2]}m'


# ESC[40m keeps the foreground and blackens the background: from a colour on a
# grey or cyan background it reaches the same foreground on black for fewer
# bytes than a list of its own (dark grey on cyan to dark grey on black).
BLACK_BACKGROUND = f'{ESC}[40m'


def on_black(key):
    """The colour ESC[40m leaves after key, or None where it changes nothing."""
    fg, bg, _ = INTRO_COLOURS[key]
    if bg == 0:
        return None
    return next(k for k, v in INTRO_COLOURS.items() if v[:2] == (fg, 0))


def move_right(n):
    """Moves of 5 to 43 columns covering n (n >= 5)."""
    parts = []
    while n > 43:
        step = 43 if n - 43 >= 5 else n - 5
        parts.append(step)
        n -= step
    parts.append(n)
    return [f'{ESC}[{p}C' for p in parts]


def encode_intro(cells, first_row):
    """The cheapest token stream that draws the cells, row by row.

    Tokens: ('esc', text) for positions and moves, ('sgr', key), ('bg0', key) for
    ESC[40m leading to colour key, ('ch', byte, key) for a glyph or blank drawn
    while colour key is current."""
    table = realizations(INTRO_GLYPHS, INTRO_COLOURS)
    keys = list(INTRO_COLOURS)
    # best[state] = (bytes, tokens); state None: colour not yet set.
    best = {None: (0, [])}

    def switch_to(state, key):
        """The cheapest tokens from colour state to colour key, and their bytes."""
        if state == key:
            return [], 0
        if state is not None and on_black(state) == key:
            return [('bg0', key)], len(BLACK_BACKGROUND)
        return [('sgr', key)], len(sgr(key))

    def relax(new, state, cost, tokens):
        if state not in new or cost < new[state][0]:
            new[state] = (cost, tokens)

    for r, row in enumerate(cells):
        looks = []
        for c, (ch, colour) in enumerate(row):
            lk, text = cell_look(ch, colour, INTRO_COLOURS, 'intro.art', f'row {r + 1} column {c + 1}')
            looks.append((lk, text))
        position = f'{ESC}[{first_row + r};1H'
        best = {s: (cost + len(position), toks + [('esc', position)]) for s, (cost, toks) in best.items()}
        last = max((c for c, (lk, _) in enumerate(looks) if lk != EMPTY), default=-1)
        c = 0
        while c <= last:
            lk, text = looks[c]
            if lk == EMPTY:
                run = c
                while looks[run][0] == EMPTY:
                    run += 1
                n = run - c
                new = {}
                for s, (cost, toks) in best.items():
                    if n >= 5:
                        moves = move_right(n)
                        relax(new, s, cost + sum(map(len, moves)), toks + [('esc', m) for m in moves])
                    for k in keys:
                        if INTRO_COLOURS[k][1] != 0:
                            continue
                        switch, extra = switch_to(s, k)
                        relax(new, k, cost + extra + n, toks + switch + [('ch', 32, k)] * n)
                best = new
                c = run
                continue
            options = [text] if text else table.get(lk)
            if not options:
                raise ArtError(f'intro.art row {r + 1} column {c + 1}: look {lk} has no encoding')
            new = {}
            for s, (cost, toks) in best.items():
                for byte, k in options:
                    switch, extra = switch_to(s, k)
                    relax(new, k, cost + extra + 1, toks + switch + [('ch', byte, k)])
            best = new
            c += 1
    return min(best.values(), key=lambda v: v[0])[1]


def token_text(t):
    if t[0] == 'esc':
        return t[1]
    if t[0] == 'sgr':
        return sgr(t[1])
    if t[0] == 'bg0':
        return BLACK_BACKGROUND
    return chr(t[1])


def chunk_intro(tokens):
    """Splits the art into chunks 1 to 39 and adds chunk 40: cheapest split."""
    head = f'{ESC}[40m{ESC}[2J{ESC}[2;1H'
    caption = f'{ESC}[21;1H{ESC}[22;1H{ESC}[25C{ESC}[0;1;30mdurgmoor application'
    credit = (f'{ESC}[23;1H{ESC}[26C{ESC}[0;1;30mfont [{TAG} [durgmoor]'
              f'{ESC}[24;1H{ESC}[25;1H{ESC}[0m{ESC}[255D')
    n = len(tokens)
    size = [len(token_text(t)) for t in tokens]
    prefix = [0]
    for s in size:
        prefix.append(prefix[-1] + s)
    # A chunk states the colour of its first glyph itself unless a colour
    # sequence comes first.
    first_ch = [n] * (n + 1)
    for i in range(n - 1, -1, -1):
        first_ch[i] = i if tokens[i][0] == 'ch' else first_ch[i + 1]
    first_sgr = [n] * (n + 1)
    for i in range(n - 1, -1, -1):
        first_sgr[i] = i if tokens[i][0] == 'sgr' else first_sgr[i + 1]

    def extra(i, j):
        f = first_ch[i]
        if f < j and first_sgr[i] > f:
            return tokens[f][2]
        return None

    def length(k, i, j):
        body = prefix[j] - prefix[i]
        e = extra(i, j)
        if e is not None:
            body += len(sgr(e))
        if k == 1:
            return len(head) + body + 3
        if k == 39:
            return 3 + body + len(caption)
        return 3 + body + 3

    chunks_for_art = 39
    INF = float('inf')
    # cost[k][j]: fewest bytes for tokens[:j] in k chunks; chunk boundaries only
    # before a token (never inside one).
    cost = [[INF] * (n + 1) for _ in range(chunks_for_art + 1)]
    back = [[-1] * (n + 1) for _ in range(chunks_for_art + 1)]
    cost[0][0] = 0
    for k in range(1, chunks_for_art + 1):
        for j in range(1, n + 1):
            i = j - 1
            while i >= 0 and prefix[j] - prefix[i] <= 80:
                if cost[k - 1][i] < INF:
                    L = length(k, i, j)
                    if 55 <= L <= 80 and cost[k - 1][i] + L < cost[k][j]:
                        cost[k][j] = cost[k - 1][i] + L
                        back[k][j] = i
                i -= 1
    if cost[chunks_for_art][n] == INF:
        raise ArtError(f'the intro art ({prefix[n]} bytes of sequences and glyphs) does not split '
                       'into 39 chunks of 55 to 80 bytes: make it richer or simpler')
    bounds, j = [], n
    for k in range(chunks_for_art, 0, -1):
        i = back[k][j]
        bounds.append((i, j))
        j = i
    bounds.reverse()
    chunks = []
    for k, (i, j) in enumerate(bounds, 1):
        parts = [] if k == 1 else [f'{ESC}[u']
        if k == 1:
            parts.append(head)
        e = extra(i, j)
        if e is not None:
            parts.append(sgr(e))
        parts.extend(token_text(t) for t in tokens[i:j])
        parts.append(caption if k == 39 else f'{ESC}[s')
        chunks.append(parts)
    chunks.append([credit])
    return chunks


def check_intro(chunks):
    """Every rule the intro's form must keep, on the finished chunks."""
    texts = [''.join(p) for p in chunks]
    assert len(texts) == 40
    allowed_sgr = {v[2] for v in INTRO_COLOURS.values()} | {'40'}
    rows_seen = []
    for k, t in enumerate(texts, 1):
        if not 55 <= len(t) <= 80:
            raise ArtError(f'chunk {k} holds {len(t)} bytes')
        if k <= 38 and not t.endswith(f'{ESC}[s'):
            raise ArtError(f'chunk {k} does not end with a save')
        if 2 <= k <= 39 and not t.startswith(f'{ESC}[u'):
            raise ArtError(f'chunk {k} does not start with a restore')
        for m in re.finditer(f'{ESC}\\[([0-9;]*)([A-Za-z])', t):
            params, final = m.groups()
            if final == 'm' and params not in allowed_sgr:
                raise ArtError(f'chunk {k}: colour list {params}')
            if final == 'C' and not 5 <= int(params) <= 43 and k != 40:
                raise ArtError(f'chunk {k}: move {params}')
            if final == 'H':
                r, c = params.split(';')
                if c != '1':
                    raise ArtError(f'chunk {k}: position {params}')
                rows_seen.append(int(r))
        if t.count(ESC) != len(re.findall(f'{ESC}\\[[0-9;]*[A-Za-z]', t)):
            raise ArtError(f'chunk {k}: a sequence is cut short')
    if rows_seen != list(range(2, 26)):
        raise ArtError(f'rows are begun in this order: {rows_seen}')


# ---- the closing logo: colour-coded lines ----


def encode_closing(cells):
    """One colour-coded string per art line, cheapest in codes; every line
    starts and ends on a black background, so the blanks that begin the next
    line (and the credit line) stay black."""
    table = {}
    for byte in (32,) + CLOSING_GLYPHS:
        for fg in CLOSING_FG:
            for bg in CLOSING_BG:
                table.setdefault(look(byte, fg, bg), []).append((byte, fg, bg))
    fg_code = {3: '`03', 7: '`07', 8: '`08', 9: '`09', 15: '`15'}
    bg_code = {0: '`B0', 3: '`B3', 7: '`B7'}
    lines = []
    state = (None, 0)
    for r, row in enumerate(cells):
        best = {state: (0, '')}
        for c, (ch, colour) in enumerate(row):
            lk, text = cell_look(ch, colour, CLOSING_COLOURS, 'closing.art', f'row {r + 1} column {c + 1}')
            if lk == EMPTY:
                options = [(32, fg, 0) for fg in CLOSING_FG]
            elif text:
                options = [(text[0],) + CLOSING_COLOURS[text[1]]]
            else:
                options = table.get(lk)
                if not options:
                    raise ArtError(f'closing.art row {r + 1} column {c + 1}: look {lk} has no encoding')
            new = {}
            for (sfg, sbg), (cost, out) in best.items():
                for byte, fg, bg in options:
                    codes = ''
                    nfg, nbg = sfg, sbg
                    if byte not in (32,) and fg != sfg:  # a blank shows no foreground
                        codes += fg_code[fg]
                        nfg = fg
                    if byte not in (219,) and bg != sbg:  # a full block shows no background
                        codes += bg_code[bg]
                        nbg = bg
                    key = (nfg, nbg)
                    total = cost + len(codes) + 1
                    if key not in new or total < new[key][0]:
                        new[key] = (total, out + codes + chr(byte))
            best = new
        finished = {}
        for (sfg, sbg), (cost, out) in best.items():
            if sbg != 0:
                cost, out, sbg = cost + 3, out + '`B0', 0
            if (sfg, sbg) not in finished or cost < finished[(sfg, sbg)][0]:
                finished[(sfg, sbg)] = (cost, out)
        state, (cost, out) = min(finished.items(), key=lambda kv: kv[1][0])
        # Trailing empty cells go: a coloured blank at the end is followed by `B0.
        lines.append(out.rstrip(' '))
    return lines


def strip_codes(text):
    return re.sub(r'`[01B].', '', text)


def split_closing(lines):
    """The 18 strings: lines 3, 4, 5, 6, 8 and 10 cut in two at a code boundary
    near their middle."""
    strings = []
    for number, line in enumerate(lines, 1):
        if number not in CLOSING_SPLIT_LINES:
            strings.append((line, True))
            continue
        visible = len(strip_codes(line))
        best, count, i = None, 0, 0
        while i < len(line):
            if line[i] == '`':
                i += 3
                continue
            count += 1
            i += 1
            if best is None or abs(count - visible // 2) < abs(best[1] - visible // 2):
                best = (i, count)
        strings.append((line[:best[0]], False))
        strings.append((line[best[0]:], True))
    return strings


def check_closing(lines, strings):
    if len(lines) != 12 or len(strings) != 18:
        raise ArtError('the closing logo must have 12 lines in 18 strings')
    for number, line in enumerate(lines, 1):
        lead = len(line) - len(line.lstrip(' '))
        plain = strip_codes(line)
        if not 12 <= lead <= 44:
            raise ArtError(f'closing line {number} begins with {lead} blanks')
        if not 35 <= len(plain) <= 69:
            raise ArtError(f'closing line {number} holds {len(plain)} characters')
        for code in re.findall(r'`..', line):
            if code not in ('`B0', '`B3', '`B7', '`03', '`07', '`08', '`09', '`15'):
                raise ArtError(f'closing line {number}: colour code {code}')
        other = set(plain) - {' '} - set(TAG) - {chr(b) for b in CLOSING_GLYPHS}
        if other:
            raise ArtError(f'closing line {number}: characters {other}')


def pad_closing(lines):
    """Blanks at the end where a line would be shorter than 35 characters."""
    out = []
    for line in lines:
        short = 35 - len(strip_codes(line))
        out.append(line + ' ' * short if short > 0 else line)
    return out


# ---- C++ ----

def cpp_literal(text):
    """A C++ string literal; a hex escape never runs into a following hex digit."""
    out, hex_before = ['"'], False
    for ch in text:
        o = ord(ch)
        if hex_before and ch in '0123456789abcdefABCDEF':
            out.append('" "')
        hex_before = False
        if ch == '"' or ch == '\\':
            out.append('\\' + ch)
        elif ch == '?':
            out.append('\\?')
        elif 32 <= o < 127:
            out.append(ch)
        else:
            out.append(f'\\x{o:02x}')
            hex_before = True
    out.append('"')
    return ''.join(out)


def generate():
    intro_cells = read_drawing('intro.art', 18, 77)
    check_tag(intro_cells, 'intro.art')
    tokens = encode_intro(intro_cells, 3)
    chunks = chunk_intro(tokens)
    check_intro(chunks)

    closing_cells = read_drawing('closing.art', 12, 69)
    check_tag(closing_cells, 'closing.art')
    lines = pad_closing(encode_closing(closing_cells))
    strings = split_closing(lines)
    check_closing(lines, strings)

    out = [BEGIN]
    out.append('// The intro: 40 chunks for AnsiWriteLine. Art rows 3 to 20, the caption on')
    out.append('// row 22 and the credit on row 23; the line end after the last chunk scrolls')
    out.append('// the whole picture up by one row.')
    out.append('const std::string_view IntroLogo[IntroLogoChunkCount] = {')
    row = 2
    for k, parts in enumerate(chunks, 1):
        rows = [int(m) for p in parts for m in re.findall(f'{ESC}\\[(\\d+);1H', p)]
        if rows:
            row = rows[-1]
        joined = ''.join(parts)
        pieces = split_for_source(joined)
        out.append(f'    // {k}: {len(joined)} bytes, ending on row {row}')
        for p in pieces[:-1]:
            out.append('    ' + p)
        out.append('    ' + pieces[-1] + ',')
    out.append('};')
    out.append('')
    out.append('// The closing logo, rows 5 to 16; a line held as two strings is cut where')
    out.append('// its first half ends.')
    out.append('const ClosingArtString ClosingLogo[ClosingLogoStringCount] = {')
    for text, ends in strings:
        out.append(f'    {{{cpp_literal(text)}, {"true" if ends else "false"}}},')
    out.append('};')
    out.append(END)
    return '\n'.join(out) + '\n', chunks, lines


def split_for_source(text, width=92):
    """One chunk as adjacent literals, cut before escape sequences."""
    pieces = re.split(f'(?={ESC})', text)
    lines, cur = [], ''
    for p in pieces:
        if not p:
            continue
        if cur and len(cpp_literal(cur + p)) > width:
            lines.append(cpp_literal(cur))
            cur = p
        else:
            cur += p
    lines.append(cpp_literal(cur))
    return lines


def main(argv):
    try:
        block, chunks, lines = generate()
    except ArtError as e:
        print(f'mkart: {e}', file=sys.stderr)
        return 1
    with open(TARGET, encoding='utf-8') as f:
        source = f.read()
    a, b = source.find(BEGIN), source.find(END)
    if a < 0 or b < 0:
        print(f'mkart: {TARGET} has no generated block', file=sys.stderr)
        return 1
    updated = source[:a] + block + source[b + len(END) + 1:]
    if '--check' in argv:
        if updated != source:
            print('mkart: render/artwork.cpp is out of date; run tools/art/mkart.py', file=sys.stderr)
            return 1
        return 0
    if updated != source:
        with open(TARGET, 'w', encoding='utf-8') as f:
            f.write(updated)
    total = sum(len(''.join(p)) for p in chunks)
    print(f'intro: {total} bytes in 40 chunks ({min(len("".join(p)) for p in chunks)} to '
          f'{max(len("".join(p)) for p in chunks)} each); closing: {len(lines)} lines')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
