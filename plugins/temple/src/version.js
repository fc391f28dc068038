// Once per start, with the network granted and online, the model asks its
// version file whether a newer release is in the store. Every failure is
// silent: the model works the same without the answer.

export const ENDPOINT = 'https://raw.githubusercontent.com/templemodel/temple3d/main/version.txt';
const RELEASE = /^(\d+)\.(\d+)\.(\d+)(?:([-+])([0-9A-Za-z.+-]+))?$/;
export const NOTE = 'גרסה חדשה של הדגם זמינה בחנות: ';

/** Negative when release a is older than b, 0 when equal, positive when newer; a pre-release comes before its release. */
export function compareRelease(a, b) {
  const [x, y] = [RELEASE.exec(a), RELEASE.exec(b)];
  if (!x || !y) return 0;
  for (let i = 1; i <= 3; i++) {
    const d = Number(x[i]) - Number(y[i]);
    if (d) return d;
  }
  // Build metadata (after +) does not order releases; a pre-release (after -) comes first.
  const [pa, pb] = [x[4] === '-' ? x[5] : '', y[4] === '-' ? y[5] : ''];
  if (pa === pb) return 0;
  if (!pa) return 1;
  if (!pb) return -1;
  return pa < pb ? -1 : 1;
}

/**
 * The newer release the version file names, or empty text.
 * @param {any} boot the boot record
 */
export async function newerRelease(boot) {
  const granted = Array.isArray(boot.permissions) && boot.permissions.includes('network.access');
  if (!granted || boot.connectivity?.isOnline !== true) return '';
  try {
    const response = await fetch(`${ENDPOINT}?t=${Date.now()}`);
    if (!response.ok) return '';
    const text = (await response.text()).trim();
    return text.length <= 64 && RELEASE.test(text) && compareRelease(text, String(boot.plugin?.version ?? '')) > 0 ? text : '';
  } catch {
    return '';
  }
}
