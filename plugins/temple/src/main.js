// The 3D Temple model: one WebGL 2 canvas drawn only when something changed,
// Hebrew labels laid over it, the era and view buttons, and the version note.
import { Color, Fog, PerspectiveCamera, Scene, Vector3, WebGLRenderer } from 'three';
import { start } from '../../common/theme.js';
import { cameraControls } from './camera.js';
import { bake } from './light.js';
import { eras } from './scene.js';
import { NOTE, newerRelease } from './version.js';

const NO_WEBGL2 = 'לתצוגה התלת־ממדית נדרש WebGL 2, והוא אינו זמין בדפדפן זה.';
const MAX_PIXEL_RATIO = 2;

/** Sky and light for each theme: the dark theme shows the model at dusk. */
const looks = {
  light: { sky: 0xc9dbe6, ambient: 0.45, sun: 0.72, tint: 0xfff6e8 },
  dark: { sky: 0x151b26, ambient: 0.16, sun: 0.34, tint: 0xb4c0dc },
};

const canvas = /** @type {HTMLCanvasElement} */ (document.getElementById('view'));
const stage = document.getElementById('stage');
const labelLayer = document.getElementById('labels');

/** WebGL 2, asked of a canvas of its own so the real one stays untouched. */
function hasWebGL2() {
  try {
    const gl = document.createElement('canvas').getContext('webgl2');
    gl?.getExtension('WEBGL_lose_context')?.loseContext();
    return Boolean(gl);
  } catch {
    return false;
  }
}

function withoutWebGL2() {
  const message = document.createElement('p');
  message.className = 'fallback';
  message.textContent = NO_WEBGL2;
  stage.replaceChildren(message);
  for (const button of document.querySelectorAll('.toggle button')) button.disabled = true;
}

function viewer() {
  const renderer = new WebGLRenderer({ canvas, antialias: true, powerPreference: 'high-performance' });
  const scene = new Scene();
  const camera = new PerspectiveCamera(50, 1, 1, 4000);
  scene.fog = new Fog(0xffffff, 600, 2600);
  let model = null;
  let baked = null;
  let look = looks.light;
  let labels = [];
  let scheduled = false;
  let frames = 0;
  const point = new Vector3();

  /** Projects each label's place; a label that would cover one already placed moves up above it. */
  function placeLabels() {
    const { clientWidth: w, clientHeight: h } = canvas;
    const placed = [];
    for (const label of labels) {
      point.copy(label.at).project(camera);
      const visible = point.z < 1 && Math.abs(point.x) <= 1.05 && Math.abs(point.y) <= 1.05;
      label.element.hidden = !visible;
      if (!visible) continue;
      label.size ??= [label.element.offsetWidth, label.element.offsetHeight];
      const [width, height] = label.size;
      const x = ((point.x + 1) / 2) * w;
      let y = ((1 - point.y) / 2) * h;
      const covers = (other) => Math.abs(other.x - x) < (width + other.width) / 2 && y > other.y - other.height && y - height < other.y;
      for (let other = placed.find(covers); other; other = placed.find(covers)) y = other.y - other.height - 2;
      placed.push({ x, y, width, height });
      label.element.style.transform = `translate(${x}px, ${y}px) translate(-50%, -100%)`;
    }
  }

  function frame(now) {
    scheduled = false;
    const moving = controls.tick(now);
    renderer.render(scene, camera);
    placeLabels();
    canvas.dataset.frames = String(++frames);
    if (moving) request();
  }

  function request() {
    if (scheduled) return;
    scheduled = true;
    requestAnimationFrame(frame);
  }

  const controls = cameraControls(camera, request);
  controls.attach(canvas, request);

  function resize() {
    const { clientWidth: w, clientHeight: h } = stage;
    if (!w || !h) return;
    renderer.setPixelRatio(Math.min(MAX_PIXEL_RATIO, window.devicePixelRatio || 1));
    renderer.setSize(w, h, false);
    camera.aspect = w / h;
    if (model) controls.refresh();
  }
  new ResizeObserver(resize).observe(stage);

  /** @param {keyof typeof eras} key */
  function showEra(key) {
    if (baked) {
      scene.remove(baked.mesh);
      baked.mesh.geometry.dispose();
    }
    model = eras[key]();
    baked = bake(model.group);
    baked.relight(look);
    scene.add(baked.mesh);
    labels = model.labels.map(([text, at]) => {
      const element = document.createElement('div');
      element.className = 'label';
      element.textContent = text;
      return { element, at, size: null };
    });
    labelLayer.replaceChildren(...labels.map(({ element }) => element));
    controls.show(model);
  }

  function setLook(dark) {
    look = looks[dark ? 'dark' : 'light'];
    scene.background = new Color(look.sky);
    scene.fog.color.set(look.sky);
    baked?.relight(look);
    request();
  }

  return { showEra, setLook, setMode: controls.setMode };
}

/** Marks the pressed button of a toggle group. */
function press(buttons, pressed) {
  for (const button of buttons) button.setAttribute('aria-pressed', String(button === pressed));
}

function bindButtons(view) {
  const eraButtons = [...document.querySelectorAll('[data-era]')];
  const modeButtons = [...document.querySelectorAll('[data-mode]')];
  for (const button of eraButtons) {
    button.addEventListener('click', () => {
      press(eraButtons, button);
      view.showEra(button.dataset.era);
      view.setMode(modeButtons.find((b) => b.getAttribute('aria-pressed') === 'true')?.dataset.mode ?? 'orbit');
    });
  }
  for (const button of modeButtons) {
    button.addEventListener('click', () => {
      press(modeButtons, button);
      view.setMode(button.dataset.mode);
    });
  }
}

async function showVersion(boot) {
  const release = await newerRelease(boot);
  if (!release) return;
  const note = document.getElementById('note');
  note.textContent = NOTE + release;
  note.hidden = false;
}

let view = null;
start({
  font: 'Temple Sans',
  generic: 'sans-serif',
  onBoot(boot) {
    if (hasWebGL2()) {
      view = viewer();
      bindButtons(view);
      view.showEra('second');
      view.setLook(boot.theme?.mode === 'dark');
    } else {
      withoutWebGL2();
    }
    showVersion(boot);
  },
});
/** @type {any} */ (window).Kerenta.on('theme.changed', (theme) => view?.setLook(theme?.mode === 'dark'));
