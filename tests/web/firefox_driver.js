// Drives Debian's Firefox ESR over WebDriver BiDi with puppeteer-core, for
// the Python browser tests (support.py's Firefox), which have no driver of
// their own for it: Debian has no geckodriver.
//
//   node firefox_driver.js PUPPETEER_CORE_DIR PROFILE_DIR
//
// One command a line on stdin, as JSON {"op": ..., ...}; one answer a line on
// stdout, {"value": ...} or {"error": "..."}. At end of input, or on "quit",
// Firefox's process is ended by its pid: puppeteer's browser.close() can hang
// on Firefox.
'use strict';

const path = require('path');
const readline = require('readline');
const puppeteer = require(path.resolve(process.argv[2]));
const profile = process.argv[3];

// Selenium's key codes, as the Python tests send them, to puppeteer's names.
const KEYS = {'\ue004': 'Tab', '\ue006': 'Enter', '\ue007': 'Enter', '\ue00d': ' '};

let browser = null;
let page = null;

function quit() {
  const child = browser && browser.process();
  if (child && child.exitCode === null) {
    child.kill('SIGTERM');
  }
  process.exit(0);
}

// A Selenium-style script body (`arguments[i]`, `return`) called with args;
// an async one gets its callback as the last argument, as Selenium does.
function expression(body, args, async) {
  const call = `(function () { ${body}\n}).apply(window, ${JSON.stringify(args)}`;
  return async ? `new Promise(done => ${call}.concat([done])))` : `${call})`;
}

async function start() {
  browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: '/usr/bin/firefox-esr',
    headless: false,
    // Three browsers starting at once on two processors, beside the Wine
    // tests: Firefox, making its new profile, once took over puppeteer's
    // 30 s to say where to connect.
    timeout: 120000,
    userDataDir: profile,
    defaultViewport: null,
    args: ['--width=1100', '--height=800'],
    extraPrefsFirefox: {
      // Tones play on a click without asking, as they would after any tap.
      'media.autoplay.default': 0,
      'media.autoplay.blocking_policy': 0,
      // The microphone granted as a user would, without the prompt: the
      // real one (the test sound server's default source), not a fake.
      'media.navigator.permission.disabled': true,
      'media.navigator.streams.fake': false,
      'browser.shell.checkDefaultBrowser': false,
      'datareporting.policy.dataSubmissionEnabled': false,
      'toolkit.telemetry.reportingpolicy.firstRun': false,
      'browser.aboutwelcome.enabled': false,
      // One content process, none started ahead: a test opens one site at a
      // time, and three tests' browsers share two processors.
      'fission.autostart': false,
      'dom.ipc.processCount': 1,
      'dom.ipc.processPrelaunch.enabled': false,
      // A tap however slow: on a loaded machine the test's finger stayed
      // down 313 ms between its two commands (481 ms even sent as one
      // action sequence), which Firefox takes (from 300 ms) for a press and
      // hold: no click.
      'apz.max_tap_time': 5000,
    },
  });
  page = (await browser.pages())[0] || await browser.newPage();
}

const ops = {
  async get({url}) {
    await page.goto(url, {waitUntil: 'load'});
  },
  async refresh() {
    await page.reload({waitUntil: 'load'});
  },
  async title() {
    return page.title();
  },
  async execute({script, args, async}) {
    return page.evaluate(expression(script, args, async));
  },
  async click({selector}) {
    await page.click(selector);
  },
  async tap({x, y}) {
    await page.touchscreen.tap(x, y);
  },
  async keys({keys}) {
    for (const key of keys) {
      if (KEYS[key]) {
        await page.keyboard.press(KEYS[key]);
      } else {
        await page.keyboard.type(key);
      }
    }
  },
  async mouse({x, y, down}) {
    await page.mouse.move(x, y);
    await (down ? page.mouse.down() : page.mouse.up());
  },
  async viewport({width, height}) {
    await page.setViewport({width, height});
  },
  async screenshot() {
    return Buffer.from(await page.screenshot({type: 'png'})).toString('base64');
  },
  // A new tab in place of the page: its viewport is the window's again.
  async fresh() {
    const fresh = await browser.newPage();
    await page.close();
    page = fresh;
  },
  async pages() {
    return (await browser.pages()).map(p => p.url());
  },
  async quit() {
    quit();
  },
};

async function main() {
  await start();
  process.stdout.write(JSON.stringify({value: 'ready'}) + '\n');
  const lines = readline.createInterface({input: process.stdin});
  for await (const line of lines) {
    const command = JSON.parse(line);
    let answer;
    try {
      answer = {value: await ops[command.op](command)};
    } catch (error) {
      answer = {error: String(error && error.message || error)};
    }
    process.stdout.write(JSON.stringify(answer === undefined ? {value: null} : answer) + '\n');
  }
  quit();
}

main().catch(error => {
  process.stdout.write(JSON.stringify({error: String(error && error.stack || error)}) + '\n');
  quit();
});
