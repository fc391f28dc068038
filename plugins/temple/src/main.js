// The 3D Temple model: one WebGL 2 canvas drawn only when something changed,
// Hebrew labels laid over it, the era and view buttons, and the version note.
import { AmbientLight, Color, DirectionalLight, Fog, PerspectiveCamera, Scene, Vector3, WebGLRenderer } from 'three';
import { start } from '../../common/theme.js';
import { cameraControls } from './camera.js';
import { eras } from './scene.js';
import { NOTE, newerRelease } from './version.js';

const NO_WEBGL2 = 'לתצוגה התלת־ממדית נדרש WebGL 2, והוא אינו זמין בדפדפן זה.';
const MAX_PIXEL_RATIO = 2;

/** Sky and light for each theme: the dark theme shows the model at dusk. */
const looks = {
  light: { sky: 0xc9dbe6, sun: 1.9, ambient: 1.1, sunColour: 0xfff1d6 },
  dark: { sky: 0x151b26, sun: 0.75, ambient: 0.55, sunColour: 0xb8c4e0 },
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
  const sun = new DirectionalLight(0xffffff, 1);
  sun.position.set(120, 260, 160);
  const ambient = new AmbientLight(0xffffff, 1);
  scene.add(sun, ambient);
  scene.fog = new Fog(0xffffff, 600, 2600);
  let model = null;
  let labels = [];
  let scheduled = false;
  let frames = 0;
  const point = new Vector3();

  function placeLabels() {
    const { clientWidth: w, clientHeight: h } = canvas;
    for (const { element, at } of labels) {
      point.copy(at).project(camera);
      const visible = point.z < 1 && Math.abs(point.x) <= 1.05 && Math.abs(point.y) <= 1.05;
      element.hidden = !visible;
      if (visible) element.style.transform = `translate(${((point.x + 1) / 2) * w}px, ${((1 - point.y) / 2) * h}px) translate(-50%, -100%)`;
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
    if (model) scene.remove(model.group);
    model = eras[key]();
    scene.add(model.group);
    labels = model.labels.map(([text, at]) => {
      const element = document.createElement('div');
      element.className = 'label';
      element.textContent = text;
      return { element, at };
    });
    labelLayer.replaceChildren(...labels.map(({ element }) => element));
    controls.show(model);
  }

  function setLook(dark) {
    const look = looks[dark ? 'dark' : 'light'];
    scene.background = new Color(look.sky);
    scene.fog.color.set(look.sky);
    sun.intensity = look.sun;
    sun.color.set(look.sunColour);
    ambient.intensity = look.ambient;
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
