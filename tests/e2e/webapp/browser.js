// Debian's Chromium under Playwright, and the page checks every test shares.
'use strict';

const assert = require('node:assert/strict');
const { before, after } = require('node:test');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { startFakeAgent } = require('./fake-agent');

const PHONE = { width: 375, height: 812 };
const TABLET = { width: 820, height: 1180 };
const WIDE = { width: 1366, height: 1024 };

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const p = path.join(dir, name);
      try { fs.accessSync(p, fs.constants.X_OK); return p; } catch (e) { /* next */ }
    }
  }
  throw new Error('chromium not found on PATH (scripts/install-deps installs it)');
}

async function launchBrowser() {
  const root = process.getuid && process.getuid() === 0;
  return chromium.launch({
    executablePath: findChromium(),
    headless: true,
    // The sandbox cannot start as root; everyone else keeps it.
    chromiumSandbox: !root,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}

// Opens the page and collects what a user would never see but a fault leaves behind: console
// errors, uncaught exceptions and content-security-policy violations.
async function openPage(browser, url, options = {}) {
  const viewport = options.viewport || PHONE;
  const phone = viewport.width < 700;
  const context = await browser.newContext({
    viewport,
    deviceScaleFactor: 2,
    isMobile: phone,
    hasTouch: phone,
    colorScheme: options.colorScheme || 'dark',
    locale: 'en-GB',
    timezoneId: 'Europe/London',
  });
  const page = await context.newPage();
  page.setDefaultTimeout(8000);
  const problems = [];
  page.on('console', (m) => {
    if (m.type() === 'error' || m.type() === 'warning') {
      const at = m.location() && m.location().url;
      problems.push('console ' + m.type() + ': ' + m.text() + (at ? ' <' + at + '>' : ''));
    }
  });
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));
  await page.exposeBinding('__reportViolation', (src, text) => problems.push('policy: ' + text));
  await page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (e) => {
      window.__reportViolation(e.violatedDirective + ' blocked ' + (e.blockedURI || 'inline') + ' at ' + e.sourceFile + ':' + e.lineNumber);
    });
    // A headless page has nothing to buzz: count the calls instead.
    window.__buzzes = 0;
    Object.defineProperty(Navigator.prototype, 'vibrate', { configurable: true, value: () => { window.__buzzes++; return true; } });
  });
  await page.goto(url);
  return { page, context, problems };
}

async function waitFor(check, what, timeout = 8000) {
  const end = Date.now() + timeout;
  for (;;) {
    if (await check()) return;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 40));
  }
}

// Polls until the value equals the expected one (or time runs out) and returns the last value.
async function eventually(read, expected, timeout = 4000) {
  const end = Date.now() + timeout;
  let value;
  for (;;) {
    value = await read();
    try { assert.deepEqual(value, expected); return value; } catch (e) { /* not yet */ }
    if (Date.now() > end) return value;
    await new Promise((r) => setTimeout(r, 40));
  }
}

const axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

// The serious and critical findings of an axe-core scan of the page as it is now, one line each,
// and every landmark finding (a duplicate banner is only "moderate" to axe, but reads twice).
// Evaluated rather than added as a script tag, which the page's content policy refuses.
async function accessibilityFindings(page) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(axeSource);
  return page.evaluate(async () => {
    // Colours are judged once a sheet has risen and a fade has ended; endless ones are left.
    await Promise.all(document.getAnimations()
      .filter((a) => a.effect && a.effect.getComputedTiming().iterations !== Infinity)
      .map((a) => a.finished.catch(() => null)));
    const r = await window.axe.run(document, { resultTypes: ['violations'] });
    return r.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical' || v.id.startsWith('landmark-'))
      .flatMap((v) => v.nodes.map((n) => v.id + ' ' + n.target.join(' ') + ': ' + n.failureSummary.replace(/\s+/g, ' ')));
  });
}

// The page against a stand-in agent; fails on any console error or policy violation left.
async function withFakeDashboard(browser, options, body) {
  const agent = await startFakeAgent(options.agent || {});
  const { page, context, problems } = await openPage(browser, agent.url + (options.hash || ''), options);
  try {
    await body({ agent, page, context });
    await page.waitForTimeout(100);
    const allowed = options.allowedProblems || [];
    const left = problems.filter((p) => !allowed.some((re) => re.test(p)));
    assert.deepEqual(left, [], 'console errors or policy violations');
  } finally {
    await context.close();
    await agent.close();
  }
}

// One browser for a test file, and the runner of fake dashboards in it.
function fakeDashboards() {
  let browser = null;
  before(async () => { browser = await launchBrowser(); });
  after(async () => { if (browser) await browser.close(); });
  return (options, body) => withFakeDashboard(browser, options, body);
}

// Every card of the page, by the id after "card-".
const CARDS = ['switcher', 'pinned', 'launcher', 'library', 'browser', 'recent', 'media', 'volume',
  'meeting', 'next', 'quick', 'new', 'lock', 'desktops', 'lights', 'system'];

async function live(page) {
  await page.waitForSelector('#link-status[data-state="live"]');
  await page.waitForSelector('body:not(.booting)');
}

// On a phone one section at a time, chosen by its tab; wider screens show them all at once.
async function showView(page, view) {
  const tab = page.locator('.tab[data-view="' + view + '"]');
  if (!(await tab.isVisible())) return;
  await tab.click();
  await page.waitForSelector('#view-' + view + '.active');
}

function screenshotDir() {
  const dir = process.env.PANELWICK_SCREENSHOTS || path.join(os.tmpdir(), 'panelwick-dashboard-shots');
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

module.exports = {
  launchBrowser, openPage, waitFor, eventually, screenshotDir, accessibilityFindings, fakeDashboards, live, showView,
  CARDS, PHONE, TABLET, WIDE,
};
