// The dashboard's layout and cost in Debian's Chromium against the stand-in agent: what is in the
// first screen, reflow on narrow screens and under zoom, the idle page's work, and a load that
// asks for nothing it cannot get.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { fullState } = require('./fake-agent');
const { waitFor, screenshotDir, fakeDashboards, live, showView, CARDS } = require('./browser');

const shots = screenshotDir();
const withDashboard = fakeDashboards();

const now = () => Math.floor(Date.now() / 1000);

// A full desk: 48 launcher apps, a dozen open ones, names in Hebrew and Arabic.
function busyState() {
  const s = fullState();
  s.turnToCall = false;
  const names = ['Calculator', 'Text Editor', 'Files', 'Terminal', 'דפדפן', 'المحرر', 'Image Viewer', 'Maps'];
  s.launcher = Array.from({ length: 48 }, (_, i) => ({
    id: 'launch.org.example.App' + i, label: names[i % names.length] + ' ' + (i + 1), icon: 'app:org.example.App' + i,
  }));
  for (let i = 0; i < 6; i++) s.apps.push({ bundleID: 'org.example.App' + i, name: names[i] + ' ' + (i + 1), frontmost: false, hidden: false });
  s.pinned.push({ id: 'next', label: 'Next track' });
  return s;
}


test('desktop and tablet: every card filled, the columns balanced, the meeting and the next meeting in the first screen', async () => {
  for (const viewport of [{ width: 1440, height: 900 }, { width: 820, height: 1180 }]) {
    await withDashboard({ viewport, agent: { state: busyState() } }, async ({ page }) => {
      await live(page);
      await page.waitForSelector('#stat-cpu .stat-value:not(:has-text("—"))', { state: 'attached' });
      await page.waitForTimeout(300);
      const where = viewport.width + '×' + viewport.height;
      const seen = await page.evaluate((ids) => ids.map((id) => {
        const card = document.getElementById('card-' + id);
        const r = card.getBoundingClientRect();
        const empty = Array.from(card.querySelectorAll('.empty, .waiting')).some((e) => !e.hidden);
        return { id, shown: !card.hidden && r.height > 0, empty, x: Math.round(r.x), top: r.top, bottom: r.bottom, height: r.height };
      }), CARDS);
      assert.deepEqual(seen.filter((c) => !c.shown || c.empty).map((c) => c.id), [], where + ': cards missing or empty');
      assert.equal(await page.evaluate(() => window.scrollY), 0);
      for (const id of ['meeting', 'next']) {
        const c = seen.find((x) => x.id === id);
        assert.ok(c.top >= 0 && c.bottom <= viewport.height, where + ': ' + id + ' ends at ' + Math.round(c.bottom));
      }
      // Columns end within one card of each other: none runs on far below the rest.
      const columns = new Map();
      for (const c of seen) columns.set(c.x, Math.max(columns.get(c.x) || 0, c.bottom));
      const ends = Array.from(columns.values());
      const tallest = Math.max(...seen.map((c) => c.height));
      assert.ok(columns.size >= (viewport.width >= 1080 ? 3 : 2), where + ': ' + columns.size + ' columns');
      assert.ok(Math.max(...ends) - Math.min(...ends) <= tallest, where + ': column ends ' + ends.map(Math.round).join(', '));
      await page.screenshot({ path: path.join(shots, 'first-screen-' + viewport.width + '.png') });
    });
  }
});

