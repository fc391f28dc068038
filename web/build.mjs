// Assembles the page into one self-contained document: dist/lumora.html.
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const html = `<!doctype html><html lang="he" dir="rtl"><head><meta charset="utf-8">
<meta name="lumora-session" content="">
<title>לומורה • התוספים שלי</title></head><body></body></html>
`;
mkdirSync(join(root, 'dist'), { recursive: true });
writeFileSync(join(root, 'dist', 'lumora.html'), html);
