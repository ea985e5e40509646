// The real service in a home of its own, the scripted provider behind it, and Chromium in front.

import assert from 'node:assert/strict';
import { execFileSync, execSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtemp, readdir, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const BIN = process.env.ORRIVANE_BIN ?? fileURLToPath(new URL('../../build/bin', import.meta.url));
/** How long a page may take to show what is awaited: longer for programs built with a sanitizer, which run slower. */
const PATIENCE_MS = Number(process.env.ORRIVANE_PATIENCE_MS ?? 30_000);

/** Starts a program with only `env`, and waits until it prints what `ready` matches. */
function launch(name, args, env, ready) {
  const child = spawn(join(BIN, name), args, { env, stdio: ['ignore', 'pipe', 'inherit'] });
  let output = '';
  return new Promise((resolve, reject) => {
    child.on('error', reject).on('exit', () => reject(new Error(`${name} ended early:\n${output}`)));
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const url = ready.exec(output)?.[1];
      if (url) resolve({ child, output, url });
    });
  });
}

const SANITIZERS = ['ASAN_OPTIONS', 'UBSAN_OPTIONS', 'TSAN_OPTIONS', 'LSAN_OPTIONS'];

/**
 * The sanitizer options that the tests were given, passed on to a program with a folder for its reports, which would
 * otherwise go to a terminal that nobody reads.
 */
const sanitizerOptions = (folder) =>
  Object.fromEntries(
    SANITIZERS.map((name) => [name, [process.env[name], `log_path=${join(folder, 'report')}`].filter(Boolean).join(':')]),
  );

/** Every report that a program wrote into `folder`, whole. */
async function sanitizerReports(folder) {
  const names = await readdir(folder).catch(() => []);
  return Promise.all(names.map((name) => readFile(join(folder, name), 'utf8')));
}

async function stop({ child }) {
  if (child.kill('SIGKILL')) await once(child, 'exit');
}

/**
 * The headings of what the engine writes for a model, and the codes of a model's reply: a page that draws one has shown a
 * person a text that was never written for them.
 */
const WRITTEN_FOR_A_MODEL =
  /GRAPH SITUATION|GRAPH DENSITY:|GRAPH STATE\b|PERSONAL GRAPH:|SESSION MODE:|CONVERSATION SO FAR:|SEARCH CONTEXT:|STRUCTURAL CONTEXT:|BRIEFING:|PARTICIPANTS IN THIS DECISION:|CONFIRMED ARGUMENT STRUCTURE:|RECURRING TENSION:|TRADE-OFF FOLLOW-THROUGH:|\{\{\w+\}\}|\bAUDIT: [A-Z]/;

/**
 * The engine's own words for a model that gave none, or whose reply could not be read, which a page shows only after
 * the sentence that says so: "No … came back from the model just now, so a fixed one stands in for it: ", or "The model
 * replied, but its … could not be read, so a fixed one stands in for it: ".
 */
const STANDING_IN = [
  'Before we examine the principle — what is the specific action you are considering taking?',
  'What is the specific action you are considering, and whose choice is it?',
  'Tell me about the situation you’re bringing to this system.',
  'Tell me more about the organization and what it needs to be able to do.',
  'Got it. Anything else to add, or type ‘done’ to finish.',
  'Could you tell me more about that?',
  'This principle creates some friction when universalized, but does not collapse',
  'This principle cannot be universalized without undermining the conditions it depends on.',
  'The collective assessment is complete. Review the per-participant domain impacts',
];
const STOOD_IN = ', so a fixed one stands in for it: ';

/**
 * Watches every text that a page draws, from its first paint to its last, and says in the page's console, as an error
 * that fails the test, each one that was written for a model, and each fixed text shown as if the model had said it.
 */
function watchForTextWrittenForAModel({ source, standingIn, stoodIn }) {
  const markers = new RegExp(source);
  const said = new Set();
  const unannounced = (shown) => standingIn.find((fixed) => shown.includes(fixed) && !shown.includes(stoodIn + fixed));
  const check = (node) => {
    const shown = node.nodeType === Node.TEXT_NODE ? node.textContent : node.innerText ?? node.textContent;
    if (!shown || said.has(shown)) return;
    const found = markers.exec(shown);
    const fixed = unannounced(shown);
    if (!found && !fixed) return;
    said.add(shown);
    if (found) console.error(`A text written for a model is shown: “${found[0]}” in “${shown.slice(0, 300)}”`);
    if (fixed) console.error(`A fixed text is shown as the model's: “${fixed}” in “${shown.slice(0, 300)}”`);
  };
  new MutationObserver((changes) => {
    for (const change of changes) {
      if (change.type === 'characterData') check(change.target);
      for (const node of change.addedNodes) check(node);
    }
  }).observe(document, { childList: true, subtree: true, characterData: true });
}

const post = (url, body) =>
  fetch(url, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) });

