// Packs the two plugins the page carries (plugins/temple, plugins/grace) into
// .krnplugin archives and derives their store rows from the manifests and the
// archive bytes, so that a row can never drift from its package.
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, readdirSync, renameSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';
import { MB } from './foundation/helpers.js';
import { readMeta, templeEndpoint, templeId } from './packages/manifest.js';
import { packZip } from './pack.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');

/** The tag every carried row has. */
export const KERENTA_LOOK = 'מראה תואם לקרנטה';

/**
 * The carried plugins in snapshot order, the Temple first: the folder under
 * plugins/, the archive's size budget, whether the row says the plugin needs
 * the network, and files taken from elsewhere (package path → repository path).
 */
export const CARRIED = [
  { folder: 'temple', budget: 4 * MB, network: true, also: { 'licenses/three.txt': 'node_modules/three/LICENSE' } },
  { folder: 'grace', budget: 1 * MB, network: false, also: {} },
];

/** Source-only parts of a plugin folder: the scripts (bundled into app.js) and the store members. */
const SOURCE_ONLY = /^(src\/|store\.json$)/;
const STORE_ID = /^[a-f0-9]{24}$/;

/** Every file below `dir`, as package paths. @param {string} dir @param {string} [prefix] @returns {string[]} */
const walk = (dir, prefix = '') => readdirSync(join(dir, prefix), { withFileTypes: true }).flatMap((entry) =>
  entry.isDirectory() ? walk(dir, `${prefix}${entry.name}/`) : entry.isFile() ? [`${prefix}${entry.name}`] : []);

/** @param {string} dir @returns {Promise<Map<string, Uint8Array>>} */
async function filesOf(dir) {
  const files = new Map();
  for (const path of walk(dir).filter((p) => !SOURCE_ONLY.test(p))) files.set(path, readFileSync(join(dir, path)));
  const { outputFiles } = await esbuild.build({
    entryPoints: [join(dir, 'src', 'main.js')], bundle: true, format: 'iife', minify: true, write: false,
    target: 'chrome120', charset: 'utf8', legalComments: 'none', nodePaths: [join(root, 'node_modules')],
  });
  files.set('app.js', outputFiles[0].contents);
  return files;
}

/** @param {boolean} condition @param {string} message */
function need(condition, message) {
  if (!condition) throw new Error(message);
}

/**
 * The plugin's fixed store members, checked.
 * @param {string} dir @param {string} folder @param {boolean} network
 */
function storeOf(dir, folder, network) {
  const store = JSON.parse(readFileSync(join(dir, 'store.json'), 'utf8'));
  need(STORE_ID.test(store.id), `${folder}: the store ID is not 24 lower-case hexadecimal digits`);
  need(store.hasService === false && store.supportsDirectInstall === true, `${folder}: a carried row must install directly, without a service`);
  need(store.requiresNetwork === network, `${folder}: requiresNetwork must be ${network}`);
  need(Array.isArray(store.tags) && store.tags.includes(KERENTA_LOOK), `${folder}: the tag "${KERENTA_LOOK}" is missing`);
  return store;
}

/**
 * One carried plugin: its archive, its record as the page would read it, and
 * its catalog entry.
 * @param {string} from the folder that holds the plugin folders
 * @param {typeof CARRIED[number]} plugin
 */
async function pack(from, { folder, budget, network, also }) {
  const dir = join(from, folder);
  const files = await filesOf(dir);
  for (const [path, from] of Object.entries(also)) files.set(path, readFileSync(join(root, from)));
  let record;
  try {
    record = readMeta(files);
  } catch (error) {
    throw new Error(`${folder}: the manifest is refused: ${error.message}`);
  }
  need(record.image !== '', `${folder}: the manifest names no usable icon`);
  if (folder === 'temple') {
    need(record.id === templeId, `temple: the plugin ID must be ${templeId}`);
    need(record.urls.length === 1 && record.urls[0] === templeEndpoint, `temple: the one network target must be ${templeEndpoint}`);
  }
  const bytes = packZip(files);
  need(bytes.length <= budget, `${folder}: the archive has ${bytes.length} bytes, over its budget of ${budget}`);
  const store = storeOf(dir, folder, network);
  const sha256 = createHash('sha256').update(bytes).digest('hex');
  const row = {
    id: store.id,
    pluginUid: record.id,
    name: record.name,
    version: record.version,
    author: store.author,
    pluginFileSize: bytes.length,
    sha256,
    requiresNetwork: store.requiresNetwork,
    hasService: store.hasService,
    supportsDirectInstall: store.supportsDirectInstall,
    tags: store.tags,
    downloadCount: store.downloadCount,
    ratingCount: store.ratingCount,
    ratingAvg: store.ratingAvg,
  };
  return { folder, bytes, row, caption: store.caption };
}

/** Writes a file whole or not at all, so a reader never sees half an archive. @param {string} file @param {Uint8Array} bytes */
function writeWhole(file, bytes) {
  const part = `${file}.${process.pid}.part`;
  writeFileSync(part, bytes);
  renameSync(part, file);
}

/**
 * Builds the carried plugins into dist/plugins/ and returns the packages by
 * SHA-256 in Base64, their catalog entries, the Temple's first, and the fixed
 * captions by store ID. Tests may build other folders into another place.
 * @param {{ out?: string, from?: string, plugins?: typeof CARRIED }} [options]
 */
export async function carried({ out = join(root, 'dist', 'plugins'), from = join(root, 'plugins'), plugins = CARRIED } = {}) {
  const built = await Promise.all(plugins.map((plugin) => pack(from, plugin)));
  mkdirSync(out, { recursive: true });
  for (const { folder, bytes } of built) writeWhole(join(out, `${folder}.krnplugin`), bytes);
  /** @type {Record<string, string>} */
  const packed = {};
  /** @type {Record<string, string>} */
  const captions = {};
  for (const { bytes, row, caption } of built) {
    packed[row.sha256] = Buffer.from(bytes).toString('base64');
    if (caption) captions[row.id] = caption;
  }
  return { packed, snapshot: built.map(({ row }) => row), captions };
}

/**
 * An esbuild plugin that gives web/store/snapshot.js the carried data, so the
 * packages reach the page without anything generated in the sources.
 * @param {Awaited<ReturnType<typeof carried>>} data
 */
export const snapshotModule = (data) => ({
  name: 'carried-snapshot',
  /** @param {import('esbuild').PluginBuild} build */
  setup(build) {
    build.onLoad({ filter: /[\\/]web[\\/]store[\\/]snapshot\.js$/ }, () => ({
      loader: 'js',
      contents: Object.entries(data).map(([name, value]) => `export const ${name} = ${JSON.stringify(value)};`).join('\n'),
    }));
  },
});
