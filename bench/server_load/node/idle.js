// The idle peer on Node.js and the `ws` package: every new session gets the state, and every
// session gets the same heartbeat frame on each whole second, as the agent sends it. Prints the
// port, then serves until SIGTERM.
//
//   node idle.js STATE.json [PORT]
'use strict';
const fs = require('fs');
const { WebSocketServer, WebSocket } = require('ws');

const state = fs.readFileSync(process.argv[2], 'utf8');
const heartbeat = JSON.stringify({ type: 'heartbeat' });
const server = new WebSocketServer({ host: '127.0.0.1', port: Number(process.argv[3] || 0), perMessageDeflate: false });

server.on('listening', () => console.log(server.address().port));
server.on('connection', (socket) => socket.send(state));

function beat() {
  for (const client of server.clients) {
    if (client.readyState === WebSocket.OPEN) client.send(heartbeat);
  }
  setTimeout(beat, 1000 - (Date.now() % 1000));
}
setTimeout(beat, 1000 - (Date.now() % 1000));
process.on('SIGTERM', () => process.exit(0));
process.on('SIGINT', () => process.exit(0));
