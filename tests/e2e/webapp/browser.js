// Debian's Chromium under Playwright, and the page checks every test shares.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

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

// The serious and critical findings of an axe-core scan of the page as it is now, one line each.
// Evaluated rather than added as a script tag, which the page's content policy refuses.
async function accessibilityFindings(page) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(axeSource);
  return page.evaluate(async () => {
    // Colours are judged once a sheet has risen and a fade has ended; endless ones are left.
    await Promise.all(document.getAnimations()
      .filter((a) => a.effect && a.effect.getComputedTiming().iterations !== Infinity)
      .map((a) => a.finished.catch(() => null)));
    const r = await window.axe.run(document, { resultTypes: ['violations'] });
    return r.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .flatMap((v) => v.nodes.map((n) => v.id + ' ' + n.target.join(' ') + ': ' + n.failureSummary.replace(/\s+/g, ' ')));
  });
}

function screenshotDir() {
  const dir = process.env.PANELWICK_SCREENSHOTS || path.join(os.tmpdir(), 'panelwick-dashboard-shots');
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

module.exports = { launchBrowser, openPage, waitFor, eventually, screenshotDir, accessibilityFindings, PHONE, TABLET, WIDE };
