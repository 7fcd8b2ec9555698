// The dashboard in a real browser (Debian's Chromium through Playwright), against a stand-in
// agent whose state and messages the test controls.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { fullState, minimalState } = require('./fake-agent');
const { waitFor, eventually, screenshotDir, accessibilityFindings, fakeDashboards, live, showView, CARDS, PHONE, TABLET, WIDE } = require('./browser');

const shots = screenshotDir();
const withDashboard = fakeDashboards();

const clone = (x) => JSON.parse(JSON.stringify(x));

// Clicks once and expects exactly one message, equal to the one given.
async function tapSends(page, agent, locator, expected) {
  const before = agent.messages.length;
  await locator.click();
  await waitFor(() => agent.messages.length > before, 'a message after the tap');
  await page.waitForTimeout(150);
  assert.deepEqual(agent.messages.slice(before), [expected]);
}


async function shownCards(page) {
  return page.evaluate((ids) => ids.filter((id) => !document.getElementById('card-' + id).hidden), CARDS);
}

test('cards follow the state: configured features show, the others do not', async () => {
  const noMeeting = clone(fullState());
  delete noMeeting.meeting;
  delete noMeeting.next;
  delete noMeeting.lights;
  delete noMeeting.turnToCall;
  noMeeting.quick = { capture: true };
  noMeeting.launcherEditable = false;
  noMeeting.launcher = [];
  const cases = [
    { name: 'everything', state: fullState(), cards: CARDS },
    { name: 'nothing optional', state: minimalState(), cards: ['switcher'] },
    { name: 'no meeting, no lights, capture only', state: noMeeting,
      cards: CARDS.filter((c) => !['meeting', 'next', 'lights', 'launcher'].includes(c)) },
    { name: 'empty lists still shown when configured', state: { ...minimalState(), recent: [], lights: [], folders: [], launcherEditable: true },
      cards: ['switcher', 'launcher', 'library', 'recent', 'lights'] },
  ];
  await withDashboard({ viewport: PHONE }, async ({ agent, page }) => {
    await live(page);
    for (const c of cases) {
      agent.setState(c.state);
      assert.deepEqual(await eventually(() => shownCards(page), c.cards), c.cards, c.name);
    }
    // Inside a card, absent parts stay out too.
    agent.setState(noMeeting);
    const quick = () => page.evaluate(() => ['quick-focus', 'quick-awake', 'quick-screen', 'quick-tools']
      .filter((id) => !document.getElementById(id).hidden));
    assert.deepEqual(await eventually(quick, ['quick-screen', 'quick-tools']), ['quick-screen', 'quick-tools']);
    assert.equal(await page.locator('#launcher-edit').isHidden(), true);
    // The Overview button only where the session has one.
    const overviewHidden = () => page.evaluate(() => document.getElementById('desk-overview').hidden);
    agent.setState(fullState());
    assert.equal(await eventually(overviewHidden, false), false);
    const noOverview = clone(fullState());
    delete noOverview.overview;
    agent.setState(noOverview);
    assert.equal(await eventually(overviewHidden, true), true);
    // With nothing optional there is one section, so no tab bar.
    agent.setState(minimalState());
    assert.equal(await eventually(() => page.locator('#tabs').isHidden(), true), true);
  });
});

test('each tap sends exactly one message of the protocol', async () => {
  const s = fullState();
  s.turnToCall = false;
  const light = s.lights[0];
  const cases = [
    ['apps', '#switcher-tiles .tile:has-text("Outlook")', { type: 'app', verb: 'activate', bundleID: 'com.microsoft.Outlook' }],
    ['apps', '#pinned-tiles .tile:has-text("Mail")', { type: 'action', id: 'mail' }],
    ['apps', '#launcher-tiles .tile:has-text("Word")', { type: 'action', id: 'launch.com.microsoft.Word' }],
    ['apps', '#folder-rows .row:has-text("Documents")', { type: 'folder', to: 1 }],
    ['apps', '#profile-chips .chip:has-text("Work")', { type: 'edge', folder: 'Profile 1' }],
    ['apps', '#recent-rows .row:has-text("Budget 2027")', { type: 'recent', id: '0a1b2c3d4e5f6071' }],
    ['media', '#media-play', { type: 'action', id: 'media.play_pause' }],
    ['media', '#media-next', { type: 'action', id: 'media.next' }],
    ['media', '#media-prev', { type: 'action', id: 'media.previous' }],
    ['meeting', '#meet-mute', { type: 'action', id: 'meeting.mute' }],
    ['meeting', '#meet-camera', { type: 'action', id: 'meeting.camera' }],
    ['meeting', '#meet-hand', { type: 'action', id: 'meeting.hand' }],
    ['meeting', '#meet-blur', { type: 'action', id: 'meeting.blur' }],
    ['meeting', '#meet-leave', { type: 'action', id: 'meeting.leave' }],
    ['meeting', '.react-btn[data-react="react_applause"]', { type: 'action', id: 'meeting.react_applause' }],
    ['meeting', '#next-join', { type: 'join' }],
    ['desk', '#quick-focus', { type: 'focus' }],
    ['desk', '#quick-awake', { type: 'awake', on: true }],
    ['desk', '#quick-screen', { type: 'capture', kind: 'screen' }],
    ['desk', '#quick-tools', { type: 'capture', kind: 'tools' }],
    ['desk', '#new-rows .row:has-text("New document")', { type: 'new', bundleID: 'com.microsoft.Word' }],
    ['desk', '#lock-btn', { type: 'lock' }],
    ['desk', '#desk-left', { type: 'desktop', move: 'left' }],
    ['desk', '#desk-overview', { type: 'desktop', move: 'overview' }],
    ['desk', '#desk-right', { type: 'desktop', move: 'right' }],
    ['desk', '.light:has-text("Key Light Left") .switch', { type: 'light', id: light.id, on: false }],
    // The fake turned keep-awake on after the earlier tap: the next tap asks for off.
    ['desk', '#quick-awake', { type: 'awake', on: false }],
  ];
  await withDashboard({ viewport: PHONE, agent: { state: s } }, async ({ agent, page }) => {
    await live(page);
    for (const [view, selector, expected] of cases) {
      await showView(page, view);
      const target = page.locator(selector).first();
      await target.scrollIntoViewIfNeeded();
      await tapSends(page, agent, target, expected);
    }
    // Sliders send one message when let go, not one per step of a drag.
    await showView(page, 'media');
    const before = agent.messages.length;
    await page.locator('#volume-slider').focus();
    await page.keyboard.press('ArrowRight');
    await waitFor(() => agent.messages.length > before, 'the volume message');
    assert.deepEqual(agent.messages.slice(before), [{ type: 'volume', level: 41 }]);
    await showView(page, 'desk');
    const brightness = page.locator('.light:has-text("Key Light Left") input[aria-label="Key Light Left brightness"]');
    await brightness.scrollIntoViewIfNeeded();
    const box = await brightness.boundingBox();
    const n = agent.messages.length;
    await page.mouse.move(box.x + box.width * 0.6, box.y + box.height / 2);
    await page.mouse.down();
    for (let i = 1; i <= 8; i++) await page.mouse.move(box.x + box.width * (0.6 + i * 0.03), box.y + box.height / 2);
    await page.mouse.up();
    await waitFor(() => agent.messages.length > n, 'the brightness message');
    await page.waitForTimeout(200);
    const sent = agent.messages.slice(n);
    assert.equal(sent.length, 1, JSON.stringify(sent));
    assert.equal(sent[0].type, 'light');
    assert.equal(sent[0].id, light.id);
    assert.ok(sent[0].brightness >= 80 && sent[0].brightness <= 90, JSON.stringify(sent[0]));
    assert.deepEqual(Object.keys(sent[0]).sort(), ['brightness', 'id', 'type']);
  });
});