// What a finger or an eye would find wrong: the page scrolling sideways, two controls or a
// control and a heading over each other, or words of the page cut off by their box or the
// screen. Names from the state may end in an ellipsis by design.
function reflowFaults() {
  const visible = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden' && !e.closest('[hidden], .sr-only');
  const faults = [];
  if (document.scrollingElement.scrollWidth > window.innerWidth) faults.push('scrolls sideways: ' + document.scrollingElement.scrollWidth);
  // A phone's browser zooms a page that is too wide out until it fits.
  if (window.visualViewport.scale < 0.99) faults.push('zoomed out to fit: ' + window.innerWidth + ' px wide');
  const name = (e) => (e.id ? '#' + e.id : e.className && typeof e.className === 'string' ? '.' + e.className.split(' ')[0] : e.tagName) + ' "' + e.textContent.trim().slice(0, 24) + '"';
  const layer = (e) => (e.closest('.topbar') ? 'top' : e.closest('.tabs') ? 'tabs' : e.closest('.sheet') ? 'sheet' : 'views');

  const things = Array.from(document.querySelectorAll('button, input, a, h1, h2, .pill, .card-note, .card-value, .brand, .link-status, .np-state, .slider-value, .stat'))
    .filter(visible).filter((e) => getComputedStyle(e).clipPath === 'none');
  const boxes = things.map((e) => ({ e, r: e.getBoundingClientRect(), l: layer(e) }));
  for (let i = 0; i < boxes.length; i++) {
    for (let j = i + 1; j < boxes.length; j++) {
      const a = boxes[i];
      const b = boxes[j];
      if (a.l !== b.l || a.e.contains(b.e) || b.e.contains(a.e)) continue;
      const w = Math.min(a.r.right, b.r.right) - Math.max(a.r.left, b.r.left);
      const h = Math.min(a.r.bottom, b.r.bottom) - Math.max(a.r.top, b.r.top);
      if (w > 1 && h > 1) faults.push('overlap: ' + name(a.e) + ' and ' + name(b.e));
    }
  }

  const byDesign = '.row-title, .row-sub, .tile-label, .np-title, .np-artist, .np-album, .np-player-name, .chip-name, .head-text.name, .sheet-titles, .light-name';
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let t = walker.nextNode(); t; t = walker.nextNode()) {
    const holder = t.parentElement;
    if (!t.textContent.trim() || !visible(holder) || holder.closest(byDesign + ', .sprite, .skip, .toast, script, style')) continue;
    const range = document.createRange();
    range.selectNodeContents(t);
    for (const r of range.getClientRects()) {
      if (r.width < 1) continue;
      if (r.left < -1 || r.right > window.innerWidth + 1) { faults.push('off screen: ' + name(holder)); break; }
      let cut = null;
      for (let e = holder; e && e !== document.body; e = e.parentElement) {
        const s = getComputedStyle(e);
        if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
        const box = e.getBoundingClientRect();
        if (r.left < box.left - 1 || r.right > box.right + 1 || r.top < box.top - 1 || r.bottom > box.bottom + 1) { cut = e; break; }
      }
      if (cut) { faults.push('cut: ' + name(holder) + ' by ' + name(cut)); break; }
    }
  }
  return faults;
}

test('narrow screens and zoom: nothing overlaps, nothing is cut off, nothing scrolls sideways', async () => {
  // 320 CSS px is the reflow width; 200 % zoom halves the CSS size of the phone and the desktop.
  const screens = [
    { name: '320', viewport: { width: 320, height: 640 } },
    { name: 'phone-200%', viewport: { width: 195, height: 422 } },
    { name: 'desktop-200%', viewport: { width: 720, height: 450 } },
  ];
  for (const { name, viewport } of screens) {
    await withDashboard({ viewport, agent: { state: busyState() } }, async ({ page }) => {
      await live(page);
      await page.waitForSelector('#stat-cpu .stat-value:not(:has-text("—"))', { state: 'attached' });
      const views = await page.locator('.tab').first().isVisible() ? ['apps', 'media', 'meeting', 'desk'] : [null];
      for (const view of views) {
        if (view) await showView(page, view);
        await page.evaluate(() => window.scrollTo(0, 0));
        await page.waitForTimeout(150);
        assert.deepEqual(await page.evaluate(reflowFaults), [], name + ' ' + (view || 'all'));
        await page.screenshot({ path: path.join(shots, 'reflow-' + name + (view ? '-' + view : '') + '.png'), fullPage: true });
      }
      await showView(page, 'apps');
      await page.locator('#switcher-tiles .tile').first().click({ button: 'right' });
      await page.waitForSelector('#sheet-layer:not([hidden]) [data-verb="activate"]');
      await page.waitForTimeout(300);
      assert.deepEqual(await page.evaluate(reflowFaults), [], name + ' sheet');
    });
  }
});

