import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { boot, enqueue, handle, theme, warning } from '../../../web/runtime/bridge.js';
import { page } from '../../../web/foundation/page.js';

const browser = { platform: 'Linux x86_64', userAgent: 'Mozilla/5.0 (X11; Linux x86_64)', onLine: true };
before(() => Object.defineProperty(globalThis, 'navigator', { value: browser, configurable: true, writable: true }));

const record = (extra = {}) => ({ id: 'org.example.p', name: 'P', version: '1.0.0', grants: ['app.info.read', 'ui.feedback'], urls: [], ...extra });

/** A session whose port keeps what the host posts. */
function session(m = record()) {
  const posted = [];
  return {
    posted,
    m, state: { kv: new Map(), fs: new Map(), local: new Map() }, frame: null,
    port: { postMessage: (message) => posted.push(message) },
    files: new Map(), controllers: new Set(), issues: new Set(), ready: false, closed: false,
    chain: Promise.resolve(), pending: 0, timer: undefined, noGraphics: false, dirty: false, dirtyText: '',
  };
}

const call = (method, payload, n = 1) => ({ kind: 'call', n, method, payload });

/** The envelope the host answers a message with, or undefined when it stays silent. */
async function answer(message, m) {
  const s = session(m);
  await handle(s, message);
  assert.ok(s.posted.length <= 1);
  return s.posted[0]?.result;
}

test('malformed messages get no answer at all', async () => {
  // [message, the fault it would catch]
  for (const [message, fault] of [
    [call('app.getLocale', {}, 1.5), 'a fractional call id'],
    [call('app.getLocale', {}, '1'), 'a text call id'],
    [call('app.getLocale', {}, 2 ** 53), 'an unsafe integer id'],
    [call('1app.getLocale'), 'a method beginning with a digit'],
    [call('app getLocale'), 'a blank in the method'],
    [call('__proto__'), 'a method beginning with an underscore'],
    [call(`a${'b'.repeat(101)}`), 'a method of 102 characters'],
    [call(42), 'a method that is no text'],
    [{ kind: 'bogus', n: 1 }, 'an unknown kind'],
    [['call', 1, 'app.getLocale'], 'an array'],
    [null, 'null'],
    ['call', 'a text'],
  ]) {
    assert.equal(await answer(message), undefined, fault);
  }
});

test('calls are answered with envelopes: shape, then permission, then method', async () => {
  const INVALID = { code: 'error.invalid_params', message: 'פרמטרים לא תקינים' };
  const UNAVAILABLE = { code: 'error.unavailable', message: 'הפעולה אינה זמינה מחוץ לקרנטה' };
  // [message, error, the fault it would catch]
  for (const [message, error, fault, m] of [
    [call('app.getLocale', []), INVALID, 'an array payload taken as a record'],
    [call('library.getBookContent', [1]), INVALID, 'permission checked before the payload shape'],
    [call('app.getLocale', 7), INVALID, 'a number payload'],
    [call('app.getLocale', { big: 1n }), { code: 'error.invalid_params', message: 'נתונים לא תקינים או פעולה שנכשלה' }, 'an unexpected error shows its own text'],
    [call('library.getBookContent'), { code: 'error.permission_denied', message: 'אין הרשאה לפעולה זו • library.content.read' }, 'a never-held permission'],
    [call('tools.gematria', { text: 'א' }), { code: 'error.permission_denied', message: 'אין הרשאה לפעולה זו • tools.read' }, 'an optional permission not granted'],
    [call('icons.resolve'), UNAVAILABLE, 'a held method nobody answers'],
    [call('constructor'), UNAVAILABLE, 'a prototype member taken for a method'],
    [call('toString'), UNAVAILABLE, 'a prototype member taken for a method'],
    [call(`a${'b'.repeat(100)}`), UNAVAILABLE, 'a well-formed name of 101 characters dropped'],
    [call('ui.showMessage', { message: '  \u202e ' }), INVALID, 'a blank message shown'],
    [call('ui.setUnsavedChanges', { hasChanges: 'yes' }), INVALID, 'a text for a boolean'],
    [call('ui.setFullscreen', {}), INVALID, 'a missing boolean'],
    [call('plugin.setRestoreState', {}), INVALID, 'a missing state'],
    [call('plugin.setRestoreState', { state: `${'א'.repeat(32767)}a` }), INVALID, 'a state of 65,537 UTF-8 bytes'],
    [call('tools.gematria', { text: 'א'.repeat(2001) }, 1), INVALID, 'a text past 2,000 characters', record({ grants: ['tools.read'] })],
    [call('tools.gematria', { text: 'א', method: 'mispar' }, 1), INVALID, 'an unknown method', record({ grants: ['tools.read'] })],
    [call('lumora.fetch', { url: 'https://x.example' }), { code: 'error.permission_denied', message: 'אין הרשאה לפעולה זו • network.access' }, 'network without its grant'],
  ]) {
    assert.deepEqual(await answer(message, m), { success: false, data: null, error }, fault);
  }
  for (const [message, data, fault, m] of [
    [call('app.getLocale'), { locale: 'he-IL', language: 'he', textDirection: 'rtl' }, 'no payload'],
    [call('app.getLocale', null), { locale: 'he-IL', language: 'he', textDirection: 'rtl' }, 'a null payload'],
    [call('app.getGrantedPermissions'), { permissions: ['app.info.read', 'ui.feedback'] }, 'the grants'],
    [call('app.getDivineNamesDisplay'), { holyName: 'asIs', otherNames: 'asIs', filtered: false }, 'the fixed record'],
    [call('ui.showMessage', { message: 'hidden' }), true, 'a hidden session gets true'],
    [call('plugin.setRestoreState', { state: 'א'.repeat(32767) }), true, 'a state of exactly 65,536 UTF-8 bytes (characters counted instead)'],
    [call('tools.gematria', { text: 'שלום עולם', withKolel: true }), { value: 376 + 146 + 2, method: 'regular', words: 2 }, 'gematria with kolel', record({ grants: ['tools.read'] })],
  ]) {
    assert.deepEqual(await answer(message, m), { success: true, data, error: null }, fault);
  }
});

