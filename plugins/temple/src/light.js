// Lighting baked into the model: one sun and an ambient term, worked out once
// per face (flat Lambert shading) and stored as vertex colours, so the whole
// model is one mesh drawn in one call with the cheapest shader there is. Under
// software rendering that is what keeps an orbit smooth. A change of theme
// only relights the colours.
import { BufferAttribute, BufferGeometry, Color, Mesh, MeshBasicMaterial, Vector3 } from 'three';

const SUN = new Vector3(0.75, 0.55, 0.35).normalize();

/**
 * @param {import('three').Group} group the model as meshes with Lambert materials
 * @returns {{ mesh: Mesh, relight: (look: { ambient: number, sun: number, tint: number }) => void }}
 */
export function bake(group) {
  group.updateMatrixWorld(true);
  const positions = [];
  const bases = [];
  const facing = [];
  const [a, b, c, ab, ac] = [new Vector3(), new Vector3(), new Vector3(), new Vector3(), new Vector3()];
  group.traverse((object) => {
    if (!(object instanceof Mesh)) return;
    const geometry = object.geometry.index ? object.geometry.toNonIndexed() : object.geometry.clone();
    geometry.applyMatrix4(object.matrixWorld);
    const at = geometry.getAttribute('position');
    const base = /** @type {any} */ (object.material).color;
    for (let i = 0; i < at.count; i += 3) {
      a.fromBufferAttribute(at, i);
      b.fromBufferAttribute(at, i + 1);
      c.fromBufferAttribute(at, i + 2);
      const lit = Math.max(0, ab.subVectors(b, a).cross(ac.subVectors(c, a)).normalize().dot(SUN));
      for (const v of [a, b, c]) {
        positions.push(v.x, v.y, v.z);
        bases.push(base.r, base.g, base.b);
        facing.push(lit);
      }
    }
  });
  const geometry = new BufferGeometry();
  geometry.setAttribute('position', new BufferAttribute(new Float32Array(positions), 3));
  const colours = new BufferAttribute(new Float32Array(bases.length), 3);
  geometry.setAttribute('color', colours);
  const mesh = new Mesh(geometry, new MeshBasicMaterial({ vertexColors: true }));
  const tint = new Color();

  function relight({ ambient, sun, tint: hex }) {
    tint.setHex(hex);
    const out = /** @type {Float32Array} */ (colours.array);
    for (let v = 0; v < facing.length; v++) {
      const light = ambient + sun * facing[v];
      out[v * 3] = bases[v * 3] * light * tint.r;
      out[v * 3 + 1] = bases[v * 3 + 1] * light * tint.g;
      out[v * 3 + 2] = bases[v * 3 + 2] * light * tint.b;
    }
    colours.needsUpdate = true;
  }
  return { mesh, relight };
}