/** Runs `scenario` on a new installation. An error in a page's console fails it, unless it was taken from `errors`. */
export async function withSite(scenario) {
  const cleanUps = [];
  try {
    const home = await mkdtemp(join(tmpdir(), 'orrivane-pages-'));
    cleanUps.push(() => rm(home, { recursive: true, force: true }));
    const reports = join(home, 'sanitizer');
    const provider = await launch('scripted_provider', [], { HOME: home, ...sanitizerOptions(reports) }, /listening on (\S+)\n/);
    cleanUps.push(() => stop(provider));
    const settings = Object.fromEntries([...provider.output.matchAll(/^(\w+_BASE_URL)=(.*)$/gm)].map((line) => line.slice(1)));
    const service = await launch(
      'orrivane_api',
      ['--port', '0'],
      { HOME: home, ...settings, ...sanitizerOptions(reports) },
      /(http:\/\/127\.0\.0\.1:\d+)\D/,
    );
    cleanUps.push(() => stop(service));
    const executablePath = execSync('command -v chromium', { encoding: 'utf8' }).trim();
    // It keeps the pages that it leaves for Back, as a person's browser does.
    const browser = await chromium.launch({
      executablePath,
      env: { HOME: home, PATH: process.env.PATH },
      ignoreDefaultArgs: ['--disable-back-forward-cache'],
    });
    cleanUps.push(() => browser.close());

    const errors = [];
    const script = async (body) => assert.ok((await post(`${provider.url}/script`, body)).ok);
    await script({ otherwise: 'What matters most to you here?' });
    await scenario({
      errors,
      home,
      script,
      release: () => post(`${provider.url}/script/release`, {}),
      /** The prompts that the provider was sent, oldest first. */
      prompts: async () => (await (await fetch(`${provider.url}/script/requests`)).json()).requests.map(({ prompt }) => prompt),
      /** What `make serve` does before it starts the service. */
      seedDemoGraphs: () => execFileSync(join(BIN, 'seed_demo_graphs'), { env: { HOME: home, ...sanitizerOptions(reports) } }),
      /** A page in a browser profile of its own, whose further tabs `page.context().newPage()` opens. */
      async visitor(options) {
        const profile = await browser.newContext({ baseURL: service.url, ...options });
        profile.setDefaultTimeout(PATIENCE_MS);
        await profile.addInitScript(watchForTextWrittenForAModel,
          { source: WRITTEN_FOR_A_MODEL.source, standingIn: STANDING_IN, stoodIn: STOOD_IN });
        profile.on('page', (page) => {
          page.on('pageerror', (error) => errors.push(error.message));
          page.on('console', (message) => message.type() === 'error' && errors.push(message.text()));
        });
        return profile.newPage();
      },
    });
    assert.deepEqual(errors, []);
    assert.deepEqual(await sanitizerReports(reports), []);
  } finally {
    for (const cleanUp of cleanUps.reverse()) await cleanUp();
  }
}

export const press = (scope, name) => scope.getByRole('button', { name, exact: true }).click();
/** Follows a link of the navigation, and waits until the page shows where it leads. */
export async function go(page, name) {
  await page.getByRole('navigation').getByRole('link', { name, exact: true }).click();
  await page.locator('nav a[aria-current=page]').filter({ hasText: name }).waitFor();
}
export const sees = (scope, text) => scope.getByText(text).filter({ visible: true }).first().waitFor();

/** Goes through the first page: as a `member` or by `name`, and with or without a `key`. */
export async function arrive(page, { name, member, key }) {
  await page.goto('/');
  // The page takes nothing while it is starting, and says so; a slow start would drop what was typed meanwhile.
  await page.locator('#who').waitFor();
  await settled(page);
  // The first page keeps the track that the last person took.
  await page.getByLabel(member ? 'A member of an organisation' : 'Just me').check();
  await page.getByLabel(member ? 'Your member tag' : 'Your name').fill(member ?? name);
  await press(page, 'Continue');
  if (key) {
    await page.getByLabel('Provider key').fill(key);
    await press(page, 'Check and save');
  } else {
    await page.getByRole('link', { name: 'Continue without a key' }).click();
  }
  await page.getByRole('navigation').waitFor();
}

/** Sends a message in the conversation on show, and waits until the page has stopped working on it. */
export async function say(page, text) {
  const box = page.locator('.composer textarea').filter({ visible: true });
  await box.fill(text);
  await box.press('Enter');
  await settled(page);
}

/**
 * Waits until the page has drawn what it reads first and has no work under way, nor a control that waits for it. A reply
 * may start other work, each with a notice of its own.
 */
export const settled = (page) =>
  page.waitForFunction(() => document.querySelector('.working, [disabled][title^="Waiting for"], [aria-busy=true]') === null);

/** Fills in the open dialog, by the names of its controls, and confirms it. */
export async function answer(page, action, values = {}) {
  const dialog = page.getByRole('dialog');
  for (const [name, value] of Object.entries(values)) {
    const control = dialog.locator(`[name=${name}]`);
    await ((await control.evaluate((element) => element.tagName)) === 'SELECT' ? control.selectOption(value) : control.fill(value));
  }
  await press(dialog, action);
}

/** Ends the session of the page's tab, as the service's sweep of idle sessions does, while the page stays open. */
export async function expireSession(page) {
  const { session_id: id } = await page.evaluate(() => JSON.parse(sessionStorage.getItem('orrivane.session')));
  assert.ok((await page.request.delete(`/session/${id}`)).ok());
}

export const closed = (page) => page.locator('dialog').waitFor({ state: 'detached' });

export async function addBranch(page, name, bough) {
  await press(page, 'Add a Branch');
  await answer(page, 'Add', { name, bough });
  await closed(page);
}
