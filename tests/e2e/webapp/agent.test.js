// The dashboard against the real agent: its configuration decides the cards, a tap reaches the
// action log, an app whose desktop id has no dot shows with its icon, the stand-in logind locks
// the screen, and a restarted agent is dialled again.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { startRealAgent } = require('./real-agent');
const { launchBrowser, openPage, waitFor, eventually, screenshotDir, CARDS, PHONE, TABLET } = require('./browser');

const binary = process.env.PANELWICK_BINARY;
const source = process.env.PANELWICK_SOURCE || path.resolve(__dirname, '../../..');
const shots = screenshotDir();

const CONFIG = `
switcher:
  windows: true
  desktops: true
pinned:
  - id: music
    label: Play or pause
    icon: play
    action:
      type: media
      command: play_pause
launcher:
  - org.example.Notes
  - google-chrome
media:
  player: spotify
lock_button: true
updates: false
`;

const NOTES = '[Desktop Entry]\nType=Application\nName=Notes\nExec=/bin/true\n';
// Debian's package names the browser's entry without a dot, as most Linux packages do.
const CHROME = '[Desktop Entry]\nType=Application\nName=Google Chrome\nExec=/bin/true\nIcon=' +
  path.join(source, 'resources', 'Dashboard', 'icon-180.png') + '\n';

// Icons the agent cannot find are answered 404, which the browser logs; the page draws a
// monogram instead and does not ask again for a day (each test here starts a fresh browser).
// While the agent restarts, its port refuses connections.
const EXPECTED = [/status of 404 .*<[^>]*\/icon\/[^>]*\.png>$/];
const RESTARTING = [/ERR_CONNECTION_REFUSED/, /WebSocket connection to .* failed/];

let browser;
let agent;

before(async () => {
  assert.ok(binary, 'PANELWICK_BINARY names the agent');
  agent = await startRealAgent({
    binary, source, config: CONFIG,
    desktopEntries: { 'org.example.Notes': NOTES, 'google-chrome': CHROME },
    running: ['google-chrome'],
  });
  browser = await launchBrowser();
});
after(async () => {
  if (browser) await browser.close();
  if (agent) await agent.close();
});

async function dashboard(viewport, body, allowed = []) {
  const { page, context, problems } = await openPage(browser, agent.url, { viewport });
  try {
    await page.waitForSelector('#link-status[data-state="live"]');
    await page.waitForSelector('body:not(.booting)');
    await body(page);
    await page.waitForTimeout(100);
    if (process.env.PANELWICK_SHOW_PROBLEMS) console.log(problems);
    const left = problems.filter((p) => ![...EXPECTED, ...allowed].some((re) => re.test(p)));
    assert.deepEqual(left, [], 'console errors or policy violations');
  } finally {
    await context.close();
  }
}


test('the configured features are the cards shown', async () => {
  await dashboard(TABLET, async (page) => {
    const shown = () => page.evaluate((ids) => ids.filter((id) => !document.getElementById('card-' + id).hidden), CARDS);
    const want = ['pinned', 'launcher', 'library', 'media', 'quick', 'lock', 'desktops', 'system'];
    const got = await eventually(async () => (await shown()).filter((c) => want.includes(c)), want);
    assert.deepEqual(got, want);
    for (const absent of ['meeting', 'lights', 'recent', 'next', 'volume']) {
      assert.equal((await shown()).includes(absent), false, absent + ' is not configured');
    }
    await page.waitForSelector('#launcher-tiles .tile:has-text("Notes")');
    await page.waitForSelector('#pinned-tiles .tile:has-text("Play or pause")');
    await page.waitForSelector('#np-player:has-text("Spotify")', { state: 'attached' });
    await page.screenshot({ path: path.join(shots, 'agent-tablet.png') });
  });
});