test('the idle page does no style work and stays under half a percent of a core over 30 s', async () => {
  const s = busyState();
  // Nothing moves by itself: the song is paused, and the meeting countdown keeps its minute.
  s.media.playing = false;
  s.next.start = now() + 915;
  s.next.end = s.next.start + 1800;
  await withDashboard({ viewport: { width: 1440, height: 900 }, agent: { state: s } }, async ({ agent, page, context }) => {
    await live(page);
    await page.waitForSelector('#np-art-img:not([hidden])', { state: 'attached' });
    await page.waitForTimeout(1500);
    assert.deepEqual(await page.evaluate(() => document.getAnimations().map((a) => a.animationName || a.constructor.name)), [], 'animations still running');
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable', { timeDomain: 'timeTicks' });
    const read = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
    const beats = () => page.evaluate(() => performance.getEntriesByType('resource').length);
    const first = await read();
    const requests = await beats();
    await page.waitForTimeout(30000);
    const last = await read();
    const seconds = last.Timestamp - first.Timestamp;
    const busy = (last.TaskDuration - first.TaskDuration) / seconds;
    const recalcs = last.RecalcStyleCount - first.RecalcStyleCount;
    const layouts = last.LayoutCount - first.LayoutCount;
    console.log('idle over ' + seconds.toFixed(1) + ' s: ' + (busy * 100).toFixed(3) + ' % of a core, ' + recalcs + ' style recalculations, ' + layouts + ' layouts');
    assert.ok(agent.sockets.size === 1 && agent.heartbeats, 'heartbeats went on all along');
    assert.equal(await beats(), requests, 'no request while idle');
    assert.equal(recalcs, 0, 'style recalculations while idle');
    assert.ok(busy < 0.005, (busy * 100).toFixed(3) + ' % of a core');
  });
});

test('a load asks for nothing it cannot get; an app without an icon is asked for once, a button without one gets a symbol', async () => {
  const failed = (page) => {
    const list = [];
    page.on('requestfailed', (r) => list.push('failed ' + r.url()));
    page.on('response', (r) => { if (r.status() >= 400) list.push(r.status() + ' ' + r.url()); });
    return list;
  };
  await withDashboard({ viewport: { width: 1440, height: 900 }, agent: { state: busyState() } }, async ({ page }) => {
    await live(page);
    await page.waitForTimeout(500);
    const list = failed(page);
    await page.reload();
    await live(page);
    await page.waitForSelector('#np-art-img:not([hidden])', { state: 'attached' });
    await page.waitForTimeout(500);
    assert.deepEqual(list, []);
    // A button that names no icon: the media command's own symbol, or a plain one, never a letter.
    const pinned = await page.evaluate(() => Array.from(document.querySelectorAll('#pinned-tiles .tile')).map((t) => {
      const use = t.querySelector('.app-icon > svg use');
      const letter = t.querySelector('.app-icon:not(.has-img) .mono') ? t.querySelector('.mono').dataset.letter : '';
      return t.getAttribute('aria-label') + ' ' + (use ? use.getAttribute('href') : letter ? 'letter ' + letter : 'picture');
    }));
    assert.deepEqual(pinned, ['Mail picture', 'Stand-up letter ☕', 'Play / pause #i-play', 'Calculator #i-bolt', 'Next track #i-next']);
  });

  const missing = 'org.example.App3';
  await withDashboard({ viewport: { width: 1440, height: 900 }, agent: { state: busyState(), missingIcons: [missing] }, allowedProblems: [/status of 404/] }, async ({ agent, page }) => {
    await live(page);
    const asked = () => agent.requests.filter((r) => r === 'GET /icon/' + missing + '.png').length;
    await waitFor(async () => asked() > 0, 'the icon request');
    await page.waitForSelector('[data-id="launch.' + missing + '"] .app-icon:not(.has-img) .mono');
    await page.waitForTimeout(500);
    const before = asked();
    const list = failed(page);
    await page.reload();
    await live(page);
    await page.waitForSelector('#np-art-img:not([hidden])', { state: 'attached' });
    await page.waitForTimeout(500);
    assert.equal(asked(), before, 'asked again for an icon that was missing');
    assert.deepEqual(list, []);
    assert.equal(await page.locator('[data-id="launch.' + missing + '"] .mono').getAttribute('data-letter'), 'T');
  });
});
