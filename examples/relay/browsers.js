// Headless Chromium for the relay's drivers: the flags the relay needs, a
// page at the relay's address, and page.evaluate with a time limit.
'use strict';
const { execFileSync } = require('node:child_process');
const { chromium } = require('playwright-core');

const FLAGS = [
  '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream',
  '--allow-loopback-in-peer-connection', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--autoplay-policy=no-user-gesture-required',  // tones play without a click
];
// The limit of every single step (launch, page load, one evaluate).
const STEP_MS = 30000;

// page.evaluate has no limit of its own.
function evaluate(page, what, fn, arg) {
  let timer;
  const limit = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no result after ${STEP_MS} ms`)), STEP_MS);
  });
  return Promise.race([page.evaluate(fn, arg), limit]).finally(() => clearTimeout(timer));
}

// A page open at url in a new headless Chromium (the one on PATH), or in
// `shared` when one is given.
async function openPage(url, shared = null) {
  const executablePath = execFileSync('sh', ['-c', 'command -v chromium']).toString().trim();
  const browser = shared || await chromium.launch({ executablePath, headless: true, args: FLAGS, timeout: STEP_MS });
  const page = await browser.newPage();
  page.setDefaultTimeout(STEP_MS);
  await page.goto(url);
  return { browser, page };
}

module.exports = { FLAGS, STEP_MS, evaluate, openPage };
