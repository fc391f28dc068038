// The model: the Temple Mount and the Temple of each era, built from boxes and
// cylinders (lit flat by light.js), and the places its Hebrew labels point at. Units are metres; +x is east (the sanctuary faces east), +z is south.
import { BoxGeometry, Color, CylinderGeometry, Group, Mesh, MeshBasicMaterial, Vector3 } from 'three';

const colours = {
  earth: 0x8b7d5c,
  platform: 0xcbbd9c,
  wall: 0xd9ccab,
  court: 0xe2d7bd,
  stone: 0xefe6d0,
  roof: 0xd6c7a2,
  gold: 0xd6a93c,
  bronze: 0xa8713a,
  cedar: 0x7a5230,
  opening: 0x2c2219,
};

const materials = Object.fromEntries(Object.entries(colours).map(([name, colour]) =>
  [name, new MeshBasicMaterial({ color: new Color(colour) })]));

const unitBox = new BoxGeometry(1, 1, 1);

/**
 * A box standing on `base`, centred on x and z.
 * @param {Group} group @param {keyof colours} material
 * @param {[number, number, number]} at x, base, z @param {[number, number, number]} size width (x), height, depth (z)
 */
function box(group, material, [x, base, z], [w, h, d]) {
  const mesh = new Mesh(unitBox, materials[material]);
  mesh.scale.set(w, h, d);
  mesh.position.set(x, base + h / 2, z);
  group.add(mesh);
  return mesh;
}

/** A box spanning x0..x1 and z0..z1. */
const span = (group, material, [x0, x1], [z0, z1], base, h) =>
  box(group, material, [(x0 + x1) / 2, base, (z0 + z1) / 2], [x1 - x0, h, z1 - z0]);

function cylinder(group, material, [x, base, z], radiusTop, radiusBottom, h, sides = 12) {
  const mesh = new Mesh(new CylinderGeometry(radiusTop, radiusBottom, h, sides), materials[material]);
  mesh.position.set(x, base + h / 2, z);
  group.add(mesh);
  return mesh;
}

/** Four walls of thickness t around x0..x1, z0..z1. */
function walls(group, material, [x0, x1], [z0, z1], base, h, t) {
  span(group, material, [x0, x1], [z0, z0 + t], base, h);
  span(group, material, [x0, x1], [z1 - t, z1], base, h);
  span(group, material, [x0, x0 + t], [z0 + t, z1 - t], base, h);
  span(group, material, [x1 - t, x1], [z0 + t, z1 - t], base, h);
}

/**
 * A gatehouse in a wall: a tower taller than the wall with a dark doorway on
 * both faces. `facing` is the axis the passage runs along.
 */
function gate(group, material, [x, base, z], facing, [w, h, d], door = [w * 0.4, h * 0.55]) {
  const [dw, dh] = door;
  const alongX = facing === 'x';
  box(group, material, [x, base, z], alongX ? [d, h, w] : [w, h, d]);
  box(group, 'opening', [x, base, z], alongX ? [d + 0.4, dh, dw] : [dw, dh, d + 0.4]);
}

/** The ground and the mount's platform with its retaining walls. */
function mount(group, [x0, x1], [z0, z1], height) {
  box(group, 'earth', [0, -height - 2, 0], [6000, 2, 6000]);
  span(group, 'platform', [x0, x1], [z0, z1], -height, height);
}

/** The altar with its horns. */
function altar(group, material, [x0, x1], [z0, z1], base, h) {
  span(group, material, [x0, x1], [z0, z1], base, h);
  for (const x of [x0 + 0.6, x1 - 0.6]) for (const z of [z0 + 0.6, z1 - 0.6]) box(group, material, [x, base + h, z], [1.2, 1.2, 1.2]);
}