test('list replies open as sheets, and their rows send the follow-up message', async () => {
  await withDashboard({ viewport: PHONE, agent: { state: { ...fullState(), turnToCall: false } } }, async ({ agent, page }) => {
    await live(page);
    await showView(page, 'apps');

    // App library: ask, pick an app.
    await tapSends(page, agent, page.locator('#library-all'), { type: 'library' });
    await page.waitForSelector('#sheet-layer:not([hidden]) #sheet-body .tile');
    await page.fill('#sheet-filter', 'gim');
    assert.equal(await page.locator('#sheet-body .tile:visible').count(), 1);
    await tapSends(page, agent, page.locator('#sheet-body .tile:has-text("GIMP")'), { type: 'launch', bundleID: 'org.gimp.GIMP' });
    await page.waitForSelector('#sheet-layer', { state: 'hidden' });

    // Holding an app opens its actions; letting go sends nothing.
    const tile = page.locator('#switcher-tiles .tile:has-text("Firefox")');
    await tile.scrollIntoViewIfNeeded();
    const b = await tile.boundingBox();
    const n = agent.messages.length;
    await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2);
    await page.mouse.down();
    await page.waitForTimeout(700);
    await page.mouse.up();
    await page.waitForSelector('#sheet-layer:not([hidden]) [data-verb="windows"]');
    await page.waitForTimeout(200);
    assert.equal(agent.messages.length, n, 'a long press sends nothing');
    await tapSends(page, agent, page.locator('[data-verb="windows"]'), { type: 'app', verb: 'windows', bundleID: 'org.mozilla.firefox' });
    await page.waitForSelector('#sheet-title:has-text("Firefox")');
    await page.waitForSelector('#sheet-body .row:has-text("Release checklist")');
    await tapSends(page, agent, page.locator('#sheet-body .row:has-text("Release checklist")'), { type: 'window', id: '00112233445566a3' });
    await page.waitForSelector('#sheet-layer', { state: 'hidden' });

    // Right click opens the same actions.
    await tile.click({ button: 'right' });
    await tapSends(page, agent, page.locator('[data-verb="hide"]'), { type: 'app', verb: 'hide', bundleID: 'org.mozilla.firefox' });

    // Launcher editor: the installed list, then edits that the state confirms.
    await tapSends(page, agent, page.locator('#launcher-edit'), { type: 'launcher', op: 'list' });
    await page.waitForSelector('#sheet-title:has-text("Edit launcher")');
    await tapSends(page, agent, page.locator('[data-part="add"] [data-bundle="org.inkscape.Inkscape"] .add'),
      { type: 'launcher', op: 'add', bundleID: 'org.inkscape.Inkscape' });
    await page.waitForSelector('[data-part="current"] [data-bundle="org.inkscape.Inkscape"]');
    await page.waitForSelector('#launcher-tiles .tile:has-text("Inkscape")');
    assert.equal(await page.locator('[data-part="add"] [data-bundle="org.inkscape.Inkscape"]').count(), 0);
    await tapSends(page, agent, page.locator('[data-part="current"] [data-bundle="org.inkscape.Inkscape"] [aria-label="Move up"]'),
      { type: 'launcher', op: 'move', bundleID: 'org.inkscape.Inkscape', to: 3 });
    await tapSends(page, agent, page.locator('[data-part="current"] [data-bundle="org.mozilla.firefox"] [aria-label="Remove"]'),
      { type: 'launcher', op: 'remove', bundleID: 'org.mozilla.firefox' });
    await page.waitForSelector('[data-part="add"] [data-bundle="org.mozilla.firefox"]');
    assert.equal(await page.locator('[data-part="current"] .edit-row').first().getAttribute('data-bundle'), 'com.microsoft.Word');
    await page.screenshot({ path: path.join(shots, 'phone-launcher-editor.png') });
    await page.locator('#sheet-close').click();

    // Desktops: every window of the shown apps.
    await showView(page, 'desk');
    await tapSends(page, agent, page.locator('#desk-windows'), { type: 'desktops' });
    await page.waitForSelector('#sheet-title:has-text("All windows")');
    assert.equal(await page.locator('#sheet-body .row').count(), 6);
    await page.screenshot({ path: path.join(shots, 'phone-windows-sheet.png') });
    await page.keyboard.press('Escape');
    await page.waitForSelector('#sheet-layer', { state: 'hidden' });
  });
});

