// The host's look for our plugins: the theme record of the boot record (and of
// every theme.changed event) becomes CSS custom properties on the root, so the
// style sheets only ever read var(--…).

const COLOUR = /^#[0-9a-f]{3,8}$/i;

/** Custom property → colour key of the theme's colour scheme. */
const COLOURS = {
  '--surface': 'surface',
  '--on-surface': 'onSurface',
  '--on-surface-variant': 'onSurfaceVariant',
  '--panel': 'surfaceContainerLow',
  '--container': 'surfaceContainerHigh',
  '--container-highest': 'surfaceContainerHighest',
  '--primary': 'primary',
  '--on-primary': 'onPrimary',
  '--accent': 'secondaryContainer',
  '--on-accent': 'onSecondaryContainer',
  '--outline': 'outline',
  '--outline-variant': 'outlineVariant',
  '--tertiary': 'tertiary',
};

/** Custom property → spacing key. */
const SPACES = { '--space-xs': 'xs', '--space-sm': 'sm', '--space-smd': 'smd', '--space-md': 'md', '--space-lg': 'lg', '--space-xl': 'xl' };

/** A number within bounds, or the fallback. */
const within = (value, low, high, fallback) =>
  (typeof value === 'number' && value >= low && value <= high ? value : fallback);

/** A font family name safe to write inside double quotes, or empty text. */
const family = (name) => (typeof name === 'string' ? name.replace(/["\\;{}<>\n\r]/g, '').trim().slice(0, 80) : '');

/**
 * Applies a theme record. `bundled` is the plugin's own Hebrew font, which
 * stands right after the theme's family so that vowel points always have a face.
 * @param {any} theme @param {string} bundled @param {string} generic
 */
export function applyTheme(theme, bundled, generic) {
  if (!theme || typeof theme !== 'object') return;
  const root = document.documentElement;
  const dark = theme.mode === 'dark';
  root.classList.toggle('dark', dark);
  root.style.colorScheme = dark ? 'dark' : 'light';
  const colours = theme.colorScheme ?? {};
  for (const [property, key] of Object.entries(COLOURS)) {
    if (COLOUR.test(colours[key] ?? '')) root.style.setProperty(property, colours[key]);
  }
  const type = theme.typography ?? {};
  const first = family(type.fontFamily);
  root.style.setProperty('--font', `${first ? `"${first}", ` : ''}"${bundled}", ${generic}`);
  root.style.setProperty('--font-size', `${within(type.fontSize, 10, 60, 25)}px`);
  root.style.setProperty('--line-height', String(within(type.lineHeight, 1, 3, 1.5)));
  root.style.setProperty('--radius', `${within(theme.radius, 0, 40, 9)}px`);
  const spacing = theme.spacing ?? {};
  for (const [property, key] of Object.entries(SPACES)) {
    root.style.setProperty(property, `${within(spacing[key], 0, 80, 8)}px`);
  }
}

/**
 * Starts a plugin: applies the theme from the boot record and again on every
 * theme change, then hands the boot record to `onBoot`.
 * @param {{ font: string, generic: string, onBoot: (boot: any) => void }} options
 */
export function start({ font, generic, onBoot }) {
  const sdk = /** @type {any} */ (window).Kerenta;
  sdk.on('theme.changed', (theme) => applyTheme(theme, font, generic));
  sdk.on('plugin.boot', (boot) => {
    applyTheme(boot?.theme, font, generic);
    onBoot(boot ?? {});
  });
}
