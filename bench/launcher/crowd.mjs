// A slowloris crowd: SIZE connections to the launcher that send one header line every
// 5 s, never finish their request, and reconnect when closed. Runs until killed.
// Usage: node bench/launcher/crowd.mjs SIZE
import { connect } from 'node:net';
import { host, port } from '../../tests/support/launcher.mjs';

const size = Number(process.argv[2] || 2000);
const open = () => {
  const socket = connect({ host, port });
  socket.on('error', () => {});
  socket.on('connect', () => socket.write('GET / HTTP/1.1\r\nHost: 127.0.0.1:47629\r\n'));
  const trickle = setInterval(() => socket.write('X-Slow: 1\r\n'), 5000);
  socket.on('close', () => { clearInterval(trickle); setTimeout(open, 10); });
};
for (let i = 0; i < size; i++) open();