test('the locked message shows the locked screen until a state comes back', async () => {
  await withDashboard({ viewport: PHONE }, async ({ agent, page }) => {
    await live(page);
    agent.lock();
    await page.waitForSelector('#locked:not([hidden])');
    await page.waitForSelector('#link-status[data-state="locked"]');
    await page.waitForTimeout(1200); // heartbeats go on while locked
    assert.equal(await page.locator('#locked').isVisible(), true);
    await page.screenshot({ path: path.join(shots, 'phone-locked.png') });
    agent.unlock();
    await page.waitForSelector('#locked', { state: 'hidden' });
    await page.waitForSelector('#link-status[data-state="live"]');
  });
});

test('a dropped or silent connection reconnects, and taps work again', async () => {
  await withDashboard({ viewport: PHONE, agent: { state: { ...fullState(), turnToCall: false } } }, async ({ agent, page }) => {
    await live(page);
    assert.equal(agent.connections, 1);
    agent.dropAll();
    await page.waitForSelector('#link-status[data-state="offline"]');
    await waitFor(() => agent.connections === 2 && agent.sockets.size === 1, 'a new WebSocket', 5000);
    await page.waitForSelector('#link-status[data-state="live"]');
    await showView(page, 'media');
    await tapSends(page, agent, page.locator('#media-next'), { type: 'action', id: 'media.next' });

    // An agent that stops talking without closing: shown as waiting, then dropped and redialled.
    agent.heartbeats = false;
    await page.waitForSelector('#link-status[data-state="stale"]', { timeout: 6000 });
    await waitFor(() => agent.connections === 3, 'a fresh WebSocket after the silence', 12000);
    agent.heartbeats = true;
    await page.waitForSelector('#link-status[data-state="live"]');
  });
});

test('pairing with the ticket from a scanned link, with a typed code, and a refused code', async () => {
  const pin = 'ab'.repeat(32);
  const ticket = '0123456789abcdef0123456789abcdef';
  // The QR link's own form, and the short form with the ticket alone.
  for (const hash of ['#k=' + pin + '&t=' + ticket, '#t=' + ticket]) {
    await withDashboard({ viewport: PHONE, hash, agent: { requiresPairing: true, ticket } }, async ({ agent, page }) => {
      await page.waitForSelector('#pair:not([hidden])');
      assert.equal(await page.locator('#pair-code-field').isHidden(), true, 'no code to type');
      assert.equal(new URL(page.url()).hash, '', 'the ticket leaves the address bar');
      if (hash.startsWith('#k=')) await page.screenshot({ path: path.join(shots, 'phone-pairing-ticket.png') });
      await page.fill('#pair-name', 'Kitchen tablet');
      await page.locator('#pair-submit').click();
      await page.waitForSelector('#pair', { state: 'hidden' });
      assert.deepEqual(agent.pairRequests, [{ ticket, name: 'Kitchen tablet' }]);
      await live(page);
      assert.equal(agent.connections, 1);
    });
  }

  await withDashboard({
    viewport: PHONE, agent: { requiresPairing: true },
    allowedProblems: [/status of 403/], // the refused /pair answer is logged by the browser
  }, async ({ agent, page }) => {
    await page.waitForSelector('#pair:not([hidden])');
    assert.equal(await page.locator('#pair-code-field').isVisible(), true);
    assert.equal(await page.locator('#pair-submit').isDisabled(), true);
    await page.locator('#pair-code').pressSequentially('65432');
    assert.equal(await page.locator('#pair-submit').isDisabled(), true, 'five digits are not a code');
    await page.locator('#pair-code').pressSequentially('1');
    assert.equal(await page.inputValue('#pair-code'), '654 321');
    await page.fill('#pair-name', 'Phone');
    await page.screenshot({ path: path.join(shots, 'phone-pairing-code.png') });
    await page.locator('#pair-submit').click();
    await page.waitForSelector('#pair-error:has-text("did not work")');
    assert.equal(agent.connections, 0);
    await page.fill('#pair-code', agent.code);
    await page.keyboard.press('Enter');
    await page.waitForSelector('#pair', { state: 'hidden' });
    assert.deepEqual(agent.pairRequests, [{ code: '654321', name: 'Phone' }, { code: '123456', name: 'Phone' }]);
    await live(page);
  });
});

test('installable: manifest, icons and favicon are served and well formed', async () => {
  await withDashboard({ viewport: PHONE }, async ({ page }) => {
    await live(page);
    const result = await page.evaluate(async () => {
      const href = document.querySelector('link[rel="manifest"]').getAttribute('href');
      const manifest = await (await fetch(href)).json();
      const icons = [];
      for (const i of manifest.icons) {
        const r = await fetch(i.src);
        const size = await new Promise((resolve) => {
          const img = new Image();
          img.onload = () => resolve(img.naturalWidth + 'x' + img.naturalHeight);
          img.onerror = () => resolve('broken');
          img.src = i.src;
        });
        icons.push({ src: i.src, sizes: i.sizes, type: r.headers.get('content-type'), size });
      }
      const touch = document.querySelector('link[rel="apple-touch-icon"]').getAttribute('href');
      const img = document.querySelector('.brand-logo');
      const logo = { natural: img.naturalWidth, shown: img.getBoundingClientRect().width };
      return { manifest, icons, touch, logo };
    });
    assert.equal(result.manifest.name, 'Quillaby');
    assert.equal(result.manifest.display, 'standalone');
    assert.equal(result.manifest.start_url, '/');
    assert.equal(result.touch, '/icon-180.png');
    for (const i of result.icons) {
      if (i.sizes !== 'any') assert.equal(i.size, i.sizes, i.src);
      else assert.notEqual(i.size, 'broken', i.src);
    }
    assert.ok(result.icons.some((i) => i.sizes === '512x512'));
    // Sharp on screens of two to three pixels a point, and no bigger.
    const { natural, shown } = result.logo;
    assert.ok(natural >= shown * 2 && natural <= shown * 4, 'the top bar logo is ' + natural + ' px for ' + shown + ' px shown');
  });
});

