// The example applications of the other end-to-end tests, read from their
// one statement in tests/support/example.h: each `inline const std::string
// Name = "..." "...";` as the bytes it holds (its text in code page 437,
// one byte a character here, as node's 'latin1').
import fs from 'node:fs';
import path from 'node:path';

const header = path.join(import.meta.dirname, '..', 'support', 'example.h');

// The value of the C++ string literals between `=` and `;`, escapes and all.
function literalValue(source, at) {
  let value = '';
  let i = at;
  for (;;) {
    while (/\s/.test(source[i])) ++i;
    if (source[i] === ';') return value;
    if (source[i] !== '"') throw new Error(`example.h: a string expected at offset ${i}`);
    for (++i; source[i] !== '"'; ++i) {
      if (source[i] !== '\\') {
        value += source[i];
        continue;
      }
      const e = source[++i];
      if (e === 'x') {
        const hex = /^[0-9a-fA-F]+/.exec(source.slice(i + 1))[0];
        value += String.fromCharCode(parseInt(hex, 16));
        i += hex.length;
      } else {
        const simple = { r: '\r', n: '\n', t: '\t', '0': '\0', '"': '"', '\\': '\\', "'": "'" }[e];
        if (simple === undefined) throw new Error(`example.h: the escape \\${e} is not read here`);
        value += simple;
      }
    }
    ++i;
  }
}

export function exampleStrings() {
  const source = fs.readFileSync(header, 'latin1');
  const out = {};
  const declaration = /inline const std::string (\w+) =/g;
  for (let m; (m = declaration.exec(source)) !== null;) out[m[1]] = literalValue(source, declaration.lastIndex);
  for (const name of ['MainFormKeys', 'Header', 'CourierKeys', 'CourierSection']) {
    if (!(name in out)) throw new Error(`example.h has no ${name}`);
  }
  return out;
}
