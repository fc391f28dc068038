// @ts-check
// Reads a bundle's manifest.json into a plugin record, decides which network
// destinations a plugin may ever reach, and answers what a record can do.
import { MB, b64, check, dec, now, plain } from '../foundation/helpers.js';
import { safePath } from './zip.js';
import { baseline, optional } from '../runtime/permissions.js';

/** The public store's origin (the launcher relays its /api/plugins path), which is also Kerenta's own website; the store pages use this constant. */
export const official = 'https://store.kerenta.example';

/** The packaged 3D Temple model plugin and its one network target. */
export const templeId = 'org.templemodel.temple3d';
export const templeEndpoint = 'https://raw.githubusercontent.com/templemodel/temple3d/main/version.txt';

const repos = ['zmanim-data', 'gematria-tables', 'mefarshim-index', 'luach-data', 'milon-data'];
const community = 'kerenta-community';

/** The only destinations network access can be granted for, in urlOK's form. */
export const allow = [
  // Hebrew book and text libraries
  official,
  'https://www.sefaria.org',
  'https://hebrewbooks.org',
  'https://www.daat.ac.il',
  'https://mechon-mamre.org',
  'https://he.wikisource.org',
  'https://benyehuda.org',
  'https://www.nli.org.il',
  'https://www.alhatorah.org',
  'https://kodesh.snunit.k12.il',
  // vocalisation service
  'https://nakdan-2-0.loadbalancer.dicta.org.il/api',
  'https://nakdan-3-0.loadbalancer.dicta.org.il/api',
  'https://nakdan-for-morph-analysis.loadbalancer.dicta.org.il/api',
  // data repositories of plugins: API, pages, raw content, release downloads
  ...repos.flatMap((repo) => [
    `https://api.github.com/repos/${community}/${repo}`,
    `https://github.com/${community}/${repo}`,
    `https://raw.githubusercontent.com/${community}/${repo}`,
    `https://github.com/${community}/${repo}/releases/download`,
  ]),
  `https://api.github.com/repos/${community}/plugin-updates`,
  `https://raw.githubusercontent.com/${community}/plugin-updates`,
  // cloud script web apps and the service's content echo
  'https://script.google.com/macros/s/AKfycbx3ZmanimSheetsApi7q/exec',
  'https://script.google.com/macros/s/AKfycbwLuachEventsFeed2m/exec',
  'https://script.google.com/macros/s/AKfycbyShiurimCatalog9k/exec',
  'https://script.googleusercontent.com/macros/echo',
  // one hosted form's responses
  'https://docs.google.com/forms/d/e/1FAIpQLSeKerentaFeedback4/formResponse',
  // form relay and e-mail sending
  'https://formspree.io',
  'https://formspree.io/f/xkerenta',
  'https://api.emailjs.com/api/v1.0/email/send',
  // Torah forum
  'https://www.bhol.co.il/forums',
  // location and map data
  'https://ipapi.co/json',
  'https://nominatim.openstreetmap.org/reverse',
  'https://overpass-api.de/api/interpreter',
  'https://overpass.kumi.systems/api/interpreter',
  // media bucket, course platform, one more Hebrew website
  'https://kerenta-media.s3.amazonaws.com',
  'https://campus.gov.il',
  'https://www.yeshiva.org.il',
  // update feed
  'https://kerenta-plugin-feed.netlify.app/updates',
];

const MANIFEST = 'manifest.json';
/** A plugin identifier, wherever one is read: not only dots. */
export const ID_PATTERN = /^(?!\.+$)[a-z0-9_.-]{1,160}$/;
const BUILTIN = 'lumora.builtin.';
/** A plugin version, in a manifest or a catalog row. */
export const RELEASE_PATTERN = /^[0-9]+\.[0-9]+\.[0-9]+(?:[-+][A-Za-z0-9.+-]+)?$/;
const PERMISSION = /^[A-Za-z0-9_.:-]{1,160}$/;
const PICTURE = /\.(png|jpe?g|webp|gif)$/i;
const MAX_PERMISSIONS = 250;
const MAX_ADDRESSES = 200;
const ADDRESS_LIMIT = 1600;
const NETWORK = 'network.access';

const NO_MANIFEST = 'חסר manifest.json תקין';
const NOT_JSON = 'קובץ manifest.json אינו JSON תקין';
const BAD_ID = 'מזהה תוסף או גרסת מבנה לא תקינים';
const BAD_NAME = 'שם או גרסת תוסף לא תקינים';
const NO_ENTRY = 'קובץ כניסה חסר או ריק';
const NOT_PAGE = 'קובץ הכניסה חייב להיות דף HTML';
const BAD_PERMISSIONS = 'רשימת הרשאות פגומה';
const BAD_ADDRESSES = 'רשימת כתובות לא תקינה';

/** @param {Uint8Array | undefined} file */
function parse(file) {
  check(file && file.length < MB, NO_MANIFEST);
  try {
    return JSON.parse(dec.decode(file));
  } catch {
    throw new Error(NOT_JSON);
  }
}

/** @param {unknown} id */
const goodId = (id) => typeof id === 'string' && ID_PATTERN.test(id) && !id.startsWith(BUILTIN);

/** The entry point without one leading ./; anything but a safe path fails. @param {unknown} value */
const entryOf = (value) => safePath(typeof value === 'string' && value.startsWith('./') ? value.slice(2) : value);

/** @param {unknown} list @param {number} max @param {(item: unknown) => boolean} good */
const listOk = (list, max, good) => Array.isArray(list) && list.length <= max && list.every(good);