test('screenshots of the phone, tablet and wide layouts, dark and light', async () => {
  const layouts = [
    { name: 'phone', viewport: PHONE, scheme: 'dark', views: ['apps', 'media', 'meeting', 'desk'] },
    { name: 'phone-light', viewport: PHONE, scheme: 'light', views: ['apps', 'desk'] },
    { name: 'tablet', viewport: TABLET, scheme: 'light', views: [null] },
    { name: 'tablet-dark', viewport: TABLET, scheme: 'dark', views: [null] },
    { name: 'wide', viewport: WIDE, scheme: 'dark', views: [null] },
  ];
  for (const l of layouts) {
    await withDashboard({ viewport: l.viewport, colorScheme: l.scheme, agent: { state: { ...fullState(), turnToCall: false } } }, async ({ page }) => {
      await live(page);
      await page.waitForSelector('#np-art-img:not([hidden])', { state: 'attached' });
      await page.waitForTimeout(300);
      for (const v of l.views) {
        if (v) await showView(page, v);
        await page.evaluate(() => window.scrollTo(0, 0));
        await page.waitForTimeout(250);
        await page.screenshot({ path: path.join(shots, l.name + (v ? '-' + v : '') + '.png') });
      }
    });
  }
  assert.ok(fs.existsSync(path.join(shots, 'phone-apps.png')));
});

test('updates in place: values change without moving the cards', async () => {
  for (const viewport of [PHONE, WIDE]) {
    await withDashboard({ viewport, agent: { state: { ...fullState(), turnToCall: false } } }, async ({ agent, page }) => {
      await live(page);
      await page.waitForSelector('#np-art-img:not([hidden])', { state: 'attached' });
      await page.waitForTimeout(300);
      const boxes = () => page.evaluate(() => Array.from(document.querySelectorAll('.card:not([hidden])'))
        .filter((c) => c.getClientRects().length)
        .map((c) => { const r = c.getBoundingClientRect(); return [c.id, Math.round(r.x), Math.round(r.y), Math.round(r.width), Math.round(r.height)].join(' '); }));
      const first = await boxes();
      const tiles = await page.evaluate(() => { window.__tile = document.querySelector('#switcher-tiles .tile'); return true; });
      assert.ok(tiles);
      const s = clone(agent.state);
      s.apps[1].badge = '4';
      s.apps[0].frontmost = false;
      s.apps[2].frontmost = true;
      s.media.position = 120;
      s.media.playing = false;
      s.volume = 70;
      s.lights[0].brightness = 30;
      s.meeting.muted = false;
      s.meeting.camera = true;
      s.quick.awake = true;
      s.recent[0].used -= 60;
      agent.setState(s);
      await page.waitForFunction(() => document.getElementById('volume-value').textContent === '70%');
      await page.waitForTimeout(400);
      assert.deepEqual(await boxes(), first);
      assert.equal(await page.evaluate(() => window.__tile === document.querySelector('#switcher-tiles .tile')), true,
        'the tile element is kept, not rebuilt');
    });
  }
});

// While the agent is gone the browser logs every refused try.
const UNREACHABLE = [/ERR_CONNECTION_REFUSED/, /WebSocket connection to .* failed/];
const BANNER = /^Can't reach the computer, trying again in (\d+) s$/;

const bannerSeconds = async (page) => {
  const m = BANNER.exec(await page.locator('#link-banner-text').textContent());
  return m ? Number(m[1]) : null;
};

// Whether the point at the middle of an element is the element itself (or inside it): what a
// finger there would touch.
const onTop = (page, selector) => page.evaluate((sel) => {
  const e = document.querySelector(sel);
  const r = e.getBoundingClientRect();
  const hit = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
  return !!hit && (hit === e || e.contains(hit));
}, selector);

test('an agent out of reach: cards dimmed and inert, a banner counting down, the song clock stopped; Retry now and the agent back undo it', async () => {
  await withDashboard({ viewport: PHONE, agent: { state: { ...fullState(), turnToCall: false } }, allowedProblems: UNREACHABLE }, async ({ agent, page }) => {
    await live(page);
    await showView(page, 'media');
    assert.equal(await page.locator('#link-banner').isHidden(), true);
    const pos = () => page.locator('#np-pos').textContent();
    const first = await pos();
    assert.notEqual(await eventually(pos, 'never', 3000), first, 'the clock runs while live');

    await agent.stop();
    await page.waitForSelector('#link-banner:not([hidden])');
    assert.match(await page.locator('#link-banner-text').textContent(), BANNER);
    assert.equal(await onTop(page, '#link-retry'), true, 'the banner is on top');
    const look = await page.evaluate(() => ({
      down: document.body.classList.contains('link-down'),
      inert: document.getElementById('views').inert,
    }));
    assert.deepEqual(look, { down: true, inert: true });
    const opacity = () => page.evaluate(() => Number(getComputedStyle(document.getElementById('views')).opacity));
    await waitFor(async () => (await opacity()) < 0.6, 'the cards to dim', 2000);
    assert.equal(await onTop(page, '#media-next'), false, 'an inert card takes no tap');
    assert.equal(await page.evaluate(() => { const b = document.getElementById('media-next'); b.focus(); return document.activeElement === b; }), false,
      'nor focus');
    const frozen = await pos();
    await page.waitForTimeout(3000);
    assert.equal(await pos(), frozen, 'the clock stands still');
    await page.screenshot({ path: path.join(shots, 'phone-offline.png') });

    // The tries back off; Retry now tries at once instead of waiting out the count.
    await waitFor(async () => (await bannerSeconds(page)) >= 6, 'a countdown of 6 s or more', 20000);
    const connections = agent.connections;
    await agent.start();
    await page.locator('#link-retry').click();
    // Sooner than the countdown's own try, which is more than 5 s away.
    await page.waitForSelector('#link-status[data-state="live"]', { timeout: 5000 });
    assert.equal(agent.connections, connections + 1);
    assert.equal(await page.locator('#link-banner').isHidden(), true);
    assert.equal(await page.evaluate(() => document.getElementById('views').inert || document.body.classList.contains('link-down')), false);
    await tapSends(page, agent, page.locator('#media-next'), { type: 'action', id: 'media.next' });
    const again = await pos();
    assert.notEqual(await eventually(pos, 'never', 3000), again, 'the clock runs again');

    // A silent agent is "waiting": the same banner, counting down to the cut.
    agent.heartbeats = false;
    await page.waitForSelector('#link-status[data-state="stale"]', { timeout: 6000 });
    assert.equal(await page.locator('#link-banner').isVisible(), true);
    assert.ok((await bannerSeconds(page)) <= 5);
    agent.heartbeats = true;
    await page.waitForSelector('#link-banner', { state: 'hidden', timeout: 12000 });
  });
});