/** Solomon's Temple: a smaller mount, one inner court, the house with its side chambers, the pillars and the sea. */
function firstTemple() {
  const group = new Group();
  mount(group, [-85, 55], [-55, 55], 10);
  walls(group, 'wall', [-85, 55], [-55, 55], 0, 4, 3);
  gate(group, 'wall', [53.5, 0, 0], 'x', [14, 9, 5]);
  gate(group, 'wall', [-20, 0, 53.5], 'z', [12, 8, 5]);
  // The inner court, raised, behind a wall of three rows of stone and a row of cedar.
  span(group, 'court', [-70, 25], [-30, 30], 0, 1.5);
  for (const [xs, zs] of [[[-70, 25], [-30, -28.5]], [[-70, 25], [28.5, 30]], [[-70, -68.5], [-28.5, 28.5]], [[23.5, 25], [-28.5, -4]], [[23.5, 25], [4, 28.5]]]) {
    span(group, 'wall', xs, zs, 1.5, 2.4);
    span(group, 'cedar', xs, zs, 3.9, 0.6);
  }
  gate(group, 'wall', [24.25, 1.5, 0], 'x', [9, 7, 3]);
  // The house: porch, hall and the Holy of Holies, with three storeys of side chambers.
  const floor = 1.5;
  span(group, 'stone', [-30, -25], [-6, 6], floor, 20);
  box(group, 'opening', [-24.9, floor, 0], [0.4, 9, 4]);
  span(group, 'gold', [-30.2, -24.8], [-6.2, 6.2], floor + 19, 1.2);
  span(group, 'stone', [-50, -30], [-5, 5], floor, 15);
  span(group, 'stone', [-60, -50], [-5, 5], floor, 10);
  span(group, 'roof', [-50, -30], [-5.2, 5.2], floor + 15, 0.5);
  for (const zs of [[-9, -5], [5, 9]]) span(group, 'roof', [-63, -30], zs, floor, 8);
  span(group, 'roof', [-63, -60], [-5, 5], floor, 8);
  // Jachin and Boaz before the porch.
  for (const z of [-3.6, 3.6]) {
    cylinder(group, 'bronze', [-22.5, floor, z], 0.9, 0.9, 9);
    cylinder(group, 'bronze', [-22.5, floor + 9, z], 1.4, 1.0, 2.5);
  }
  // The bronze altar with its steps on the east.
  altar(group, 'bronze', [-10, 0], [-5, 5], floor, 5);
  for (let step = 0; step < 4; step++) span(group, 'bronze', [0, 6 - step * 1.5], [-2, 2], floor, 1.25 * (step + 1));
  // The sea of cast bronze on twelve oxen, three facing each way.
  const sea = [-14, floor, 18];
  for (let i = 0; i < 12; i++) {
    const angle = (i / 12) * Math.PI * 2;
    box(group, 'bronze', [sea[0] + Math.cos(angle) * 1.9, floor, sea[2] + Math.sin(angle) * 1.9], [0.8, 1.5, 0.8]);
  }
  cylinder(group, 'bronze', [sea[0], floor + 1.5, sea[2]], 2.6, 2.1, 2.5, 20);
  return {
    group,
    labels: [
      ['ההיכל', new Vector3(-40, 19, 0)],
      ['המזבח', new Vector3(-5, 8.5, 0)],
      ['ים הנחושת', new Vector3(-14, 6.5, 18)],
      ['יכין ובועז', new Vector3(-22.5, 14.5, 0)],
    ],
    view: { target: new Vector3(-18, 2, 0), radius: 130 },
    bounds: [[-80, 50], [-50, 50]],
    walk: { position: new Vector3(18, floor + 1.7, 0), yaw: Math.PI },
  };
}

/** Herod's Temple: the great platform, the courts, the women's court and the Nicanor gate. */
function secondTemple() {
  const group = new Group();
  mount(group, [-150, 150], [-110, 110], 12);
  // Porticoes around the mount, the royal one on the south.
  walls(group, 'wall', [-150, 150], [-110, 110], 0, 10, 8);
  span(group, 'roof', [-150, 150], [94, 110], 0, 18);
  gate(group, 'wall', [146, 0, 0], 'x', [16, 16, 10]);
  for (const x of [-40, 40]) gate(group, 'wall', [x, 0, 104], 'z', [14, 22, 14]);
  // The court, raised, with its gatehouses.
  const court = 3;
  span(group, 'court', [-95, 25], [-40, 40], 0, court);
  walls(group, 'wall', [-95, 25], [-40, 40], court, 14, 3);
  for (const x of [-60, -25, 5]) {
    gate(group, 'wall', [x, court, -38.5], 'z', [10, 20, 6]);
    gate(group, 'wall', [x, court, 38.5], 'z', [10, 20, 6]);
  }
  // The women's court with its four corner chambers and eastern gate.
  span(group, 'court', [25, 90], [-32.5, 32.5], 0, 0.6);
  walls(group, 'wall', [25, 90], [-32.5, 32.5], 0.6, 12, 3);
  for (const x of [31, 84]) for (const z of [-26.5, 26.5]) box(group, 'roof', [x, 0.6, z], [10, 8, 10]);
  gate(group, 'wall', [88.5, 0.6, 0], 'x', [12, 18, 6]);
  // The Nicanor gate, of bronze, up fifteen steps from the women's court.
  for (let step = 0; step < 5; step++) span(group, 'stone', [25, 33 - step * 1.6], [-9, 9], 0, 0.6 * (step + 1));
  gate(group, 'bronze', [25, court, 0], 'x', [16, 22, 7], [6, 13]);
  // The sanctuary: the broad porch, then the hall and the Holy of Holies, its front overlaid with gold.
  span(group, 'stone', [-42, -36], [-25, 25], court, 50);
  box(group, 'opening', [-35.8, court, 0], [0.5, 20, 10]);
  span(group, 'gold', [-42.2, -35.6], [-25.2, 25.2], court + 48, 2);
  span(group, 'gold', [-35.7, -35.5], [-6, 6], court + 20, 1);
  span(group, 'stone', [-88, -42], [-17.5, 17.5], court, 32);
  span(group, 'roof', [-88, -42], [-18, 18], court + 32, 1);
  span(group, 'roof', [-88, -76], [-10, 10], court + 33, 3);
  // The altar of unhewn stone with its ramp on the south.
  altar(group, 'stone', [-22, -6], [-8, 8], court, 5);
  const ramp = box(group, 'stone', [-14, court, 16.5], [8, 1, 17.5]);
  ramp.rotation.x = -Math.atan2(5, 17);
  ramp.position.y = court + 2.3;
  return {
    group,
    labels: [
      ['ההיכל', new Vector3(-39, court + 54, 0)],
      ['המזבח', new Vector3(-14, court + 8, 0)],
      ['עזרת נשים', new Vector3(57, 14, 0)],
      ['שער ניקנור', new Vector3(25, court + 25, 0)],
    ],
    view: { target: new Vector3(-5, 6, 0), radius: 300 },
    bounds: [[-142, 142], [-102, 92]],
    walk: { position: new Vector3(70, 2.3, 0), yaw: Math.PI },
  };
}

/** The model of each era, by the key of its button. */
export const eras = { first: firstTemple, second: secondTemple };
