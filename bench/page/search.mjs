// Search on the home view with 300 installed plugins (icons, 300-character
// descriptions): from an input event in the search field to the next frame,
// over a query typed and erased letter by letter, against assigning the very
// markup the page drew for that query to the same container (the least a full
// rebuild costs). The page is opened from disk with the plugins stored in its
// database; each step alternates the two, medians of RUNS passes.
//   node bench/page/search.mjs [runs]
import { ready } from '../../tests/support/browser.mjs';
import { putRows } from '../../tests/support/plugins.mjs';
import { openUnthrottled, writePage } from '../support/page.mjs';

const RUNS = Number(process.argv[2] || 30);
const COUNT = 300;
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

const words = ['ספר', 'תהילים', 'פרק', 'יומי', 'לימוד', 'מפרשים', 'הלכה', 'לוח', 'תפילה', 'משנה', 'גמרא', 'מדרש'];
const icon = `data:image/svg+xml;base64,${Buffer.from('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 8 8"><rect width="8" height="8" rx="2" fill="#a63"/></svg>').toString('base64')}`;
// A fixed-seed generator, so every run searches the same texts.
let seed = 7;
const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
const descriptions = Array.from({ length: COUNT }, () => {
  let text = '';
  while (text.length < 300) text += `${words[Math.floor(random() * words.length)]} `;
  return text.slice(0, 300);
});
const description = (i) => descriptions[i];
// Two words that stand side by side in one description: typing them narrows the cards down to a few.
const QUERY = descriptions[7].split(' ').slice(2, 4).join(' ');
const records = Array.from({ length: COUNT }, (_, i) => ({
  id: `org.bench.p${i}`, name: `${words[i % words.length]} ${i}`, author: 'Bench', version: '1.0.0', description: description(i),
  entrypoint: 'index.html', image: icon, iconName: '', permissions: [], urls: [], grants: [], headless: false,
  installed: 1000 + i, last: 0, fav: false, disabled: false,
}));

// The query's prefixes as typed, then erased.
const steps = [...QUERY].map((_, i) => QUERY.slice(0, i + 1));
steps.push(...steps.slice(0, -1).reverse(), '');

const { browser, page } = await openUnthrottled(await writePage());
try {
  await putRows(page, records.map((m) => ['meta', m.id, m]));
  await page.reload();
  await ready(page);
  const result = await page.evaluate(async ({ steps, runs }) => {
    const q = document.querySelector('#q');
    const cards = document.querySelector('#cards');
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const markup = new Map();
    for (const text of steps) {
      q.value = text;
      q.dispatchEvent(new Event('input'));
      markup.set(text, cards.innerHTML);
    }
    const page = [];
    const bare = [];
    for (let run = 0; run < runs; run++) {
      for (const text of steps) {
        await frame();
        let t = performance.now();
        q.value = text;
        q.dispatchEvent(new Event('input'));
        await frame();
        page.push(performance.now() - t);
        await frame();
        t = performance.now();
        cards.innerHTML = markup.get(text);
        await frame();
        bare.push(performance.now() - t);
      }
    }
    return { page, bare, shown: [...markup.values()].map((m) => (m.match(/class="card /g) || []).length) };
  }, { steps, runs: RUNS });
  const [p, b] = [median(result.page), median(result.bare)];
  console.log(`${COUNT} plugins, query "${QUERY}" typed and erased (${steps.length} steps, cards shown ${result.shown.join(' ')}), ${RUNS} passes`);
  console.log(`page: renderCards from the input event   median ${p.toFixed(2)} ms`);
  console.log(`bare: the same markup assigned           median ${b.toFixed(2)} ms`);
  console.log(`ratio ${(p / b).toFixed(2)} (target ≤ 1.25)`);
} finally {
  await browser.close();
}