test('the link state shows over the locked screen and the pairing screen', async () => {
  await withDashboard({ viewport: PHONE, allowedProblems: UNREACHABLE }, async ({ agent, page }) => {
    await live(page);
    agent.lock();
    await page.waitForSelector('#locked:not([hidden])');
    await agent.stop();
    await page.waitForSelector('#link-banner:not([hidden])');
    assert.equal(await onTop(page, '#link-banner-text'), true, 'the banner is not covered by the locked screen');
    assert.equal(await page.locator('#locked').isVisible(), true);
    await page.screenshot({ path: path.join(shots, 'phone-locked-offline.png') });
    await agent.start();
    await page.waitForSelector('#link-status[data-state="locked"]', { timeout: 12000 });
    assert.equal(await page.locator('#link-banner').isHidden(), true);
    agent.unlock();
    await page.waitForSelector('#locked', { state: 'hidden' });
  });

  await withDashboard({ viewport: PHONE, agent: { requiresPairing: true }, allowedProblems: UNREACHABLE }, async ({ agent, page }) => {
    await page.waitForSelector('#pair:not([hidden])');
    assert.equal(await page.locator('#link-text').textContent(), 'Not paired');
    assert.equal(await page.locator('#link-banner').isHidden(), true, 'not paired is no lost link');
    await agent.stop();
    await page.waitForSelector('#link-banner:not([hidden])', { timeout: 9000 });
    assert.equal(await onTop(page, '#link-banner-text'), true, 'the banner is not covered by the pairing screen');
    await page.screenshot({ path: path.join(shots, 'phone-pairing-offline.png') });
    await agent.start();
    await page.waitForSelector('#link-banner', { state: 'hidden', timeout: 12000 });
    assert.equal(await page.locator('#link-text').textContent(), 'Not paired');
    await page.fill('#pair-code', agent.code);
    await page.locator('#pair-submit').click();
    await live(page);
  });
});

test('every tap shows that it went out: a ring, a buzz, and a toast for commands seen only on the computer', async () => {
  const s = fullState();
  s.turnToCall = false;
  const cases = [
    ['apps', '#pinned-tiles .tile:has-text("Mail")', 'Sent: Mail'],
    ['apps', '#folder-rows .row:has-text("Documents")', 'Sent: Documents'],
    ['apps', '#profile-chips .chip:has-text("Work")', 'Sent: Work'],
    ['apps', '#recent-rows .row:has-text("Budget 2027")', 'Sent: Budget 2027.xlsx'],
    ['apps', '#switcher-tiles .tile:has-text("Outlook")', null],
    ['media', '#media-next', null],
    ['meeting', '.react-btn[data-react="react_applause"]', 'Sent: Applause'],
    ['meeting', '#meet-hand', null],
    ['desk', '#quick-focus', 'Sent: Focus'],
    ['desk', '#quick-screen', 'Sent: Screenshot'],
    ['desk', '#new-rows .row:has-text("New document")', 'Sent: New document'],
    ['desk', '.light:has-text("Key Light Left") .switch', null],
    ['desk', '#lock-btn', 'Sent: Lock screen'],
  ];
  await withDashboard({ viewport: PHONE, agent: { state: s } }, async ({ agent, page }) => {
    await live(page);
    let last = null;
    for (const [view, selector, toast] of cases) {
      await showView(page, view);
      const target = page.locator(selector).first();
      await target.scrollIntoViewIfNeeded();
      await page.evaluate(() => { document.getElementById('toast').classList.remove('show'); });
      const buzzes = await page.evaluate(() => window.__buzzes);
      const sent = agent.messages.length;
      await target.click();
      assert.equal(await target.evaluate((e) => e.classList.contains('sent')), true, selector + ' shows it was sent');
      assert.equal(await page.evaluate(() => window.__buzzes), buzzes + 1, selector + ' buzzes once');
      await waitFor(() => agent.messages.length > sent, 'the message of ' + selector);
      const shown = await page.evaluate(() => document.getElementById('toast').classList.contains('show'));
      assert.equal(shown ? await page.locator('#toast').textContent() : null, toast, selector);
      last = target;
    }
    await waitFor(() => last.evaluate((e) => !e.classList.contains('sent')), 'the ring to go', 3000);
    if (agent.locked) agent.unlock();

    // Meeting buttons say their state in words, that word is their name, and one rule holds for
    // all: pressed and filled is on.
    await showView(page, 'meeting');
    const words = () => page.evaluate(() => ['meet-mute', 'meet-camera', 'meet-blur'].map((id) => {
      const b = document.getElementById(id);
      return [b.querySelector('.meet-label').textContent, b.getAttribute('aria-pressed'), getComputedStyle(b.querySelector('.meet-ico')).backgroundColor].join(' ');
    }));
    const fills = await page.evaluate(() => {
      const probe = (v) => { const e = document.createElement('span'); e.style.color = v; document.body.appendChild(e); const c = getComputedStyle(e).color; e.remove(); return c; };
      return { on: probe('var(--on-fill)'), off: probe('var(--card-2)') };
    });
    assert.deepEqual(await words(), ['Mic off false ' + fills.off, 'Camera off false ' + fills.off, 'Blur true ' + fills.on]);
    for (const name of ['Mic off', 'Camera off']) assert.equal(await page.getByRole('button', { name, exact: true }).count(), 1, name);
    const t = clone(agent.state);
    t.meeting.muted = false;
    t.meeting.camera = true;
    agent.setState(t);
    const expected = ['Mic true ' + fills.on, 'Camera true ' + fills.on, 'Blur true ' + fills.on];
    assert.deepEqual(await eventually(words, expected), expected);
    for (const name of ['Mic', 'Camera']) assert.equal(await page.getByRole('button', { name, exact: true }).count(), 1, name);
    // A light's switch follows the same rule and is named by the light alone.
    await showView(page, 'desk');
    const sw = page.getByRole('switch', { name: 'Key Light Left', exact: true });
    assert.equal(await sw.getAttribute('aria-checked'), 'true');
    assert.equal(await sw.evaluate((e) => getComputedStyle(e).backgroundColor), fills.on);
  });
});