test('an app whose desktop id has no dot is in Open apps and the launcher with its icon, and a tap is taken', async () => {
  await dashboard(TABLET, async (page) => {
    for (const tiles of ['#switcher-tiles', '#launcher-tiles']) {
      const tile = page.locator(tiles + ' .tile:has-text("Google Chrome")');
      await tile.waitFor();
      await page.waitForFunction((t) => {
        const img = t.querySelector('img');
        return img && img.complete && img.naturalWidth > 0 && img.getAttribute('src') === '/icon/google-chrome.png';
      }, await tile.elementHandle());
    }
    const before = agent.actions().length;
    await page.locator('#switcher-tiles .tile:has-text("Google Chrome")').click();
    await waitFor(() => agent.actions().length > before, 'an action-log line');
    assert.match(agent.actions()[before], / {2}local {2}app activate google-chrome {2}/);
    await page.screenshot({ path: path.join(shots, 'agent-dotless-app.png') });
  });
});

test('a tap is carried out and written to the action log, and the toast tells how it ended', async () => {
  await dashboard(PHONE, async (page) => {
    const before = agent.actions().length;
    await page.locator('#pinned-tiles .tile:has-text("Play or pause")').click();
    await waitFor(() => agent.actions().length > before, 'an action-log line');
    const line = agent.actions()[before];
    assert.match(line, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ {2}local {2}action music {2}\S/);
    // No player runs here: whatever the agent wrote, the toast says the same.
    const outcome = line.split('  ').pop();
    const toast = outcome === 'ok' || outcome.startsWith('ok ') ? 'Sent: Play or pause' : 'Play or pause: ' + outcome;
    assert.equal(await eventually(() => page.locator('#toast').textContent(), toast), toast);
    await page.screenshot({ path: path.join(shots, 'agent-phone.png') });
  });
});

test('the Lock button locks the session, and the dashboard shows the locked screen until unlocked', async () => {
  await dashboard(PHONE, async (page) => {
    await page.locator('.tab[data-view="desk"]').click();
    const before = agent.actions().length;
    await page.locator('#lock-btn').click();
    await page.waitForSelector('#locked:not([hidden])');
    await waitFor(() => agent.actions().slice(before).some((l) => / {2}local {2}lock the computer {2}/.test(l)), 'the lock line');
    await agent.logind.command('locked-hint false');
    await page.waitForSelector('#locked', { state: 'hidden' });
    // Locked by the computer itself, not by a tap.
    await agent.logind.command('locked-hint true');
    await page.waitForSelector('#locked:not([hidden])');
    await agent.logind.command('locked-hint false');
    await page.waitForSelector('#locked', { state: 'hidden' });
    await page.waitForSelector('#link-status[data-state="live"]');
  });
});

test('the dashboard dials a restarted agent again', async () => {
  await dashboard(PHONE, async (page) => {
    await agent.restart();
    await page.waitForSelector('#link-status[data-state="offline"]', { state: 'attached', timeout: 3000 }).catch(() => {});
    await page.waitForSelector('#link-status[data-state="live"]', { timeout: 15000 });
    const before = agent.actions().length;
    await page.locator('.tab[data-view="apps"]').click();
    await page.locator('#pinned-tiles .tile:has-text("Play or pause")').click();
    await waitFor(() => agent.actions().length > before, 'an action-log line after the restart');
  }, RESTARTING);
});

test('with the agent stopped the banner stands over the locked screen, and the screen follows the agent back', async () => {
  await dashboard(PHONE, async (page) => {
    await agent.logind.command('locked-hint true');
    await page.waitForSelector('#locked:not([hidden])');
    await agent.stop();
    await page.waitForSelector('#link-banner:not([hidden])');
    const onTop = await page.evaluate(() => {
      const e = document.getElementById('link-retry');
      const r = e.getBoundingClientRect();
      return document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2) === e;
    });
    assert.equal(onTop, true, 'Retry now is not covered by the locked screen');
    await page.screenshot({ path: path.join(shots, 'agent-locked-offline.png') });
    await agent.start();
    await page.waitForSelector('#link-status[data-state="locked"]', { timeout: 12000 });
    assert.equal(await page.locator('#link-banner').isHidden(), true);
    assert.equal(await page.locator('#locked').isVisible(), true, 'still locked after the restart');
    await agent.logind.command('locked-hint false');
    await page.waitForSelector('#locked', { state: 'hidden' });
    await page.waitForSelector('#link-status[data-state="live"]');
  }, RESTARTING);
});
