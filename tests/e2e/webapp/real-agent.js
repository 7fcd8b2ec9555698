// Starts the real panelwick binary for the browser test: a temporary home, a test
// configuration on a free loopback port, the dashboard folder of the source tree, a private
// bus with a stand-in logind whose lock state the test sets, and stand-in apps running as if
// launched from their desktop entries.
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.unref();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The stand-in logind of the agent's own end-to-end tests: one command per line, one answer each.
async function startLogind(source) {
  const script = path.join(source, 'tests', 'e2e', 'standins', 'fake_logind.py');
  const child = spawn('/usr/bin/python3', [script], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  const waiting = [];
  lines.on('line', (line) => { const w = waiting.shift(); if (w) w(line); });
  const next = () => new Promise((resolve) => waiting.push(resolve));
  const ready = await Promise.race([next(), sleep(10000).then(() => 'timeout')]);
  const m = /^ready (.+)$/.exec(ready);
  if (!m) { child.kill(); throw new Error('fake logind did not start: ' + ready); }
  return {
    address: m[1],
    async command(text) {
      const answer = next();
      child.stdin.write(text + '\n');
      const line = await answer;
      if (!line.startsWith('ok')) throw new Error('fake logind: ' + text + ': ' + line);
      return line;
    },
    close() {
      return new Promise((resolve) => {
        child.on('exit', resolve);
        child.stdin.end('quit\n');
        setTimeout(() => child.kill(), 2000).unref();
      });
    },
  };
}

async function startRealAgent({ binary, source, config, desktopEntries = {}, running = [] }) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'panelwick-webapp-'));
  const home = path.join(work, 'home');
  const env = {
    PATH: process.env.PATH,
    LANG: 'C.UTF-8',
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_STATE_HOME: path.join(home, '.local', 'state'),
    XDG_DATA_HOME: path.join(home, '.local', 'share'),
    XDG_DATA_DIRS: path.join(work, 'share'),
  };
  const apps = path.join(env.XDG_DATA_HOME, 'applications');
  fs.mkdirSync(apps, { recursive: true });
  fs.mkdirSync(path.join(work, 'share'), { recursive: true });
  for (const [id, text] of Object.entries(desktopEntries)) fs.writeFileSync(path.join(apps, id + '.desktop'), text);
  // A process started from an entry carries the entry's path, as GIO's launcher sets it.
  const standins = running.map((id) => spawn('sleep', ['3600'], {
    env: { ...env, GIO_LAUNCHED_DESKTOP_FILE: path.join(apps, id + '.desktop') }, stdio: 'ignore',
  }));

  const localPort = await freePort();
  const devicePort = await freePort();
  const configPath = path.join(work, 'panelwick.yaml');
  fs.writeFileSync(configPath, 'server:\n  port: ' + devicePort + '\n  local_port: ' + localPort + '\n' + config);
  const logind = await startLogind(source);
  env.DBUS_SYSTEM_BUS_ADDRESS = logind.address;

  let child = null;
  let output = '';
  const url = 'http://127.0.0.1:' + localPort + '/';

  async function up() {
    child = spawn(binary, ['--config', configPath, '--dashboard', path.join(source, 'resources', 'Dashboard')],
      { cwd: work, env, stdio: ['ignore', 'pipe', 'pipe'] });
    child.stdout.on('data', (d) => { output += d; });
    child.stderr.on('data', (d) => { output += d; });
    const end = Date.now() + 15000;
    for (;;) {
      try {
        const r = await fetch(url + 'session');
        if (r.ok) return;
      } catch (e) { /* not yet */ }
      if (child.exitCode !== null) throw new Error('panelwick exited (' + child.exitCode + '):\n' + output);
      if (Date.now() > end) throw new Error('panelwick did not serve ' + url + ':\n' + output);
      await sleep(50);
    }
  }

  function down() {
    return new Promise((resolve) => {
      if (!child || child.exitCode !== null) { resolve(); return; }
      child.on('exit', resolve);
      child.kill('SIGTERM');
      setTimeout(() => child.kill('SIGKILL'), 5000).unref();
    });
  }

  await up();
  const actionsLog = path.join(env.XDG_STATE_HOME, 'QVX-Panelwick', 'actions.log');
  return {
    url,
    logind,
    output: () => output,
    actions: () => { try { return fs.readFileSync(actionsLog, 'utf8').split('\n').filter(Boolean); } catch (e) { return []; } },
    restart: async () => { await down(); await up(); },
    stop: down,
    start: up,
    async close() {
      await down();
      for (const p of standins) p.kill();
      await logind.close();
      fs.rmSync(work, { recursive: true, force: true });
    },
  };
}

module.exports = { startRealAgent };