test('a tap tells how it ended: a failure replaces the toast with the agent\'s words, success leaves it', async () => {
  const s = fullState();
  s.turnToCall = false;
  // view, control, the agent's outcome, the toast left standing (null: none).
  const cases = [
    ['apps', '#folder-rows .row:has-text("Desktop")', 'not a folder', 'Desktop: not a folder'],
    ['apps', '#profile-chips .chip:has-text("Work")', 'ok', 'Sent: Work'],
    ['apps', '#switcher-tiles .tile:has-text("Outlook")', 'failed', 'Outlook: failed'],
    ['apps', '#switcher-tiles .tile:has-text("Firefox")', 'ok', null],
    ['media', '#media-next', 'no player', 'Next track: no player'],
    ['media', '#media-play', 'ok (media key)', null],
    ['meeting', '#meet-hand', 'no Accessibility permission', 'Hand: no Accessibility permission'],
    ['desk', '#desk-overview', 'failed', 'Overview: failed'],
    ['desk', '#quick-screen', 'no Accessibility permission', 'Screenshot: no Accessibility permission'],
    ['desk', '.light:has-text("Key Light Left") .switch', 'refused: unknownLight', 'Key Light Left: refused, light not available'],
    ['desk', '#lock-btn', 'ok', 'Sent: Lock screen'],
  ];
  await withDashboard({ viewport: PHONE, agent: { state: s } }, async ({ agent, page }) => {
    await live(page);
    const toast = () => page.evaluate(() => {
      const t = document.getElementById('toast');
      return t.classList.contains('show') ? t.textContent : null;
    });
    let outcome = 'ok';
    agent.outcome = () => outcome;
    for (const [view, selector, given, expected] of cases) {
      await showView(page, view);
      const target = page.locator(selector).first();
      await target.scrollIntoViewIfNeeded();
      await page.evaluate(() => { document.getElementById('toast').classList.remove('show'); });
      outcome = given;
      const sent = agent.messages.length;
      await target.click();
      await waitFor(() => agent.messages.length > sent, 'the message of ' + selector);
      await page.waitForTimeout(200);
      assert.equal(await toast(), expected, selector + ' ending ' + given);
      if (expected) assert.equal(await page.locator('#toast').evaluate((t) => t.classList.contains('bad')), !given.startsWith('ok'), selector);
    }
    // Outcomes pair with the messages in the order sent: two taps, two answers.
    outcome = 'failed';
    await showView(page, 'desk');
    await page.evaluate(() => { document.getElementById('desk-left').click(); document.getElementById('desk-right').click(); });
    await page.waitForTimeout(300);
    assert.equal(await toast(), 'Next desktop: failed');
    // An agent that says nothing of the outcome leaves the plain toast of the tap.
    agent.outcome = null;
    await page.evaluate(() => { document.getElementById('toast').classList.remove('show'); });
    await page.locator('#quick-focus').click();
    await page.waitForTimeout(300);
    assert.equal(await toast(), 'Sent: Focus');
  });
});

test('window lists say when they were cut at the agent\'s limit', async () => {
  for (const [count, words] of [[3, '3 windows'], [24, 'The first 24 windows']]) {
    await withDashboard({ viewport: PHONE, agent: { state: { ...fullState(), turnToCall: false } } }, async ({ agent, page }) => {
      agent.windowCount = count;
      await live(page);
      await showView(page, 'apps');
      await page.locator('#switcher-tiles .tile:has-text("Firefox")').click({ button: 'right' });
      await page.locator('#sheet [data-verb="windows"]').click();
      await page.waitForSelector('#sheet-body .row');
      assert.equal(await page.locator('#sheet-sub').textContent(), words);
      assert.equal(await page.locator('#sheet-body .row').count(), count);
    });
  }
});

test('keyboard and screen reader: a skip past the launcher, plain slider focus, now playing as a heading and a progress bar, no transport without a player', async () => {
  const s = fullState();
  s.turnToCall = false;
  await withDashboard({ viewport: WIDE, agent: { state: s } }, async ({ agent, page }) => {
    await live(page);
    // From the launcher's Edit button one Tab reaches the skip, Enter goes past every tile.
    await page.locator('#launcher-edit').focus();
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'launcher-skip');
    const box = await page.locator('#launcher-skip').boundingBox();
    assert.ok(box.width > 40 && box.height >= 30, 'the focused skip shows ' + JSON.stringify(box));
    await page.keyboard.press('Enter');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'library-all');

    // A focused slider gets the same ring as any control.
    await page.locator('#volume-slider').focus();
    await page.keyboard.press('ArrowLeft');
    const ring = await page.locator('#volume-slider').evaluate((e) => { const c = getComputedStyle(e); return [c.outlineStyle, parseFloat(c.outlineWidth) >= 2]; });
    assert.deepEqual(ring, ['solid', true]);

    // Every light's sliders carry its name; the switch's name leaves the state to aria-checked.
    const names = await page.evaluate(() => Array.from(document.querySelectorAll('.light')).map((l) =>
      [l.querySelector('.switch').getAttribute('aria-label'), l.querySelector('.switch').getAttribute('aria-checked'),
        ...Array.from(l.querySelectorAll('input')).map((i) => i.getAttribute('aria-label'))].join(' | ')));
    assert.deepEqual(names, [
      'Key Light Left | true | Key Light Left brightness | Key Light Left colour temperature',
      'Key Light Air | false | Key Light Air brightness | Key Light Air colour temperature',
    ]);

    assert.equal(await page.getByRole('heading', { name: 'Now playing' }).count(), 1);
    const bar = page.getByRole('progressbar', { name: 'Position in the track' });
    assert.deepEqual(await bar.evaluate((b) => ['aria-valuemin', 'aria-valuemax'].map((a) => b.getAttribute(a))), ['0', '245']);
    assert.match(await bar.getAttribute('aria-valuetext'), /^1:0\d of 4:05$/);

    // With a player the transport acts; without one (nothing known) it cannot, and says so.
    const transport = () => page.evaluate(() => ['media-prev', 'media-play', 'media-next'].map((id) => document.getElementById(id).disabled));
    assert.deepEqual(await transport(), [false, false, false]);
    const t = clone(agent.state);
    t.media = { player: 'Spotify', icon: 'app:com.spotify.client', playing: false };
    agent.setState(t);
    assert.deepEqual(await eventually(transport, [true, true, true]), [true, true, true]);
  });
});