/** The icon as a data URL, or empty text; a bad icon never fails the package.
 * @param {Map<string, Uint8Array>} bundle @param {unknown} path */
function imageOf(bundle, path) {
  const file = typeof path === 'string' ? bundle.get(path) : undefined;
  const kind = typeof path === 'string' ? PICTURE.exec(path)?.[1].toLowerCase() : undefined;
  if (!file || !kind || file.length > MB) return '';
  return `data:image/${kind === 'jpg' ? 'jpeg' : kind};base64,${b64(file)}`;
}

/**
 * Gives a new plugin record for a bundle, or fails with the first broken rule.
 * @param {Map<string, Uint8Array>} bundle
 */
export function readMeta(bundle) {
  const m = parse(bundle.get(MANIFEST));
  check(m != null && (m.schemaVersion == null || m.schemaVersion === 1) && goodId(m.id), BAD_ID);
  const name = plain(m.name, 85);
  const version = plain(m.version, 64);
  const entrypoint = entryOf(m.entrypoint);
  check(name && RELEASE_PATTERN.test(version), BAD_NAME);
  check((bundle.get(entrypoint)?.length ?? 0) >= 1, NO_ENTRY);
  const headless = m.headless === true;
  check(headless ? /\.js$/i.test(entrypoint) : /\.html?$/i.test(entrypoint), NOT_PAGE);
  const permissions = m.permissions ?? [];
  check(listOk(permissions, MAX_PERMISSIONS, (p) => typeof p === 'string' && PERMISSION.test(p)), BAD_PERMISSIONS);
  const network = m.network ?? {};
  const allowlist = network.allowlist ?? [];
  check(listOk(allowlist, MAX_ADDRESSES, (t) => typeof t === 'string' && t.length < ADDRESS_LIMIT), BAD_ADDRESSES);
  const enabled = network.enabled === true;
  return {
    id: m.id,
    name,
    author: plain(m.author, 90),
    version,
    description: plain(m.description, 400),
    entrypoint,
    image: imageOf(bundle, m.icon),
    iconName: plain(m.contributes?.toolTab?.iconName, 200),
    permissions: [...new Set(permissions)],
    urls: enabled && permissions.includes(NETWORK) ? targets(allowlist, m.id) : [],
    networkRequired: enabled && network.required !== false,
    headless,
    grants: [...baseline],
    minVersion: plain(m.minAppVersion, 200),
    size: [...bundle.values()].reduce((n, file) => n + file.length, 0),
    installed: now(),
    last: 0,
    fav: false,
    disabled: false,
  };
}

/**
 * The normalised form of an acceptable URL (https, no credentials, port,
 * query, fragment or encoded path), or nothing.
 * @param {string} text @returns {string | undefined}
 */
export function urlOK(text) {
  let url;
  try {
    url = new URL(text);
  } catch {
    return undefined;
  }
  if (url.protocol !== 'https:' || url.username || url.password || url.port) return undefined;
  if (/[%\\]/.test(url.pathname) || url.search || url.hash) return undefined;
  return url.origin + url.pathname.replace(/\/$/, '');
}

/** Whether URL u equals prefix p or lies below it. @param {string} u @param {string} p */
export const subsetURL = (u, p) => u === p || u.startsWith(`${p}/`);

/**
 * The network targets for a manifest's allowlist: each wanted URL that lies
 * within an allowed prefix, and each allowed prefix that lies within a wanted
 * URL, in order of first addition.
 * @param {string[]} list @param {string} id
 */
export function targets(list, id) {
  /** @type {Set<string>} */
  const out = new Set();
  for (const text of list) {
    const url = urlOK(text);
    if (!url) continue;
    if (id === templeId && url === templeEndpoint) out.add(url);
    for (const p of allow) {
      if (subsetURL(url, p)) out.add(url);
      else if (subsetURL(p, url)) out.add(p);
    }
  }
  return [...out];
}

/** @typedef {{ permissions: string[], urls: string[], headless?: boolean, disabled?: boolean }} PluginRecord */

/** @param {PluginRecord} record @param {string} permission */
export const supported = (record, permission) =>
  optional.has(permission) && (permission !== NETWORK || record.urls.length > 0);

/**
 * The grants to store: the whole baseline, then each ticked permission the
 * record requests and this host supports, once each.
 * @param {PluginRecord} record @param {Iterable<string>} [selected]
 */
export function knownGrants(record, selected = []) {
  const grants = new Set(baseline);
  for (const p of selected) if (record.permissions.includes(p) && supported(record, p)) grants.add(p);
  return [...grants];
}

/** Requested permissions beyond the baseline, in request order. @param {PluginRecord} record */
export const extras = (record) => record.permissions.filter((p) => !baseline.includes(p));

/** @param {PluginRecord} record */
export const missing = (record) => extras(record).filter((p) => !supported(record, p));

/** Why a record cannot be launched, or empty text. @param {PluginRecord} record */
export const blocked = (record) => (record.headless ? 'תוסף רקע בלבד' : record.disabled ? 'מושבת' : '');

/** Whether a record is a plugin in development, run from a folder whose handle it keeps. @param {any} record */
export const developing = (record) => record.folder?.handle?.kind === 'directory';

/** Whether two records ask for the same permissions and network targets, in any order. @param {any} a @param {any} b */
export const sameRequests = (a, b) => sameSet(a.permissions, b.permissions) && sameSet(a.urls, b.urls);

/** @param {string[]} x @param {string[]} y */
const sameSet = (x, y) => x.length === y.length && new Set([...x, ...y]).size === new Set(x).size;
