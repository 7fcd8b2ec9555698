// The About panel and the pairing window as this computer's browser shows them, from the real
// agent: under the served pages' policy, with no console errors.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { startRealAgent } = require('./real-agent');
const { launchBrowser, openPage, screenshotDir, WIDE } = require('./browser');

const binary = process.env.PANELWICK_BINARY;
const source = process.env.PANELWICK_SOURCE || path.resolve(__dirname, '../../..');
const shots = screenshotDir();

let browser;
let agent;

before(async () => {
  assert.ok(binary, 'PANELWICK_BINARY names the agent');
  agent = await startRealAgent({ binary, source, config: 'updates: false\n' });
  browser = await launchBrowser();
});
after(async () => {
  if (browser) await browser.close();
  if (agent) await agent.close();
});

async function window(name, body) {
  const { page, context, problems } = await openPage(browser, agent.url + name, { viewport: WIDE });
  try {
    await body(page);
    assert.deepEqual(problems, [], 'console errors or policy violations');
  } finally {
    await context.close();
  }
}

test('the About panel shows the name, the version and the report', async () => {
  await window('about', async (page) => {
    await page.waitForSelector('#credits:not([hidden]) p');
    assert.equal(await page.title(), 'About Quillaby');
    assert.equal(await page.locator('#version').textContent(), 'Quillaby dev');
    const lines = await page.locator('#credits p').allTextContents();
    assert.ok(lines.includes('Dashboard on this computer: ' + agent.url), lines.join('\n'));
    assert.ok(lines.some((l) => l.startsWith('Logs: ~/')), lines.join('\n'));
    await page.screenshot({ path: path.join(shots, 'window-about.png') });
  });
});

test('the pairing window says when no pairing is under way, and shows no code', async () => {
  await window('pairing', async (page) => {
    await page.waitForSelector('#ended:not([hidden])');
    assert.equal(await page.locator('#ended').textContent(), 'No pairing is under way.');
    assert.equal(await page.locator('#code').isHidden(), true);
    assert.equal(await page.locator('#square').isHidden(), true);
  });
});