test('no serious or critical accessibility findings, contrast included, at phone and desktop sizes in both themes', async () => {
  for (const viewport of [PHONE, WIDE]) {
    for (const colorScheme of ['dark', 'light']) {
      await withDashboard({ viewport, colorScheme, agent: { state: { ...fullState(), turnToCall: false } } }, async ({ agent, page }) => {
        await live(page);
        await page.waitForSelector('#stat-cpu .stat-value:not(:has-text("—"))', { state: 'attached' });
        const where = viewport.width + ' ' + colorScheme;
        for (const view of viewport === PHONE ? ['apps', 'media', 'meeting', 'desk'] : [null]) {
          if (view) await showView(page, view);
          assert.deepEqual(await accessibilityFindings(page), [], where + ' ' + (view || 'all'));
        }
        // A sheet, and the full screens.
        await showView(page, 'apps');
        await page.locator('#switcher-tiles .tile:has-text("Firefox")').click({ button: 'right' });
        await page.waitForSelector('#sheet-layer:not([hidden]) [data-verb="activate"]');
        assert.deepEqual(await accessibilityFindings(page), [], where + ' sheet');
        await page.keyboard.press('Escape');
        agent.lock();
        await page.waitForSelector('#locked:not([hidden])');
        assert.deepEqual(await accessibilityFindings(page), [], where + ' locked');
        agent.unlock();
        await page.waitForSelector('#locked', { state: 'hidden' });
      });
    }
  }
  await withDashboard({ viewport: PHONE, colorScheme: 'light', agent: { requiresPairing: true }, allowedProblems: [/status of 403/] }, async ({ page }) => {
    await page.waitForSelector('#pair:not([hidden])');
    await page.fill('#pair-code', '000000');
    await page.locator('#pair-submit').click();
    await page.waitForSelector('#pair-error:has-text("did not work")');
    const colours = await page.evaluate(() => {
      const probe = document.createElement('span');
      probe.style.color = 'var(--danger)';
      document.body.appendChild(probe);
      const danger = getComputedStyle(probe).color;
      probe.remove();
      return [getComputedStyle(document.getElementById('pair-error')).color, danger];
    });
    assert.equal(colours[0], colours[1], 'the pairing error is in the danger colour');
    assert.deepEqual(await accessibilityFindings(page), [], 'pairing screen');
  });
});

test('screen readers and keyboards: tiles named by their labels, the sheet holds the focus, kelvin spoken, 44 px targets', async () => {
  await withDashboard({ viewport: PHONE, agent: { state: { ...fullState(), turnToCall: false } } }, async ({ page }) => {
    await live(page);
    // The drawn letter and the badge are not read out; the label (with the count) is.
    for (const name of ['Mail', 'Calculator', 'Stand-up', 'Outlook, 12 new', 'Word']) {
      assert.equal(await page.getByRole('button', { name, exact: true }).count() >= 1, true, name);
    }
    for (const name of ['MMail', 'CCalculator', '12Outlook']) {
      assert.equal(await page.getByRole('button', { name }).count(), 0, name);
    }

    // Targets a finger can hit.
    await showView(page, 'apps');
    for (const selector of ['#launcher-edit', '#library-all']) {
      const box = await page.locator(selector).boundingBox();
      assert.ok(box.height >= 44, selector + ' ' + box.height);
    }
    await showView(page, 'desk');
    for (const sw of await page.locator('.light .switch').all()) {
      const box = await sw.boundingBox();
      assert.ok(box.height >= 44 && box.width >= 44, 'switch ' + JSON.stringify(box));
    }

    // The colour temperature says kelvin, the same figure as the one shown.
    const temp = page.locator('.light:has-text("Key Light Left") input[aria-label="Key Light Left colour temperature"]');
    const spoken = () => temp.getAttribute('aria-valuetext');
    const shown = () => page.locator('.light:has-text("Key Light Left") .slider-row:has(.warmth) .slider-value').textContent();
    assert.equal(await spoken(), '4700 kelvin');
    assert.equal(await shown(), '4700 K');
    await temp.focus();
    for (let i = 0; i < 5; i++) await page.keyboard.press('ArrowRight');
    assert.notEqual(await spoken(), '4700 kelvin');
    assert.equal(await spoken(), (await shown()).replace(' K', ' kelvin'));

    // The sheet keeps the focus, the page behind is inert, and closing gives the focus back.
    await showView(page, 'apps');
    await page.locator('#library-all').focus();
    await page.keyboard.press('Enter');
    await page.waitForSelector('#sheet-layer:not([hidden]) #sheet-body .tile');
    assert.deepEqual(await page.evaluate(() => ['views', 'tabs'].map((id) => document.getElementById(id).inert)), [true, true]);
    for (let i = 0; i < 14; i++) {
      await page.keyboard.press(i % 3 === 2 ? 'Shift+Tab' : 'Tab');
      assert.equal(await page.evaluate(() => document.getElementById('sheet').contains(document.activeElement)), true, 'focus left the sheet at ' + i);
    }
    await page.keyboard.press('Escape');
    await page.waitForSelector('#sheet-layer', { state: 'hidden' });
    assert.equal(await page.evaluate(() => document.activeElement.id), 'library-all');
    assert.deepEqual(await page.evaluate(() => ['views', 'tabs'].map((id) => document.getElementById(id).inert)), [false, false]);
  });
});

