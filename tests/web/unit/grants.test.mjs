// The notes and rows of the permission editor, read from its markup.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { extraGrantsText, permissionsUI } from '../../../web/runtime/grants.js';
import { templeEndpoint, templeId } from '../../../web/packages/manifest.js';

const NOTES = {
  temple: 'מותרת רק קריאת קובץ הגרסה של בית המקדש.',
  targets: 'ההרשאה מאפשרת לתוסף לפנות ליעדים אלה בכפוף למגבלות הדפדפן.',
  headless: 'זהו תוסף רקע ללא ממשק. אפשר לשמור אותו באוסף, אך לא להפעיל אותו כאן.',
  local: 'בלי הרשאת רשת יפעלו רק החלקים המקומיים של התוסף.',
  blocked: 'פעולות שאינן זמינות ייחסמו. חלקים אחרים בתוסף עשויים להמשיך לפעול.',
};

const record = (more) => ({ id: 'a', permissions: [], urls: [], headless: false, networkRequired: false, ...more });
const notesOf = (markup) => Object.keys(NOTES).filter((key) => markup.text.includes(NOTES[key]));

test('permissionsUI: the notes under the rows', () => {
  for (const [m, want, fault] of [
    [record({}), [], 'a plugin asking for nothing got notes'],
    [record({ id: templeId, permissions: ['network.access'], urls: [templeEndpoint] }), ['temple'], 'the version-file note'],
    [record({ id: 'other', permissions: ['network.access'], urls: [templeEndpoint] }), ['targets'], 'the version-file note for another plugin'],
    [record({ permissions: ['network.access'], urls: ['https://www.sefaria.org'], networkRequired: true }), ['targets', 'local'], 'targets or local-parts note'],
    [record({ permissions: ['network.access'], urls: [] }), ['blocked'], 'network without targets is not blocked'],
    [record({ headless: true, networkRequired: true, permissions: ['reader.open'] }), ['headless', 'blocked'], 'headless note replaces the network note'],
  ]) assert.deepEqual(notesOf(permissionsUI(m)), want, fault);
});

test('permissionsUI: a box per grantable permission, ticked from the grants, names escaped', () => {
  const m = record({ permissions: ['plugin.storage.read', 'tools.read', 'app.open_url', 'x"><b>'] });
  const text = permissionsUI(m, ['app.open_url']).text;
  assert.deepEqual([...text.matchAll(/<input type="checkbox" data-perm="([^"]+)"( checked)?>/g)].map((r) => [r[1], Boolean(r[2])]),
    [['tools.read', false], ['app.open_url', true]]);
  assert.ok(!text.includes('x"><b>') && text.includes('x&quot;&gt;&lt;b&gt;'), 'a permission name reached the markup unescaped');
});

test('the count of optional permissions takes the singular for one, its number isolated otherwise', () => {
  for (const [count, want] of [
    [1, 'הרשאה נוספת אחת פעילה'],
    [2, '<bdi>2</bdi> הרשאות נוספות פעילות'],
    [11, '<bdi>11</bdi> הרשאות נוספות פעילות'],
  ]) assert.equal(extraGrantsText(count).text, want, String(count));
});
