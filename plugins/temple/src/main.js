// The 3D Temple model.
import { start } from '../../common/theme.js';

start({
  font: 'Temple Sans',
  generic: 'sans-serif',
  onBoot() {
    document.getElementById('app').textContent = 'בית המקדש בתלת־ממד';
  },
});
