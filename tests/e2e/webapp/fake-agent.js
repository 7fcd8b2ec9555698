// A stand-in for the agent's dashboard server: the same fixed file table, response headers,
// Host/Origin/pairing rules and WebSocket messages, with a state the test controls.
// Run alone for development: node fake-agent.js [port] [--pair]
'use strict';

const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const zlib = require('node:zlib');
const { WebSocketServer } = require('ws');

const CSP = "default-src 'self'; connect-src 'self' ws: wss:; img-src 'self' data:; frame-ancestors 'none'";

const FILES = {
  '/': ['index.html', 'text/html; charset=utf-8'],
  '/app.js': ['app.js', 'text/javascript; charset=utf-8'],
  '/style.css': ['style.css', 'text/css; charset=utf-8'],
  '/manifest.webmanifest': ['manifest.webmanifest', 'application/manifest+json'],
  '/favicon.svg': ['favicon.svg', 'image/svg+xml'],
  '/qvx-logo.png': ['qvx-logo.png', 'image/png'],
  '/icon-180.png': ['icon-180.png', 'image/png'],
  '/icon-512.png': ['icon-512.png', 'image/png'],
};

const BUNDLE_ID = /^(?![.-])(?!.*\.\.)(?!.*\.$)[A-Za-z0-9._-]{1,64}$/;
const REASONS = { 200: 'OK', 400: 'Bad Request', 401: 'Unauthorized', 403: 'Forbidden', 404: 'Not Found', 405: 'Method Not Allowed' };

function headers(type, length, cache) {
  return {
    'Content-Type': type,
    'Content-Length': String(length),
    'Cache-Control': cache ? 'private, max-age=300' : 'no-store',
    'X-Content-Type-Options': 'nosniff',
    'Referrer-Policy': 'no-referrer',
    'Content-Security-Policy': CSP,
    Connection: 'close',
  };
}

function plain(res, status) {
  const body = status + ' ' + REASONS[status] + '\n';
  res.writeHead(status, REASONS[status], headers('text/plain; charset=utf-8', Buffer.byteLength(body), false));
  res.end(body);
}

function json(res, status, value, cookie) {
  const body = JSON.stringify(value);
  const h = headers('application/json', Buffer.byteLength(body), false);
  if (cookie) h['Set-Cookie'] = cookie;
  res.writeHead(status, REASONS[status], h);
  res.end(body);
}