test('every failed call is kept as an issue, in words the user reads, without the method\'s name', async () => {
  const s = session();
  await handle(s, call('library.getBookContent'));
  await handle(s, call('icons.resolve'));
  await handle(s, call('icons.resolve'));
  assert.deepEqual([...s.issues], ['אין הרשאה לפעולה זו • library.content.read', 'הפעולה אינה זמינה מחוץ לקרנטה']);
});

test('the issues list keeps the newest 50 distinct texts, cleaned', () => {
  const s = session();
  for (let i = 0; i < 51; i++) warning(s, `issue ${i}`);
  warning(s, 'issue 10');
  warning(s, '');
  warning(s, '\u0007 ');
  warning(s, 5);
  assert.equal(s.issues.size, 50);
  assert.equal([...s.issues][0], 'issue 1');
  assert.equal([...s.issues][9], 'issue 10', 'a repeated text moved');
  s.closed = true;
  warning(s, 'after closing');
  assert.ok(!s.issues.has('after closing'));
});

test('a session holds at most 301 pending messages; the rest are dropped unanswered', async () => {
  const s = session();
  for (let n = 1; n <= 303; n++) enqueue(s, call('app.getLocale', {}, n));
  assert.equal(s.pending, 301);
  await s.chain;
  assert.deepEqual(s.posted.map((message) => message.n), Array.from({ length: 301 }, (_, i) => i + 1), 'results out of order or the 301st dropped');
  assert.deepEqual([...s.issues], ['עומס בקשות בתוסף']);
  assert.equal(s.pending, 0);
});

test('a closed session answers nothing', async () => {
  const s = session();
  s.closed = true;
  enqueue(s, call('app.getLocale'));
  await s.chain;
  await handle(s, call('app.getLocale'));
  assert.deepEqual(s.posted, []);
});

test('boot describes the plugin, the host and the network', () => {
  for (const [platform, userAgent, want] of [
    ['Win32', '', 'windows'], ['Linux armv8l', 'Mozilla/5.0 (Linux; Android 14)', 'android'],
    ['MacIntel', '', 'macos'], ['Linux x86_64', '', 'linux'],
  ]) {
    Object.assign(browser, { platform, userAgent });
    assert.equal(boot(record()).app.platform, want, platform);
  }
  const b = boot(record());
  assert.deepEqual(Object.keys(b), ['plugin', 'app', 'theme', 'permissions', 'connectivity']);
  assert.deepEqual(b.plugin, { id: 'org.example.p', version: '1.0.0', name: 'P' });
  assert.deepEqual(Object.keys(b.app), ['locale', 'language', 'textDirection', 'platform', 'runMode', 'version', 'buildNumber', 'host', 'standalone']);
  // [grants, targets, online, connectivity]
  for (const [grants, urls, onLine, want] of [
    [['network.access'], ['https://www.sefaria.org'], true, { isOfflineMode: false, hasNetwork: true, isOnline: true }],
    [['network.access'], [], true, { isOfflineMode: true, hasNetwork: true, isOnline: false }],
    [[], ['https://www.sefaria.org'], true, { isOfflineMode: true, hasNetwork: true, isOnline: false }],
    [['network.access'], ['https://www.sefaria.org'], false, { isOfflineMode: false, hasNetwork: false, isOnline: false }],
  ]) {
    browser.onLine = onLine;
    assert.deepEqual(boot(record({ grants, urls })).connectivity, want, JSON.stringify([grants, urls, onLine]));
  }
  browser.onLine = true;
});

test('the theme record follows the page setting, members in order', () => {
  const order = ['primary', 'onPrimary', 'surface', 'onSurface', 'onSurfaceVariant', 'surfaceContainerHigh',
    'surfaceContainerHighest', 'secondaryContainer', 'onSecondaryContainer', 'secondary', 'outline', 'outlineVariant',
    'error', 'errorContainer', 'surfaceContainerLow', 'tertiary', 'onTertiary', 'tertiaryContainer',
    'primaryContainer', 'onPrimaryContainer', 'onSecondary', 'onTertiaryContainer', 'onError', 'onErrorContainer',
    'surfaceVariant', 'surfaceContainer', 'surfaceContainerLowest', 'background', 'onBackground', 'inverseSurface',
    'onInverseSurface', 'inversePrimary', 'surfaceTint', 'shadow', 'scrim'];
  for (const [dark, mode, spot] of [
    [false, 'light', { primary: '#805219', onErrorContainer: '#570006', inversePrimary: '#edc68f', background: '#faf8f4' }],
    [true, 'dark', { primary: '#edc68f', onErrorContainer: '#ffdad6', inversePrimary: '#805219', background: '#1e1a16' }],
  ]) {
    page.dark = dark;
    const t = theme();
    assert.equal(t.mode, mode);
    assert.deepEqual(Object.keys(t), ['mode', 'colorScheme', 'typography', 'surfaces', 'radius', 'spacing', 'density']);
    assert.deepEqual(Object.keys(t.colorScheme), order);
    for (const [key, value] of Object.entries(spot)) assert.equal(t.colorScheme[key], value, `${mode} ${key}`);
    assert.equal(t.surfaces.topBar, t.colorScheme.surfaceContainerHigh);
  }
  page.dark = false;
});
