// Makes the four benchmark archives under bench/out/unzip/ (kept between
// runs): one large Deflate file, a few thousand mixed files in folders, two
// thousand tiny files, and eight thousand small files of a few sizes.
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { zip, seeded } from '../../tests/support/zip-writer.mjs';

const MB = 1024 * 1024;
export const dir = join(dirname(fileURLToPath(import.meta.url)), '..', 'out', 'unzip');

const words = ('בראשית ברא אלהים את השמים ואת הארץ והארץ היתה תהו ובהו וחשך על פני תהום ' +
  'plugin library reader commentary chapter verse page index search note').split(' ').map((w) => new TextEncoder().encode(`${w} `));

/** Text-like bytes that compress about as well as a book does. */
export function prose(size, random) {
  const out = new Uint8Array(size);
  for (let at = 0; at < size;) {
    const word = words[Math.floor(random() * words.length)];
    out.set(word.subarray(0, size - at), at);
    at += word.length;
    if (random() < 0.02) out[at - 1] = 0x0a;
  }
  return out;
}

/** Bytes that do not compress, like pictures. */
function noise(size, random) {
  const out = new Uint8Array(size);
  for (let i = 0; i < size; i++) out[i] = random() * 256;
  return out;
}

const makers = {
  large: (random) => zip([{ name: 'data/large.txt', data: prose(95 * MB, random), method: 8 }]),
  mixed(random) {
    const files = [];
    for (let i = 0; i < 3000; i++) {
      const path = `d${i % 7}/s${i % 13}/t${i % 5}/f${i}`;
      const size = Math.floor(4 * 1024 + random() * 32 * 1024);
      if (i % 3 === 0) files.push({ name: `${path}.png`, data: noise(size, random) });
      else files.push({ name: `${path}.js`, data: prose(size, random), method: 8 });
    }
    return zip(files);
  },
  tiny: (random) => zip(Array.from({ length: 2000 }, (_, i) => ({ name: `t/f${i}.txt`, data: prose(200, random), method: 8 }))),
  // Sizes spread from 100 bytes to 8 KB, as in a package of many small pages.
  many: (random) => zip(Array.from({ length: 8000 }, (_, i) => ({
    name: `m${i % 40}/p${i}.html`, data: prose(Math.floor(100 + random() * random() * 8 * 1024), random), method: 8,
  }))),
};

/** Writes any archive that is missing; gives their paths by name. */
export function inputs() {
  mkdirSync(dir, { recursive: true });
  return Object.fromEntries(Object.entries(makers).map(([name, make], i) => {
    const file = join(dir, `${name}.zip`);
    if (!existsSync(file)) writeFileSync(file, make(seeded(i + 1)));
    return [name, file];
  }));
}
