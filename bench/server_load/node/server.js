// The same load target on Node.js and the `ws` package, as small as such a server is written:
// every new session gets the state; a text "broadcast" from any session writes the state's JSON
// anew and sends it to every open session. Prints the port, then serves until SIGTERM.
//
//   node server.js STATE.json [PORT]
'use strict';
const fs = require('fs');
const { WebSocketServer, WebSocket } = require('ws');

const state = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const server = new WebSocketServer({ host: '127.0.0.1', port: Number(process.argv[3] || 0), perMessageDeflate: false });

server.on('listening', () => console.log(server.address().port));
server.on('connection', (socket) => {
  socket.send(JSON.stringify(state));
  socket.on('message', (data, isBinary) => {
    if (isBinary || data.toString() !== 'broadcast') return;
    const text = JSON.stringify(state);
    for (const client of server.clients) {
      if (client.readyState === WebSocket.OPEN) client.send(text);
    }
  });
});
process.on('SIGTERM', () => process.exit(0));
process.on('SIGINT', () => process.exit(0));