// A small rounded-square PNG in a colour taken from the bundle identifier.
function iconPNG(bundleID) {
  const size = 64;
  const digest = crypto.createHash('sha256').update(bundleID).digest();
  const [r, g, b] = [60 + (digest[0] % 160), 60 + (digest[1] % 160), 60 + (digest[2] % 160)];
  const raw = Buffer.alloc((size * 4 + 1) * size);
  for (let y = 0; y < size; y++) {
    raw[y * (size * 4 + 1)] = 0;
    for (let x = 0; x < size; x++) {
      const o = y * (size * 4 + 1) + 1 + x * 4;
      const dx = Math.max(0, Math.abs(x - 31.5) - 18);
      const dy = Math.max(0, Math.abs(y - 31.5) - 18);
      const inside = Math.hypot(dx, dy) < 13;
      const light = (x + y) / (2 * size);
      raw[o] = Math.round(r + (255 - r) * light * 0.3);
      raw[o + 1] = Math.round(g + (255 - g) * light * 0.3);
      raw[o + 2] = b;
      raw[o + 3] = inside ? 255 : 0;
    }
  }
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32 ? zlib.crc32(body) : crc32(body));
    return Buffer.concat([len, body, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0);
  ihdr.writeUInt32BE(size, 4);
  ihdr[8] = 8;
  ihdr[9] = 6;
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

function crc32(buf) {
  let c = ~0;
  for (const byte of buf) {
    c ^= byte;
    for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
  }
  return ~c >>> 0;
}

const now = () => Math.floor(Date.now() / 1000);

// A state message with every card, in the protocol's own field names.
function fullState() {
  return {
    type: 'state',
    apps: [
      { bundleID: 'org.mozilla.firefox', name: 'Firefox', frontmost: true, hidden: false },
      { bundleID: 'com.microsoft.teams2', name: 'Microsoft Teams', frontmost: false, hidden: false, badge: '3' },
      { bundleID: 'com.microsoft.Outlook', name: 'Outlook', frontmost: false, hidden: false, badge: '12' },
      { bundleID: 'com.spotify.client', name: 'Spotify', frontmost: false, hidden: false },
      { bundleID: 'org.gnome.Terminal', name: 'Terminal', frontmost: false, hidden: true },
      { bundleID: 'com.visualstudio.code', name: 'Visual Studio Code', frontmost: false, hidden: false },
      { bundleID: 'org.gnome.Nautilus', name: 'Files', frontmost: false, hidden: false },
    ],
    pinned: [
      { id: 'mail', label: 'Mail', icon: 'app:com.microsoft.Outlook' },
      { id: 'standup', label: 'Stand-up', icon: '☕' },
      { id: 'music', label: 'Play / pause', icon: 'play' },
      { id: 'calc', label: 'Calculator' },
    ],
    launcher: [
      { id: 'launch.org.mozilla.firefox', label: 'Firefox', icon: 'app:org.mozilla.firefox' },
      { id: 'launch.com.microsoft.Word', label: 'Word', icon: 'app:com.microsoft.Word' },
      { id: 'launch.com.microsoft.Excel', label: 'Excel', icon: 'app:com.microsoft.Excel' },
      { id: 'launch.org.gimp.GIMP', label: 'GIMP', icon: 'app:org.gimp.GIMP' },
    ],
    launcherEditable: true,
    edge: [
      { folder: 'Default', name: 'Personal', colour: '#3b82f6' },
      { folder: 'Profile 1', name: 'Work', colour: '#f97316' },
      { folder: 'Profile 2', name: 'Testing' },
    ],
    browser: { bundleID: 'com.microsoft.edgemac', name: 'Microsoft Edge' },
    media: {
      player: 'Spotify', icon: 'app:com.spotify.client', playing: true,
      title: 'Paper Lanterns', artist: 'The Quiet Hours', album: 'Harbour Lights',
      art: '3fa9c2d41b7e8a06', duration: 245, position: 61,
    },
    volume: 40,
    recent: [
      { id: '1f2e3d4c5b6a7988', name: 'Quarterly plan', folder: 'Planning', kind: 'docx', used: now() - 600, app: 'com.microsoft.Word' },
      { id: '0a1b2c3d4e5f6071', name: 'Budget 2027', folder: 'Finance', kind: 'xlsx', used: now() - 7200, app: 'com.microsoft.Excel' },
      { id: 'aabbccddeeff0011', name: 'Board deck', folder: 'Shared', kind: 'pptx', used: now() - 90000 },
      { id: '5566778899aabbcc', name: 'Lease', folder: 'Home', kind: 'pdf', used: now() - 200000 },
    ],
    meeting: { live: true, inMeeting: true, muted: true, camera: false, hand: false, blurred: true, recording: true, reactions: true, known: false },
    next: { title: 'Design review', start: now() + 900, end: now() + 2700, canJoin: true },
    lights: [
      { id: '9f8e7d6c5b4a3921', name: 'Key Light Left', on: true, brightness: 60, temperature: 213 },
      { id: '1a2b3c4d5e6f7081', name: 'Key Light Air', on: false, brightness: 25, temperature: 300 },
    ],
    windowLists: true,
    desktops: true,
    overview: true,
    folders: ['Desktop', 'Documents', 'Downloads', 'OneDrive'],
    lockButton: true,
    quick: { focus: true, capture: true, awake: false },
    newItems: [
      { bundleID: 'com.microsoft.Outlook', label: 'New email' },
      { bundleID: 'com.microsoft.Word', label: 'New document' },
      { bundleID: 'com.microsoft.teams2', label: 'New chat' },
    ],
    system: true,
  };
}

// What a configuration with nothing optional sends.
function minimalState() {
  return { type: 'state', apps: [], pinned: [], launcher: [], launcherEditable: false, edge: [] };
}

const SAMPLE = {
  cpu: 23, memoryUsed: Math.round(9.3 * 2 ** 30), memoryTotal: 16 * 2 ** 30, diskUsed: 412e9, diskTotal: 994e9,
  down: 1.4e6, up: 220e3, battery: 81, charging: true, uptime: 3 * 86400 + 4 * 3600 + 120, os: 'Debian GNU/Linux 12',
};

const INSTALLED = [
  { bundleID: 'org.mozilla.firefox', label: 'Firefox' },
  { bundleID: 'org.gimp.GIMP', label: 'GIMP' },
  { bundleID: 'org.inkscape.Inkscape', label: 'Inkscape' },
  { bundleID: 'org.libreoffice.Writer', label: 'LibreOffice Writer' },
  { bundleID: 'com.microsoft.Word', label: 'Word' },
  { bundleID: 'com.microsoft.Excel', label: 'Excel' },
  { bundleID: 'org.gnome.Calculator', label: 'Calculator' },
  { bundleID: 'org.videolan.VLC', label: 'VLC' },
];

// Three windows, or as many as asked for (the agent lists at most 24 of one app).
function windowsOf(bundleID, app, count = 3) {
  const three = [
    { id: '00112233445566a1', title: 'Quillaby — design notes', minimised: false, fullScreen: false, bundleID, app },
    { id: '00112233445566a2', title: 'Inbox (12)', minimised: true, fullScreen: false, bundleID, app },
    { id: '00112233445566a3', title: 'Release checklist', minimised: false, fullScreen: true, bundleID, app },
  ];
  if (count === 3) return three;
  return Array.from({ length: count }, (_, i) => ({ ...three[i % 3], id: '0011223344556' + String(i).padStart(3, '0'), title: three[i % 3].title + ' ' + (i + 1) }));
}

async function startFakeAgent(options = {}) {
  const dashboard = options.dashboard || path.resolve(__dirname, '../../../resources/Dashboard');
  const requiresPairing = !!options.requiresPairing;
  const code = options.code || '123456';
  const ticket = options.ticket || '0123456789abcdef0123456789abcdef';
  const art = fs.readFileSync(path.join(__dirname, 'fixtures', 'art.jpg'));
  const tokens = new Set();

  const agent = {
    state: options.state || fullState(),
    locked: false,
    messages: [], // every client message, parsed
    pairRequests: [], // every /pair body
    requests: [], // every request path
    connections: 0, // WebSockets accepted so far
    sockets: new Set(),
    sample: SAMPLE, // null: no system figures are sent
    heartbeats: true, // false: the agent goes silent without closing the socket
    // How each message ends, as the agent's outcome text: a function of the message; "ok" when
    // it gives nothing. null: no outcome is sent (an agent from before outcomes).
    outcome: () => 'ok',
    windowCount: 3, // windows listed for an app
  };

  function version() {
    const h = crypto.createHash('sha256');
    for (const f of ['index.html', 'app.js', 'style.css']) {
      try { h.update(fs.readFileSync(path.join(dashboard, f))); } catch (e) { /* adds nothing */ }
    }
    return h.digest('hex').slice(0, 12);
  }

  function cookieToken(req) {
    const m = /(?:^|;\s*)qvx_device=([^;]+)/.exec(req.headers.cookie || '');
    return m ? m[1] : null;
  }

  let port = 0;
  const hostOK = (req) => {
    const host = String(req.headers.host || '').toLowerCase();
    return host === '127.0.0.1:' + port || host === 'localhost:' + port;
  };
  const originOK = (req) => {
    const host = String(req.headers.host || '').toLowerCase();
    const origin = String(req.headers.origin || '').toLowerCase();
    return origin === 'http://' + host || origin === 'https://' + host;
  };
  const authorised = (req) => !requiresPairing || tokens.has(cookieToken(req));

  const send = (ws, msg) => { if (ws.readyState === ws.OPEN) ws.send(JSON.stringify(msg)); };
  agent.broadcast = (msg) => { for (const ws of agent.sockets) send(ws, msg); };
  agent.current = () => (agent.locked ? { type: 'locked' } : agent.state);
  agent.setState = (s) => { agent.state = s; agent.broadcast(agent.current()); };
  agent.lock = () => { agent.locked = true; agent.broadcast({ type: 'locked' }); };
  agent.unlock = () => { agent.locked = false; agent.broadcast(agent.state); };
  agent.dropAll = () => { for (const ws of agent.sockets) ws.terminate(); };
  agent.pushSample = () => { if (!agent.locked && agent.state.system && agent.sample) agent.broadcast({ type: 'system', stats: agent.sample }); };

  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    const p = url.pathname;
    agent.requests.push(req.method + ' ' + p);
    if (!hostOK(req)) return plain(res, 403);
    if (req.method === 'POST' && p === '/pair') {
      if (!requiresPairing || !originOK(req) || agent.locked) return plain(res, 403);
      const length = Number(req.headers['content-length']);
      if (!(length >= 1 && length <= 512)) return plain(res, 400);
      let body = '';
      req.on('data', (d) => { body += d; });
      req.on('end', () => {
        let v = null;
        try { v = JSON.parse(body); } catch (e) { v = null; }
        agent.pairRequests.push(v);
        const given = v && (typeof v.code === 'string' ? v.code : v.ticket);
        const good = v && typeof v === 'object' && (!!v.code !== !!v.ticket) && (given === code || given === ticket);
        if (!good) return json(res, 403, { paired: false });
        const token = crypto.randomBytes(32).toString('base64url');
        tokens.add(token);
        return json(res, 200, { paired: true }, 'qvx_device=' + token + '; Path=/; Max-Age=31536000; HttpOnly; SameSite=Strict');
      });
      return undefined;
    }
    if (req.method !== 'GET') return plain(res, 405);
    if (p === '/session') return json(res, 200, { paired: authorised(req), version: version() });
    if (p === '/ws') return plain(res, 400); // only reached without an upgrade
    if (p.startsWith('/icon/') && p.endsWith('.png')) {
      if (!authorised(req)) return plain(res, 401);
      if (agent.locked) return plain(res, 403);
      const id = p.slice(6, -4);
      if (!BUNDLE_ID.test(id) || (options.missingIcons || []).includes(id)) return plain(res, 404);
      const png = iconPNG(id);
      res.writeHead(200, 'OK', headers('image/png', png.length, true));
      return res.end(png);
    }
    if (p.startsWith('/art/')) {
      if (!authorised(req)) return plain(res, 401);
      if (agent.locked) return plain(res, 403);
      if (!/^[0-9A-Fa-f]{1,32}$/.test(p.slice(5))) return plain(res, 404);
      res.writeHead(200, 'OK', headers('image/jpeg', art.length, true));
      return res.end(art);
    }
    const file = FILES[p];
    if (!file) return plain(res, 404);
    let data;
    try { data = fs.readFileSync(path.join(dashboard, file[0])); } catch (e) { return plain(res, 404); }
    res.writeHead(200, 'OK', headers(file[1], data.length, false));
    return res.end(data);
  });

  const wss = new WebSocketServer({ noServer: true, maxPayload: 4096 });
  server.on('upgrade', (req, socket, head) => {
    const refuse = (status) => {
      socket.end('HTTP/1.1 ' + status + ' ' + REASONS[status] + '\r\nContent-Length: 0\r\nConnection: close\r\n\r\n');
    };
    if (!hostOK(req)) return refuse(403);
    if (new URL(req.url, 'http://x').pathname !== '/ws') return refuse(404);
    if (!originOK(req)) return refuse(403);
    if (!authorised(req)) return refuse(401);
    return wss.handleUpgrade(req, socket, head, (ws) => {
      agent.connections++;
      agent.sockets.add(ws);
      ws.on('close', () => agent.sockets.delete(ws));
      send(ws, agent.current());
      if (!agent.locked && agent.state.system && agent.sample) send(ws, { type: 'system', stats: agent.sample });
      ws.on('message', (data, isBinary) => {
        if (isBinary) return;
        let m;
        try { m = JSON.parse(String(data)); } catch (e) { m = { unparsable: String(data) }; }
        agent.messages.push(m);
        if (!agent.locked) reply(ws, m);
        if (agent.outcome) send(ws, { type: 'outcome', outcome: agent.locked ? 'refused: locked' : agent.outcome(m) || 'ok' });
      });
    });
  });

  // The list replies the real agent sends to the dashboard that asked.
  function reply(ws, m) {
    const s = agent.state;
    if (m.type === 'library' && s.folders) send(ws, { type: 'library', library: INSTALLED });
    if (m.type === 'launcher' && s.launcherEditable) {
      const listed = new Set(s.launcher.map((b) => b.id.replace(/^launch\./, '')));
      if (m.op === 'add' || m.op === 'remove' || m.op === 'move') {
        let ids = s.launcher.map((b) => b.id.replace(/^launch\./, ''));
        if (m.op === 'add' && !listed.has(m.bundleID)) ids.push(m.bundleID);
        if (m.op === 'remove') ids = ids.filter((x) => x !== m.bundleID);
        if (m.op === 'move' && listed.has(m.bundleID)) {
          ids = ids.filter((x) => x !== m.bundleID);
          ids.splice(Math.max(0, Math.min(m.to, ids.length)), 0, m.bundleID);
        }
        const label = (id) => (INSTALLED.find((a) => a.bundleID === id) || { label: id }).label;
        s.launcher = ids.map((id) => ({ id: 'launch.' + id, label: label(id), icon: 'app:' + id }));
        agent.broadcast(s);
      }
      const now2 = new Set(s.launcher.map((b) => b.id.replace(/^launch\./, '')));
      send(ws, { type: 'installed', installed: INSTALLED.filter((a) => !now2.has(a.bundleID)) });
    }
    if (m.type === 'app' && m.verb === 'windows' && s.windowLists) {
      const app = s.apps.find((a) => a.bundleID === m.bundleID);
      if (app) send(ws, { type: 'windows', bundleID: app.bundleID, windows: windowsOf(app.bundleID, app.name, agent.windowCount) });
    }
    if (m.type === 'desktops' && s.desktops) {
      const all = [];
      for (const a of s.apps.filter((x) => !x.hidden).slice(0, 3)) all.push(...windowsOf(a.bundleID, a.name).slice(0, 2).map((w, i) => ({ ...w, id: w.id.slice(0, 14) + String(all.length + i).padStart(2, '0') })));
      send(ws, { type: 'desktops', windows: all });
    }
    if (m.type === 'awake' && s.quick && typeof s.quick.awake === 'boolean') {
      s.quick.awake = m.on === true;
      agent.broadcast(s);
    }
  }

  const beat = setInterval(() => { if (agent.heartbeats) agent.broadcast({ type: 'heartbeat' }); }, 1000);
  const samples = setInterval(() => { if (agent.heartbeats) agent.pushSample(); }, 2000);

  await new Promise((resolve) => server.listen(options.port || 0, '127.0.0.1', resolve));
  port = server.address().port;
  agent.port = port;
  agent.url = 'http://127.0.0.1:' + port + '/';
  agent.ticket = ticket;
  agent.code = code;
  // The agent gone from the network: connections refused until start() listens on the same port.
  agent.stop = () => new Promise((resolve) => {
    for (const ws of agent.sockets) ws.terminate();
    server.closeAllConnections();
    server.close(() => resolve());
  });
  agent.start = () => new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
  agent.close = () => new Promise((resolve) => {
    clearInterval(beat);
    clearInterval(samples);
    for (const ws of agent.sockets) ws.terminate();
    wss.close();
    server.closeAllConnections && server.closeAllConnections();
    server.close(() => resolve());
  });
  return agent;
}

module.exports = { startFakeAgent, fullState, minimalState };

if (require.main === module) {
  const port = Number(process.argv[2]) || 8442;
  startFakeAgent({ port, requiresPairing: process.argv.includes('--pair') }).then((a) => {
    console.log('fake agent on ' + a.url + (process.argv.includes('--pair') ? ' (pairing code ' + a.code + ', ticket ' + a.ticket + ')' : ''));
    setInterval(() => {
      const m = a.state.media;
      if (m && m.playing) m.position = Math.min(m.duration, m.position + 5);
      a.broadcast(a.state);
    }, 5000);
  });
}
