// The two ways of looking at the model. Orbit ("מבט על") circles a target
// from above; walk ("סיור") stands at eye height and turns on the spot.
// Drag turns, the wheel and a pinch zoom, arrows turn, + and − zoom, W and S
// walk. Held keys move the view by the time that passed, so motion does not
// depend on the frame rate.
import { MathUtils, Vector3 } from 'three';

const TURN = 1.3; // radians per second while an arrow is held
const ZOOM = 1.9; // zoom factor per second while + or − is held
const DRAG = 0.006; // radians per pixel
const PHI = [0.12, 1.45]; // from straight above to nearly level
const PITCH = [-0.9, 0.9];
const FOV = [24, 80];
const START = { theta: 1.05, phi: 0.95, fov: 50 };
// The default distance frames the complex in a landscape frame; a narrower frame steps back.
const FIT_ASPECT = 1.5;

/** The action of a key, by its code (so it works with any keyboard layout) or its text. */
function keyAction(event) {
  switch (event.code) {
    case 'ArrowLeft': return 'left';
    case 'ArrowRight': return 'right';
    case 'ArrowUp': return 'up';
    case 'ArrowDown': return 'down';
    case 'KeyW': return 'forward';
    case 'KeyS': return 'back';
    case 'NumpadAdd': case 'Equal': return 'in';
    case 'NumpadSubtract': case 'Minus': return 'out';
    default: return event.key === '+' ? 'in' : event.key === '-' || event.key === '−' ? 'out' : '';
  }
}

/**
 * @param {import('three').PerspectiveCamera} camera
 * @param {() => void} changed called after every change of the view
 */