test('right-to-left names keep their order; long names are cut with an ellipsis, not wrapped or squeezed', async () => {
  const s = fullState();
  s.turnToCall = false;
  s.recent = [{ id: '77aa77aa77aa77aa', name: 'تقرير الميزانية', folder: 'مالية', kind: 'docx', used: Math.floor(Date.now() / 1000) - 7200 }];
  s.media.player = 'A player whose name goes on and on well past any width a phone has to give it';
  s.browser.name = 'Microsoft Edge Canary Channel for Developers and Testers Everywhere';
  await withDashboard({ viewport: PHONE, agent: { state: s } }, async ({ agent, page }) => {
    await live(page);
    const row = page.locator('#recent-rows .row').first();
    const order = await row.evaluate((r) => {
      const rect = (n) => n.getBoundingClientRect();
      const title = r.querySelector('.row-title');
      const name = title.querySelector('bdi');
      const ext = title.querySelector('.ext');
      const sub = r.querySelector('.row-sub');
      const folder = sub.querySelector('bdi');
      const when = Array.from(sub.querySelectorAll('span')).pop();
      // The first letter of a right-to-left name stands right of its last.
      const range = document.createRange();
      range.setStart(name.firstChild, 0);
      range.setEnd(name.firstChild, 1);
      const firstLetter = range.getBoundingClientRect();
      range.setStart(name.firstChild, name.textContent.length - 1);
      range.setEnd(name.firstChild, name.textContent.length);
      const lastLetter = range.getBoundingClientRect();
      return {
        title: title.textContent,
        sub: sub.textContent,
        nameReadsRightToLeft: firstLetter.left > lastLetter.left,
        extAfterName: rect(ext).left >= rect(name).right - 1,
        whenAfterFolder: rect(when).left >= rect(folder).right - 1,
      };
    });
    assert.deepEqual(order, {
      title: 'تقرير الميزانية.docx', sub: 'مالية · 2 h ago',
      nameReadsRightToLeft: true, extAfterName: true, whenAfterFolder: true,
    });

    const oneLine = (selector) => page.evaluate((sel) => {
      const e = document.querySelector(sel);
      const lineHeight = parseFloat(getComputedStyle(e).fontSize) * 1.6;
      return { oneLine: e.getBoundingClientRect().height <= lineHeight, cut: e.scrollWidth > e.clientWidth, ellipsis: getComputedStyle(e).textOverflow };
    }, selector);
    await showView(page, 'media');
    assert.deepEqual(await oneLine('#np-player'), { oneLine: true, cut: true, ellipsis: 'ellipsis' });
    await showView(page, 'apps');
    assert.deepEqual(await oneLine('#browser-name'), { oneLine: true, cut: true, ellipsis: 'ellipsis' });

    // A long note beside a short title: the title stays whole.
    const t = clone(agent.state);
    agent.sample = { ...agent.sample, os: 'Debian GNU/Linux 13 (trixie) with a very long kernel release string attached' };
    agent.setState(t);
    agent.pushSample();
    await showView(page, 'desk');
    await page.waitForSelector('#sys-os:has-text("trixie")');
    const head = await page.evaluate(() => {
      const title = document.querySelector('#card-system h2 .head-text');
      return { title: title.textContent, whole: title.scrollWidth <= title.clientWidth };
    });
    assert.deepEqual(head, { title: 'System', whole: true });
    assert.equal(await page.evaluate(() => document.scrollingElement.scrollWidth <= window.innerWidth), true, 'no sideways scrolling');
  });
});

test('figures not yet sampled say so: "waiting for the first figures"', async () => {
  await withDashboard({ viewport: PHONE, agent: { state: { ...fullState(), turnToCall: false } } }, async ({ agent, page }) => {
    const sample = agent.sample;
    agent.sample = null;
    await live(page);
    await showView(page, 'desk');
    const waiting = page.locator('#card-system #sys-waiting');
    assert.equal(await waiting.textContent(), 'waiting for the first figures');
    assert.equal(await waiting.isVisible(), true);
    assert.equal(await page.locator('#stat-cpu .stat-value').textContent(), '—');
    agent.sample = sample;
    agent.pushSample();
    await page.waitForSelector('#stat-cpu .stat-value:has-text("23%")');
    assert.equal(await waiting.isHidden(), true);
    // Figures are dropped while locked, so after unlocking the card waits again.
    agent.sample = null;
    agent.lock();
    await page.waitForSelector('#locked:not([hidden])');
    agent.unlock();
    await page.waitForSelector('#locked', { state: 'hidden' });
    assert.equal(await waiting.isVisible(), true);
  });
});

test('a touch long press opens the app sheet, and lifting the finger neither closes it nor taps in it', async () => {
  await withDashboard({ viewport: PHONE, agent: { state: { ...fullState(), turnToCall: false } } }, async ({ agent, context, page }) => {
    await live(page);
    const cdp = await context.newCDPSession(page);
    // The app in the last row, so that the rising sheet lies under the finger.
    const tile = page.locator('#switcher-tiles .tile:has-text("Files")');
    await tile.scrollIntoViewIfNeeded();
    const b = await tile.boundingBox();
    const point = { x: b.x + b.width / 2, y: b.y + b.height / 2 };
    const n = agent.messages.length;
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [point] });
    await page.waitForSelector('#sheet-layer:not([hidden]) [data-verb="activate"]');
    await page.waitForTimeout(300);
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    await page.waitForTimeout(500);
    assert.equal(await page.locator('#sheet-layer').isVisible(), true, 'the sheet stays open');
    assert.deepEqual(agent.messages.slice(n), [], 'the release sends nothing');
    // A real tap in the sheet still works.
    await tapSends(page, agent, page.locator('[data-verb="activate"]'), { type: 'app', verb: 'activate', bundleID: 'org.gnome.Nautilus' });
  });
});
