// Grace after meals: the text for the chosen customs and day.
import { start } from '../../common/theme.js';

start({
  font: 'Grace Serif',
  generic: 'serif',
  onBoot() {
    document.getElementById('app').textContent = 'ברכת המזון';
  },
});