export function cameraControls(camera, changed) {
  const orbit = { target: new Vector3(), radius: 100, theta: START.theta, phi: START.phi, min: 10, max: 1000 };
  const walk = { position: new Vector3(), yaw: Math.PI, pitch: 0, fov: START.fov, bounds: [[-1, 1], [-1, 1]] };
  let mode = 'orbit';
  let era = null;
  const held = new Set();
  let last = 0;

  function apply() {
    if (mode === 'orbit') {
      const { target, theta, phi } = orbit;
      const radius = orbit.radius * Math.max(1, FIT_ASPECT / camera.aspect) ** 0.8;
      camera.fov = START.fov;
      camera.position.set(
        target.x + radius * Math.sin(phi) * Math.cos(theta),
        target.y + radius * Math.cos(phi),
        target.z + radius * Math.sin(phi) * Math.sin(theta),
      );
      camera.lookAt(target);
    } else {
      const { position, yaw, pitch } = walk;
      camera.fov = walk.fov;
      camera.position.copy(position);
      camera.lookAt(position.x + Math.cos(yaw) * Math.cos(pitch), position.y + Math.sin(pitch), position.z + Math.sin(yaw) * Math.cos(pitch));
    }
    camera.near = mode === 'orbit' ? Math.max(1, orbit.radius / 100) : 0.3;
    camera.far = 4000;
    camera.updateProjectionMatrix();
    changed();
  }

  function turn(dx, dy) {
    if (mode === 'orbit') {
      orbit.theta += dx;
      orbit.phi = MathUtils.clamp(orbit.phi - dy, PHI[0], PHI[1]);
    } else {
      walk.yaw += dx;
      walk.pitch = MathUtils.clamp(walk.pitch + dy, PITCH[0], PITCH[1]);
    }
  }

  /** Factor above 1 moves away (or widens the view), below 1 comes closer. */
  function zoom(factor) {
    if (mode === 'orbit') orbit.radius = MathUtils.clamp(orbit.radius * factor, orbit.min, orbit.max);
    else walk.fov = MathUtils.clamp(walk.fov * factor, FOV[0], FOV[1]);
  }

  function step(metres) {
    if (mode === 'orbit') {
      const ahead = new Vector3(-Math.cos(orbit.theta), 0, -Math.sin(orbit.theta));
      orbit.target.addScaledVector(ahead, metres * (orbit.radius / 60));
    } else {
      const { position, yaw, bounds } = walk;
      position.x = MathUtils.clamp(position.x + Math.cos(yaw) * metres, bounds[0][0], bounds[0][1]);
      position.z = MathUtils.clamp(position.z + Math.sin(yaw) * metres, bounds[1][0], bounds[1][1]);
    }
  }

  const rates = {
    left: (dt) => turn(-TURN * dt, 0),
    right: (dt) => turn(TURN * dt, 0),
    up: (dt) => turn(0, (mode === 'orbit' ? -1 : 1) * TURN * 0.6 * dt),
    down: (dt) => turn(0, (mode === 'orbit' ? 1 : -1) * TURN * 0.6 * dt),
    in: (dt) => zoom(ZOOM ** -dt),
    out: (dt) => zoom(ZOOM ** dt),
    forward: (dt) => step(12 * dt),
    back: (dt) => step(-12 * dt),
  };

  /** Applies held keys for the time since the last frame; true while something is still held. */
  function tick(now) {
    if (!held.size) return false;
    const dt = last ? Math.min(0.1, (now - last) / 1000) : 1 / 60;
    last = now;
    for (const action of held) rates[action](dt);
    apply();
    return true;
  }

  /** @param {HTMLCanvasElement} canvas @param {() => void} moving starts the frame loop */
  function attach(canvas, moving) {
    const pointers = new Map();
    const spread = () => {
      const [a, b] = [...pointers.values()];
      return Math.hypot(a.x - b.x, a.y - b.y);
    };
    let pinch = 0;
    canvas.addEventListener('pointerdown', (event) => {
      canvas.setPointerCapture(event.pointerId);
      pointers.set(event.pointerId, { x: event.clientX, y: event.clientY });
      if (pointers.size === 2) pinch = spread();
    });
    canvas.addEventListener('pointermove', (event) => {
      const was = pointers.get(event.pointerId);
      if (!was) return;
      const now = { x: event.clientX, y: event.clientY };
      if (pointers.size === 1) turn((now.x - was.x) * DRAG, (now.y - was.y) * DRAG * (mode === 'orbit' ? 1 : -1));
      pointers.set(event.pointerId, now);
      if (pointers.size === 2) {
        const next = spread();
        if (pinch > 0 && next > 0) zoom(pinch / next);
        pinch = next;
      }
      apply();
    });
    const release = (event) => { pointers.delete(event.pointerId); pinch = pointers.size === 2 ? spread() : 0; };
    canvas.addEventListener('pointerup', release);
    canvas.addEventListener('pointercancel', release);
    canvas.addEventListener('wheel', (event) => {
      event.preventDefault();
      zoom(Math.exp(MathUtils.clamp(event.deltaY, -200, 200) * 0.0015));
      apply();
    }, { passive: false });
    canvas.addEventListener('keydown', (event) => {
      const action = keyAction(event);
      if (!action || event.ctrlKey || event.metaKey || event.altKey) return;
      event.preventDefault();
      if (held.has(action)) return;
      if (!held.size) last = 0;
      held.add(action);
      moving();
    });
    canvas.addEventListener('keyup', (event) => held.delete(keyAction(event)));
    canvas.addEventListener('blur', () => held.clear());
  }

  /** Shows an era from its default places. */
  function show(model) {
    era = model;
    orbit.target.copy(model.view.target);
    orbit.radius = model.view.radius;
    orbit.min = model.view.radius / 12;
    orbit.max = model.view.radius * 2.5;
    orbit.theta = START.theta;
    orbit.phi = START.phi;
    walk.bounds = model.bounds;
    enterWalk();
    apply();
  }

  function enterWalk() {
    walk.position.copy(era.walk.position);
    walk.yaw = era.walk.yaw;
    walk.pitch = 0.05;
    walk.fov = START.fov;
  }

  /** @param {'orbit' | 'walk'} next */
  function setMode(next) {
    mode = next;
    if (mode === 'walk') enterWalk();
    apply();
  }

  return { attach, tick, show, setMode, refresh: apply };
}
