// Quillaby dashboard: one WebSocket to the agent, the whole state in every "state" message,
// one client message per tap. Plain DOM, no framework, nothing fetched from elsewhere.
'use strict';

(() => {
  // ---------- small helpers ----------

  const $ = (id) => document.getElementById(id);
  const SVG = 'http://www.w3.org/2000/svg';

  function el(tag, cls, text) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text != null) e.textContent = text;
    return e;
  }

  function button(cls, label) {
    const b = el('button', cls);
    b.type = 'button';
    if (label != null) b.setAttribute('aria-label', label);
    return b;
  }

  function icon(name, extra) {
    const s = document.createElementNS(SVG, 'svg');
    s.setAttribute('class', extra ? 'ico ' + extra : 'ico');
    s.setAttribute('aria-hidden', 'true');
    const u = document.createElementNS(SVG, 'use');
    u.setAttribute('href', '#i-' + name);
    s.appendChild(u);
    return s;
  }

  function setText(e, t) {
    t = t == null ? '' : String(t);
    if (e.textContent !== t) e.textContent = t;
  }

  // A name from the state, isolated so that its direction cannot reorder what stands beside it.
  function bdi(text) {
    const b = document.createElement('bdi');
    b.textContent = text;
    return b;
  }

  // Parts joined with " · "; {name} parts come from the state and are isolated.
  function setJoined(e, parts) {
    parts = parts.filter((p) => (typeof p === 'string' ? p : p.name));
    const key = JSON.stringify(parts);
    if (e._joined === key) return;
    e._joined = key;
    const nodes = [];
    parts.forEach((p, i) => {
      if (i) nodes.push(document.createTextNode(' · '));
      nodes.push(typeof p === 'string' ? el('span', null, p) : bdi(p.name));
    });
    e.replaceChildren(...nodes);
  }

  function show(e, on) {
    if (e.hidden === !!on) e.hidden = !on;
  }

  function setUse(useEl, name) {
    const want = '#i-' + name;
    if (useEl.getAttribute('href') !== want) useEl.setAttribute('href', want);
  }

  const arr = (x) => (Array.isArray(x) ? x : []);
  const str = (x) => (typeof x === 'string' ? x : '');
  const num = (x) => (typeof x === 'number' && Number.isFinite(x) ? x : null);
  const obj = (x) => (x && typeof x === 'object' && !Array.isArray(x) ? x : null);

  // The agent's rule for an app's id: a desktop-file id, dotted or not, with no empty
  // segment and no leading '-'.
  const BUNDLE_ID = /^(?![.-])(?!.*\.\.)(?!.*\.$)[A-Za-z0-9._-]{1,64}$/;
  const isBundleID = (s) => typeof s === 'string' && BUNDLE_ID.test(s);

  function store(key, value) {
    try { localStorage.setItem('quillaby.' + key, value); } catch (e) { /* private mode */ }
  }
  function recall(key) {
    try { return localStorage.getItem('quillaby.' + key); } catch (e) { return null; }
  }

  function graphemes(s) {
    if (typeof Intl !== 'undefined' && Intl.Segmenter) {
      return Array.from(new Intl.Segmenter(undefined, { granularity: 'grapheme' }).segment(s), (g) => g.segment);
    }
    return Array.from(s);
  }

  function initial(text) {
    const t = str(text).trim();
    if (!t) return '?';
    return graphemes(t)[0].toLocaleUpperCase();
  }

  function hue(text) {
    let h = 0;
    for (const ch of str(text)) h = (h * 31 + ch.codePointAt(0)) >>> 0;
    return h % 360;
  }

  // Keeps a container's children in step with a list, reusing the element of each key so that
  // an update changes text in place instead of rebuilding (no flicker, no lost scroll position).
  function syncList(container, items, keyOf, make, update) {
    const old = new Map();
    for (const child of Array.from(container.children)) {
      if (child._key != null) old.set(child._key, child);
      else child.remove();
    }
    const seen = new Map();
    let prev = null;
    items.forEach((item, i) => {
      const base = String(keyOf(item, i));
      const n = seen.get(base) || 0;
      seen.set(base, n + 1);
      const key = n ? base + '#' + n : base;
      let node = old.get(key);
      if (node) old.delete(key);
      else { node = make(item, i); node._key = key; }
      update(node, item, i);
      const at = prev ? prev.nextSibling : container.firstChild;
      if (at !== node) container.insertBefore(node, at);
      prev = node;
    });
    for (const node of old.values()) node.remove();
  }

  // ---------- icons of apps and buttons ----------

  // Icons that failed (missing, or refused while locked); forgotten on unlock and on reconnect.
  const failedIcons = new Set();

  // Apps that had no icon, remembered for a day so that the next visits do not ask again
  // (each miss is a failed request and a console error). Cleared when an icon turns up.
  const MISS_KEY = 'missingIcons';
  const MISS_DAYS = 1;
  const missingIcons = (() => {
    try {
      const saved = JSON.parse(recall(MISS_KEY) || '{}');
      const now = Date.now();
      const keep = new Map();
      for (const [id, at] of Object.entries(obj(saved) || {})) {
        if (typeof at === 'number' && now - at < MISS_DAYS * 86400000) keep.set(id, at);
      }
      return keep;
    } catch (e) {
      return new Map();
    }
  })();
  function noteMissing(bundleID, missing) {
    if (missing === missingIcons.has(bundleID)) return;
    if (missing) missingIcons.set(bundleID, Date.now());
    else missingIcons.delete(bundleID);
    store(MISS_KEY, JSON.stringify(Object.fromEntries(missingIcons)));
  }

  // The letter is decoration: the tile's label names the app.
  function makeAppIcon() {
    const box = el('span', 'app-icon');
    const mono = el('span', 'mono');
    mono.setAttribute('aria-hidden', 'true');
    box.appendChild(mono);
    return box;
  }

  // Drawn from an attribute, not text, so that it stays out of the tile's name.
  function setLetter(box, t) {
    if (box.firstChild.dataset.letter !== t) box.firstChild.dataset.letter = t;
  }

  // Lightness fixed in a perceptual space, so that white letters read on every hue.
  function setMonogram(box, label) {
    const h = hue(label);
    box.style.setProperty('--mono-a', 'lch(47% 48 ' + h + ')');
    box.style.setProperty('--mono-b', 'lch(38% 44 ' + ((h + 48) % 360) + ')');
    setLetter(box, initial(label));
  }

  function setAppIcon(box, bundleID, label) {
    const key = bundleID + '\n' + label;
    const retry = box._failed && !failedIcons.has(bundleID);
    if (box._key2 === key && !retry) return;
    box._key2 = key;
    box._failed = false;
    box.classList.remove('glyph');
    setMonogram(box, label || bundleID);
    const oldImg = box.querySelector('img');
    if (!isBundleID(bundleID) || failedIcons.has(bundleID) || missingIcons.has(bundleID)) {
      if (oldImg) oldImg.remove();
      box.classList.remove('has-img');
      box._failed = isBundleID(bundleID);
      return;
    }
    const src = '/icon/' + encodeURIComponent(bundleID) + '.png';
    if (oldImg && oldImg.getAttribute('src') === src) return;
    if (oldImg) oldImg.remove();
    box.classList.remove('has-img');
    const img = new Image();
    img.alt = '';
    img.decoding = 'async';
    img.draggable = false;
    img.addEventListener('load', () => { box.classList.add('has-img'); noteMissing(bundleID, false); });
    img.addEventListener('error', () => {
      // A locked computer refuses every icon: only an unlocked miss means there is none.
      if (!locked) noteMissing(bundleID, true);
      failedIcons.add(bundleID);
      box._failed = true;
      img.remove();
      box.classList.remove('has-img');
    });
    img.src = src;
    box.appendChild(img);
  }

  // Our own symbol for a button that names none: the media commands get theirs, any other
  // command a plain one (a letter on a coloured square would pass for an app).
  const MEDIA_SYMBOL = { previous: 'prev', next: 'next', play_pause: 'play', play: 'play', pause: 'pause' };
  function commandSymbol(id) {
    const word = str(id).toLowerCase().replace(/^media\./, '');
    return MEDIA_SYMBOL[word] || 'bolt';
  }

  // A button's icon: "app:<bundle id>" is that app's icon; a short text (an emoji) is drawn as
  // it is; a word naming one of our own symbols uses it; no icon at all gets a symbol for the
  // command; anything else gets the label's initial.
  function setButtonIcon(box, iconText, label, id) {
    let t = str(iconText);
    if (!t && id != null) t = commandSymbol(id);
    if (t.startsWith('app:')) { setAppIcon(box, t.slice(4), label); return; }
    const key = 'glyph\n' + t + '\n' + label;
    if (box._key2 === key) return;
    box._key2 = key;
    const oldImg = box.querySelector('img');
    if (oldImg) oldImg.remove();
    box.classList.remove('has-img');
    const oldSvg = box.querySelector('svg');
    if (oldSvg) oldSvg.remove();
    if (t && /^[a-z][a-z-]*$/.test(t) && document.getElementById('i-' + t)) {
      box.classList.add('glyph');
      setLetter(box, '');
      box.appendChild(icon(t));
    } else if (t && graphemes(t).length <= 2) {
      box.classList.add('glyph');
      setLetter(box, t);
    } else {
      box.classList.remove('glyph');
      setMonogram(box, label);
    }
  }

  // ---------- the link to the agent ----------

  const link = {
    ws: null,
    attempt: 0,
    timer: 0,
    lastMessage: 0,
    state: 'connecting',
    retryAt: 0, // when the next try starts, for the banner's countdown
    kick: null, // ends the wait of the first start-up try early
  };
  let pageVersion = null;
  let pairingShown = false;

  const LINK_TEXT = {
    connecting: 'Connecting',
    live: 'Live',
    stale: 'Waiting',
    offline: 'Reconnecting',
    locked: 'Locked',
    unpaired: 'Not paired',
  };

  // The agent sends a heartbeat every second: quiet this long is "waiting", then "gone".
  const STALE_MS = 3500;
  const DEAD_MS = 8000;

  const linkDown = () => link.state === 'offline' || link.state === 'stale';

  function setLink(s) {
    const wasDown = linkDown();
    link.state = s;
    $('link-status').dataset.state = s;
    setText($('link-text'), LINK_TEXT[s] || s);
    const down = linkDown();
    if (down !== wasDown) {
      document.body.classList.toggle('link-down', down);
      freezeMedia(down);
      applyInert();
    }
    show($('link-banner'), down);
    paintBanner();
  }

  let bannerTimer = 0;
  function paintBanner() {
    clearTimeout(bannerTimer);
    if (!linkDown()) return;
    const due = link.state === 'stale' ? link.lastMessage + DEAD_MS : link.retryAt;
    const n = Math.max(1, Math.ceil((due - Date.now()) / 1000));
    setText($('link-banner-text'), "Can't reach the computer, trying again in " + n + ' s');
    bannerTimer = setTimeout(paintBanner, 250);
  }

  // Cards behind a sheet, a full screen or a dead link take no taps and no focus.
  function applyInert() {
    const covered = !!sheet.kind || locked || pairingShown;
    $('views').inert = covered || linkDown();
    $('tabs').inert = covered;
    $('sheet-layer').inert = linkDown();
  }

  async function session() {
    // A computer that vanished from the network can leave a request hanging: give up in time.
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), 6000);
    try {
      const r = await fetch('/session', { cache: 'no-store', credentials: 'same-origin', signal: abort.signal });
      if (!r.ok) return null;
      const j = await r.json();
      return { paired: j && j.paired === true, version: j && typeof j.version === 'string' ? j.version : null };
    } catch (e) {
      return null;
    } finally {
      clearTimeout(timer);
    }
  }

  function connect() {
    clearTimeout(link.timer);
    if (link.ws) return;
    if (link.state !== 'offline') setLink('connecting');
    const url = (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/ws';
    let ws;
    try {
      ws = new WebSocket(url);
    } catch (e) {
      scheduleReconnect();
      return;
    }
    link.ws = ws;
    ws.addEventListener('open', () => {
      if (ws !== link.ws) return;
      awaiting = [];
      link.attempt = 0;
      link.lastMessage = Date.now();
      failedIcons.clear();
      setLink(locked ? 'locked' : 'live');
    });
    ws.addEventListener('message', (ev) => {
      if (ws !== link.ws) return;
      link.lastMessage = Date.now();
      if (typeof ev.data === 'string') receive(ev.data);
    });
    ws.addEventListener('close', () => {
      if (ws !== link.ws) return;
      dropped();
    });
  }

  function dropped() {
    const ws = link.ws;
    link.ws = null;
    if (ws && ws.readyState <= WebSocket.OPEN) {
      try { ws.close(); } catch (e) { /* already gone */ }
    }
    closeSheet();
    scheduleReconnect();
    setLink('offline');
  }

  function scheduleReconnect() {
    clearTimeout(link.timer);
    const base = Math.min(10000, 500 * Math.pow(2, link.attempt));
    link.attempt = Math.min(link.attempt + 1, 8);
    const wait = base * (0.8 + Math.random() * 0.4);
    link.retryAt = Date.now() + wait;
    link.timer = setTimeout(reconnect, wait);
    paintBanner();
  }

  // Asks /session before each new socket: a revoked device must pair again, and changed
  // dashboard files mean this page is old. On the pairing screen it keeps asking, so that the
  // screen tells whether the computer can be reached.
  async function reconnect() {
    clearTimeout(link.timer);
    if (link.ws) return;
    link.retryAt = Date.now();
    const s = await session();
    if (link.ws) return;
    if (!s) { scheduleReconnect(); setLink('offline'); return; }
    if (s.version && pageVersion && s.version !== pageVersion) { location.reload(); return; }
    if (!s.paired) {
      if (!pairingShown) { showPairing(); return; }
      link.attempt = 0;
      setLink('unpaired');
      link.timer = setTimeout(reconnect, 5000);
      return;
    }
    if (pairingShown) hidePairing();
    connect();
  }

  function retryNow() {
    if (link.kick) { link.kick(); return; }
    if (link.ws) dropped();
    link.attempt = 0;
    reconnect();
  }

  function wakeUp() {
    if (pairingShown) return;
    const stale = Date.now() - link.lastMessage > STALE_MS;
    if (!link.ws || (stale && link.ws.readyState === WebSocket.OPEN)) {
      if (link.ws) dropped();
      link.attempt = 0;
      reconnect();
    }
  }

  // The agent answers every message of a session with an "outcome", in the order sent: each
  // waits here for its own, with the name its toast would use.
  const OUTCOME_WAIT_MS = 10000;
  let awaiting = [];

  function send(msg, name) {
    const ws = link.ws;
    if (!ws || ws.readyState !== WebSocket.OPEN) {
      toast('Not connected. Trying again…');
      return false;
    }
    ws.send(JSON.stringify(msg));
    awaiting.push({ ws, name: name || '', at: Date.now() });
    return true;
  }

  // "ok" and "ok (…)" are success; anything else is how the command failed, in the agent's
  // words ("failed", "refused: …", "no Accessibility permission", "not a folder" …).
  function succeeded(outcome) {
    return outcome === 'ok' || outcome.startsWith('ok ');
  }

  const REFUSAL_WORDS = {
    locked: 'the computer is locked',
    unknownAction: 'not available',
    unknownApp: 'app not available',
    unknownProfile: 'profile not available',
    unknownFile: 'document not available',
    unknownLight: 'light not available',
    unknownWindow: 'window gone',
    notEditable: 'the launcher cannot be edited',
    malformed: 'not understood',
  };
  function outcomeWords(outcome) {
    const m = /^refused: ([A-Za-z]+)$/.exec(outcome);
    if (m && REFUSAL_WORDS[m[1]]) return 'refused, ' + REFUSAL_WORDS[m[1]];
    return outcome;
  }

  function received(outcome) {
    const now = Date.now();
    awaiting = awaiting.filter((w) => w.ws === link.ws && now - w.at < OUTCOME_WAIT_MS);
    const w = awaiting.shift();
    if (!w || succeeded(outcome)) return;
    toast('', w.name || 'The last tap', ': ' + outcomeWords(outcome));
  }

  // What a tap that went out shows: a short ring on the control, a buzz where the device has
  // one, and for commands whose effect is on the computer alone, a toast naming them. How it
  // ended comes later: a failure replaces the toast with the agent's words.
  function sent(node, name) {
    node.classList.remove('sent');
    void node.offsetWidth; // restart when tapped again
    node.classList.add('sent');
    clearTimeout(node._sentTimer);
    node._sentTimer = setTimeout(() => node.classList.remove('sent'), 900);
    if (typeof navigator.vibrate === 'function') {
      try { navigator.vibrate(12); } catch (e) { /* not allowed here */ }
    }
    if (name) toast('Sent: ', name);
  }

  // quiet: the tap's effect shows on the dashboard itself, so success needs no toast; a
  // failure is still told, under that name.
  function sendFrom(node, msg, name, quiet) {
    if (!send(msg, name)) return false;
    sent(node, quiet ? '' : name);
    return true;
  }

  // ---------- incoming messages ----------

  let state = null;
  let stats = null;
  let locked = false;

  function receive(text) {
    let m;
    try { m = JSON.parse(text); } catch (e) { return; }
    if (!obj(m)) return;
    switch (m.type) {
      case 'heartbeat':
        if (link.state === 'stale') setLink(locked ? 'locked' : 'live');
        break;
      case 'state':
        if (locked) { locked = false; failedIcons.clear(); applyInert(); }
        show($('locked'), false);
        if (link.state !== 'live') setLink('live');
        state = m;
        render();
        break;
      case 'outcome':
        if (typeof m.outcome === 'string') received(m.outcome);
        break;
      case 'locked':
        locked = true;
        stats = null;
        closeSheet();
        show($('locked'), true);
        setLink('locked');
        applyInert();
        break;
      case 'system':
        stats = obj(m.stats);
        renderStats();
        break;
      case 'windows':
        openSheet('windows', { bundleID: str(m.bundleID), windows: arr(m.windows) });
        break;
      case 'desktops':
        openSheet('desktops', { windows: arr(m.windows) });
        break;
      case 'library':
        openSheet('library', { apps: arr(m.library) });
        break;
      case 'installed':
        installed = arr(m.installed);
        if (editorWanted || sheet.kind === 'editor') {
          editorWanted = false;
          if (sheet.kind === 'editor') renderSheet();
          else openSheet('editor', {});
        }
        break;
      default:
        break;
    }
  }

  // ---------- views and tabs ----------

  const VIEWS = ['apps', 'media', 'meeting', 'desk'];
  let view = recall('view') || 'apps';

  // Only a tap on a tab is remembered for the next visit.
  function setView(v) {
    view = v;
    for (const name of VIEWS) {
      $('view-' + name).classList.toggle('active', name === v);
    }
    for (const tab of $('tabs').querySelectorAll('.tab')) {
      const on = tab.dataset.view === v;
      tab.classList.toggle('active', on);
      tab.setAttribute('aria-current', on ? 'page' : 'false');
    }
  }

  function updateTabs() {
    const available = VIEWS.filter((name) => {
      const used = Array.from($('view-' + name).children).some((card) => !card.hidden);
      $('view-' + name).classList.toggle('vacant', !used);
      return used;
    });
    for (const tab of $('tabs').querySelectorAll('.tab')) {
      show(tab, available.includes(tab.dataset.view));
    }
    show($('tabs'), available.length > 1);
    show($('nothing'), available.length === 0);
    if (!available.includes(view) && available.length) setView(available[0]);
    else setView(view);
  }

  // ---------- rendering the state ----------

  let inCall = false;

  function render() {
    const s = state;
    if (!s) return;
    const parts = [renderSwitcher, renderPinned, renderLauncher, renderLibrary, renderBrowser,
      renderRecent, renderMedia, renderVolume, renderMeeting, renderNext, renderQuick, renderNew,
      renderLock, renderDesktops, renderLights, renderSystem];
    for (const part of parts) {
      try { part(s); } catch (e) { console.warn('render', part.name, e); }
    }
    updateTabs();
    if (sheet.kind) renderSheet();
    document.body.classList.remove('booting');
  }

  // Long press (or right click) opens an app's actions; the click that ends it does nothing.
  function holdable(node, onHold) {
    let timer = 0;
    let x = 0;
    let y = 0;
    const cancel = () => { clearTimeout(timer); timer = 0; };
    node.addEventListener('pointerdown', (e) => {
      node._held = false;
      if (e.button !== 0) return;
      x = e.clientX;
      y = e.clientY;
      cancel();
      timer = setTimeout(() => { timer = 0; node._held = true; onHold(); }, 480);
    });
    node.addEventListener('pointermove', (e) => {
      if (timer && Math.hypot(e.clientX - x, e.clientY - y) > 10) cancel();
    });
    node.addEventListener('pointerup', cancel);
    node.addEventListener('pointercancel', cancel);
    node.addEventListener('pointerleave', cancel);
    node.addEventListener('contextmenu', (e) => {
      e.preventDefault();
      cancel();
      if (!node._held) { node._held = true; onHold(); }
    });
  }

  function consumeHold(node) {
    if (!node._held) return false;
    node._held = false;
    return true;
  }

  function makeTile() {
    const b = button('tile');
    b._icon = makeAppIcon();
    b._badge = el('span', 'badge');
    b._badge.hidden = true;
    b._badge.setAttribute('aria-hidden', 'true'); // drawn from an attribute: the tile's label says the count
    b._label = el('span', 'tile-label');
    b._label.dir = 'auto';
    b.append(b._icon, b._label, b._badge);
    return b;
  }

  // Open apps
  function renderSwitcher(s) {
    const apps = arr(s.apps).filter((a) => obj(a) && isBundleID(a.bundleID));
    show($('card-switcher'), true);
    show($('switcher-empty'), apps.length === 0);
    syncList($('switcher-tiles'), apps, (a) => a.bundleID, () => {
      const b = makeTile();
      b.addEventListener('click', () => {
        if (consumeHold(b)) return;
        sendFrom(b, { type: 'app', verb: 'activate', bundleID: b._item.bundleID }, str(b._item.name) || b._item.bundleID, true);
      });
      holdable(b, () => openSheet('app', { app: b._item }));
      return b;
    }, (b, a) => {
      b._item = a;
      const name = str(a.name) || a.bundleID;
      setAppIcon(b._icon, a.bundleID, name);
      setText(b._label, name);
      const badge = str(a.badge);
      if (b._badge.dataset.count !== badge) b._badge.dataset.count = badge;
      show(b._badge, badge !== '');
      b.classList.toggle('front', a.frontmost === true);
      b.classList.toggle('hidden-app', a.hidden === true);
      b.setAttribute('aria-label', name + (badge ? ', ' + badge + ' new' : '') + (a.frontmost ? ', in front' : '') + (a.hidden ? ', hidden' : ''));
    });
  }

  function renderButtons(container, buttons) {
    syncList(container, buttons, (v) => v.id, () => {
      const b = makeTile();
      b.addEventListener('click', () => sendFrom(b, { type: 'action', id: b._item.id }, str(b._item.label) || b._item.id));
      return b;
    }, (b, v) => {
      b._item = v;
      setButtonIcon(b._icon, v.icon, str(v.label), v.id);
      setText(b._label, str(v.label));
      b.setAttribute('aria-label', str(v.label) || v.id);
      b.dataset.id = v.id;
    });
  }

  const validButtons = (list) => arr(list).filter((v) => obj(v) && typeof v.id === 'string' && v.id);

  function renderPinned(s) {
    const pinned = validButtons(s.pinned);
    show($('card-pinned'), pinned.length > 0);
    renderButtons($('pinned-tiles'), pinned);
  }

  function launcherEntries(s) {
    return validButtons(s.launcher).map((v) => {
      const fromIcon = str(v.icon).startsWith('app:') ? str(v.icon).slice(4) : '';
      const bundleID = v.id.startsWith('launch.') ? v.id.slice(7) : fromIcon;
      return { view: v, bundleID, label: str(v.label) || bundleID };
    });
  }

  function renderLauncher(s) {
    const launcher = validButtons(s.launcher);
    const editable = s.launcherEditable === true;
    show($('card-launcher'), launcher.length > 0 || editable);
    show($('launcher-edit'), editable);
    show($('launcher-empty'), launcher.length === 0);
    renderButtons($('launcher-tiles'), launcher);
    if (!editable && sheet.kind === 'editor') closeSheet();
  }

  function renderLibrary(s) {
    const folders = Array.isArray(s.folders) ? s.folders : null;
    show($('card-library'), folders !== null);
    if (!folders) return;
    const list = folders.map((label, index) => ({ label: str(label), index }));
    syncList($('folder-rows'), list, (f) => f.index + '\n' + f.label, () => {
      const b = button('row');
      const ico = el('span', 'row-ico');
      ico.appendChild(icon('folder'));
      b._title = el('span', 'row-title');
      b._title.dir = 'auto';
      const main = el('span', 'row-main');
      main.appendChild(b._title);
      b.append(ico, main, icon('right', 'dim'));
      b.addEventListener('click', () => sendFrom(b, { type: 'folder', to: b._item.index }, b._item.label));
      return b;
    }, (b, f) => {
      b._item = f;
      setText(b._title, f.label);
    });
  }

  const COLOUR = /^#[0-9a-fA-F]{6}$/;

  function renderBrowser(s) {
    const profiles = arr(s.edge).filter((p) => obj(p) && typeof p.folder === 'string' && p.folder);
    const browser = obj(s.browser);
    show($('card-browser'), profiles.length > 0);
    if (!profiles.length) return;
    const name = browser ? str(browser.name) : '';
    setText($('browser-name'), name || 'Browser');
    const holder = $('browser-icon');
    if (browser && isBundleID(browser.bundleID)) {
      if (!holder.firstChild) holder.appendChild(makeAppIcon());
      setAppIcon(holder.firstChild, browser.bundleID, name);
    } else {
      holder.replaceChildren(icon('globe'));
    }
    syncList($('profile-chips'), profiles, (p) => p.folder, () => {
      const b = button('chip');
      b._dot = el('span', 'chip-dot');
      b._dot.setAttribute('aria-hidden', 'true');
      b._name = el('span', 'chip-name');
      b._name.dir = 'auto';
      b.append(b._dot, b._name);
      b.addEventListener('click', () => sendFrom(b, { type: 'edge', folder: b._item.folder }, str(b._item.name) || b._item.folder));
      return b;
    }, (b, p) => {
      b._item = p;
      const label = str(p.name) || p.folder;
      setText(b._name, label);
      setText(b._dot, initial(label));
      const colour = COLOUR.test(str(p.colour)) ? p.colour : hslHex(hue(label), 0.6, 0.52);
      b._dot.style.setProperty('--profile', colour);
      b._dot.style.setProperty('--profile-ink', inkOn(colour));
    });
  }

  function hslHex(h, s, l) {
    const f = (n) => {
      const k = (n + h / 30) % 12;
      const v = l - s * Math.min(l, 1 - l) * Math.max(-1, Math.min(k - 3, 9 - k, 1));
      return Math.round(v * 255).toString(16).padStart(2, '0');
    };
    return '#' + f(0) + f(8) + f(4);
  }

  // White or near-black letters, whichever stands out more from a profile's own colour.
  function inkOn(hex) {
    const lin = (i) => {
      const c = parseInt(hex.slice(i, i + 2), 16) / 255;
      return c <= 0.04045 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4);
    };
    const y = 0.2126 * lin(1) + 0.7152 * lin(3) + 0.0722 * lin(5);
    return (1.05 / (y + 0.05)) >= ((y + 0.05) / 0.05) ? '#ffffff' : '#10131a';
  }

  function ago(seconds) {
    const d = Date.now() / 1000 - seconds;
    if (d < 90) return 'just now';
    if (d < 3600) return Math.round(d / 60) + ' min ago';
    if (d < 86400) return Math.round(d / 3600) + ' h ago';
    if (d < 2 * 86400) return 'yesterday';
    if (d < 7 * 86400) return Math.floor(d / 86400) + ' days ago';
    return new Date(seconds * 1000).toLocaleDateString(undefined, { day: 'numeric', month: 'short' });
  }

  function renderRecent(s) {
    const on = Array.isArray(s.recent);
    show($('card-recent'), on);
    if (!on) return;
    const files = s.recent.filter((f) => obj(f) && typeof f.id === 'string');
    show($('recent-empty'), files.length === 0);
    syncList($('recent-rows'), files, (f) => f.id, () => {
      const b = button('row');
      b._kind = el('span', 'kind');
      b._kind.setAttribute('aria-hidden', 'true'); // the title ends with the same extension
      b._title = el('span', 'row-title');
      b._name = b._title.appendChild(bdi(''));
      b._ext = b._title.appendChild(el('span', 'ext'));
      b._sub = el('span', 'row-sub');
      const main = el('span', 'row-main');
      main.append(b._title, b._sub);
      b.append(b._kind, main);
      b.addEventListener('click', () => sendFrom(b, { type: 'recent', id: b._item.id }, b._title.textContent));
      return b;
    }, (b, f) => {
      b._item = f;
      const kind = str(f.kind).toLowerCase();
      setText(b._kind, kind.slice(0, 4) || 'file');
      b._kind.dataset.kind = kind;
      setText(b._name, str(f.name));
      setText(b._ext, kind ? '.' + kind : '');
      const when = num(f.used) !== null ? ago(f.used) : '';
      setJoined(b._sub, [{ name: str(f.folder) }, when]);
    });
  }

  // Now playing
  // frozen: the position shown while the link is down, where the last word from the agent left it.
  const mediaClock = { position: 0, duration: 0, at: 0, playing: false, frozen: null, shown: '' };
  const ART = /^[0-9A-Fa-f]{1,32}$/;
  let artWanted = '';

  function clockText(sec) {
    sec = Math.max(0, Math.floor(sec));
    const h = Math.floor(sec / 3600);
    const m = Math.floor((sec % 3600) / 60);
    const s = String(sec % 60).padStart(2, '0');
    return h ? h + ':' + String(m).padStart(2, '0') + ':' + s : m + ':' + s;
  }

  function mediaPosition() {
    const c = mediaClock;
    if (c.frozen !== null) return c.frozen;
    const pos = c.position + (c.playing ? (Date.now() - c.at) / 1000 : 0);
    return Math.min(Math.max(pos, 0), c.duration);
  }

  function freezeMedia(on) {
    mediaClock.frozen = null;
    if (on && mediaClock.duration) mediaClock.frozen = mediaPosition();
    tickMedia();
  }

  // Touches the page only when the shown second changes: a paused track costs nothing.
  function tickMedia() {
    const c = mediaClock;
    if (!c.duration) return;
    const pos = mediaPosition();
    const whole = Math.floor(pos);
    const key = whole + '/' + c.duration + (c.playing && c.frozen === null ? '' : '!');
    if (c.shown === key) return;
    c.shown = key;
    $('np-bar').style.setProperty('--fill', (pos / c.duration).toFixed(4));
    setText($('np-pos'), clockText(pos));
    setText($('np-dur'), clockText(c.duration));
    const meter = $('np-meter');
    meter.setAttribute('aria-valuemax', String(c.duration));
    meter.setAttribute('aria-valuenow', String(Math.min(whole, c.duration)));
    meter.setAttribute('aria-valuetext', clockText(pos) + ' of ' + clockText(c.duration));
  }

  function setArt(name) {
    const img = $('np-art-img');
    if (!ART.test(name)) name = '';
    if (name === artWanted) return;
    artWanted = name;
    if (!name) { img.hidden = true; img.removeAttribute('src'); return; }
    const src = '/art/' + name;
    const pre = new Image();
    pre.addEventListener('load', () => {
      if (artWanted !== name) return;
      img.src = src;
      img.hidden = false;
    });
    pre.addEventListener('error', () => {
      if (artWanted === name) img.hidden = true;
    });
    pre.src = src;
  }

  function renderMedia(s) {
    const m = obj(s.media);
    show($('card-media'), !!m);
    if (!m) { mediaClock.duration = 0; return; }
    const player = str(m.player) || 'Music';
    const iconText = str(m.icon);
    const holder = $('np-player-icon');
    if (!holder.firstChild) holder.appendChild(makeAppIcon());
    setButtonIcon(holder.firstChild, iconText, player);
    setText($('np-player'), player);
    const playing = m.playing === true;
    const title = str(m.title);
    setText($('np-title'), title || (playing ? 'Playing' : 'Nothing playing'));
    setText($('np-artist'), str(m.artist));
    setText($('np-album'), str(m.album));
    setText($('np-state'), title ? (playing ? 'Playing' : 'Paused') : '');
    $('card-media').classList.toggle('idle', !title);
    setUse($('media-play-use'), playing ? 'pause' : 'play');
    $('media-play').setAttribute('aria-label', playing ? 'Pause' : 'Play');
    setArt(str(m.art));
    const duration = num(m.duration) || 0;
    mediaClock.duration = duration > 0 ? duration : 0;
    mediaClock.position = num(m.position) || 0;
    mediaClock.at = Date.now();
    mediaClock.playing = playing;
    mediaClock.frozen = null;
    mediaClock.shown = '';
    $('np-progress').classList.toggle('shown', mediaClock.duration > 0);
    // Without a track and with nothing playing there is no player to command.
    const commandable = playing || !!title;
    for (const id of ['media-prev', 'media-play', 'media-next']) $(id).disabled = !commandable;
    tickMedia();
  }

  // A slider that the user is moving is not pulled back by a state message.
  function sliderBusy(input) {
    return input._until && Date.now() < input._until;
  }
  function holdSlider(input, ms) {
    input._until = Date.now() + ms;
  }
  function paintSlider(input) {
    const min = Number(input.min) || 0;
    const max = Number(input.max) || 100;
    const pct = ((Number(input.value) - min) / (max - min)) * 100;
    input.style.setProperty('--pct', pct.toFixed(1) + '%');
  }

  function renderVolume(s) {
    const v = num(s.volume);
    show($('card-volume'), v !== null);
    if (v === null) return;
    const slider = $('volume-slider');
    if (!sliderBusy(slider)) {
      slider.value = String(Math.round(v));
      paintSlider(slider);
      setText($('volume-value'), Math.round(v) + '%');
    }
  }

  // Meeting
  function renderMeeting(s) {
    const m = obj(s.meeting);
    show($('card-meeting'), !!m);
    const wasInCall = inCall;
    inCall = !!m && m.inMeeting === true && (m.live === true || m.known === true);
    show($('tab-call-dot'), inCall);
    if (inCall && !wasInCall && s.turnToCall !== false) setView('meeting');
    if (!m) return;
    const sure = m.live === true || m.known === true;
    const active = m.inMeeting === true;
    setText($('meeting-status'), active ? 'In a meeting' : 'Not in a meeting');
    show($('meeting-rec'), m.recording === true);

    // One rule for every toggle: pressed (filled) is on, plain is off, and a state that is not
    // known is neither. The word under the icon is the name and says the state as the icon
    // does ("Mic off"); the longer phrase is read after it.
    const toggle = (id, on, label, word) => {
      const b = $(id);
      b.disabled = !active;
      b.setAttribute('aria-description', label);
      setText(b.querySelector('.meet-label'), word);
      if (on === null) b.removeAttribute('aria-pressed');
      else b.setAttribute('aria-pressed', on ? 'true' : 'false');
    };
    const muted = sure && m.muted === true;
    toggle('meet-mute', sure ? !muted : null, !sure ? 'Mute or unmute' : muted ? 'Microphone muted' : 'Microphone on', muted ? 'Mic off' : 'Mic');
    setUse($('meet-mute-use'), muted ? 'mic-off' : 'mic');

    const camera = sure && m.camera === true;
    toggle('meet-camera', sure ? camera : null, !sure ? 'Camera on or off' : camera ? 'Camera on' : 'Camera off', sure && !camera ? 'Camera off' : 'Camera');
    setUse($('meet-camera-use'), sure && !camera ? 'video-off' : 'video');

    const hand = sure && m.hand === true;
    toggle('meet-hand', sure ? hand : null, hand ? 'Hand raised' : 'Raise or lower hand', 'Hand');

    const blurred = m.live === true && m.blurred === true;
    toggle('meet-blur', m.live === true ? blurred : null, blurred ? 'Background blurred' : 'Blur background', 'Blur');

    $('meet-leave').disabled = !active;
    for (const r of $('reactions').querySelectorAll('.react-btn')) {
      r.disabled = !(active && m.reactions === true);
    }
  }

  const timeFormat = new Intl.DateTimeFormat(undefined, { hour: 'numeric', minute: '2-digit' });
  const dayFormat = new Intl.DateTimeFormat(undefined, { weekday: 'short' });

  function duration(sec) {
    const min = Math.max(1, Math.round(sec / 60));
    if (min < 60) return min + ' min';
    const h = Math.floor(min / 60);
    const rest = min % 60;
    return rest ? h + ' h ' + rest + ' min' : h + ' h';
  }

  function renderNext(s) {
    const n = obj(s.next);
    show($('card-next'), !!n);
    if (!n) return;
    setText($('next-title'), str(n.title) || 'Meeting');
    const start = num(n.start);
    const end = num(n.end);
    if (start !== null && end !== null) {
      const a = new Date(start * 1000);
      const today = new Date().toDateString() === a.toDateString();
      setText($('next-time'), (today ? '' : dayFormat.format(a) + ' ') + timeFormat.format(a) + ' – ' + timeFormat.format(new Date(end * 1000)));
    } else {
      setText($('next-time'), '');
    }
    show($('next-join'), n.canJoin === true);
    tickNext();
  }

  function tickNext() {
    const n = state && obj(state.next);
    if (!n) return;
    const start = num(n.start);
    const end = num(n.end);
    if (start === null || end === null) return;
    const now = Date.now() / 1000;
    const card = $('card-next');
    let when;
    if (now >= end) when = 'Ended';
    else if (now >= start) when = 'Now · ' + duration(end - now) + ' left';
    else when = 'In ' + duration(start - now);
    setText($('next-when'), when);
    card.classList.toggle('now', now >= start && now < end);
    card.classList.toggle('soon', now < start && start - now <= 600);
  }

  // Desk
  function renderQuick(s) {
    const q = obj(s.quick);
    show($('card-quick'), !!q);
    if (!q) return;
    show($('quick-focus'), q.focus === true);
    show($('quick-screen'), q.capture === true);
    show($('quick-tools'), q.capture === true);
    const hasAwake = typeof q.awake === 'boolean';
    show($('quick-awake'), hasAwake);
    if (hasAwake) {
      $('quick-awake').setAttribute('aria-pressed', q.awake ? 'true' : 'false');
      setText($('quick-awake-label'), q.awake ? 'Staying awake' : 'Keep awake');
    }
  }

  function renderNew(s) {
    const items = arr(s.newItems).filter((n) => obj(n) && isBundleID(n.bundleID));
    show($('card-new'), items.length > 0);
    syncList($('new-rows'), items, (n) => n.bundleID + '\n' + str(n.label), () => {
      const b = button('row');
      b._icon = makeAppIcon();
      b._title = el('span', 'row-title');
      b._title.dir = 'auto';
      const main = el('span', 'row-main');
      main.appendChild(b._title);
      b.append(b._icon, main, icon('plus', 'dim'));
      b.addEventListener('click', () => sendFrom(b, { type: 'new', bundleID: b._item.bundleID }, str(b._item.label)));
      return b;
    }, (b, n) => {
      b._item = n;
      setAppIcon(b._icon, n.bundleID, str(n.label));
      setText(b._title, str(n.label));
    });
  }

  function renderLock(s) {
    show($('card-lock'), s.lockButton === true);
  }

  function renderDesktops(s) {
    show($('card-desktops'), s.desktops === true);
    // Only where the session has an overview to open.
    show($('desk-overview'), s.overview === true);
  }

  const mired = (k) => Math.round(1e6 / k);
  const TEMP_MIN = 143;
  const TEMP_MAX = 344;

  function makeLightSlider(kind) {
    const row = el('div', 'slider-row');
    const input = el('input', kind === 'temperature' ? 'slider warmth' : 'slider');
    input.type = 'range';
    input.step = '1';
    // Warm on the left: the slider runs over reversed mired values.
    if (kind === 'temperature') { input.min = String(TEMP_MIN); input.max = String(TEMP_MAX); } else { input.min = '1'; input.max = '100'; }

    const value = el('span', 'slider-value');
    row.append(icon(kind === 'temperature' ? 'temp' : 'sun'), input, value);
    row._input = input;
    row._value = value;
    return row;
  }

  function lightTempToSlider(t) { return TEMP_MIN + TEMP_MAX - t; }
  const kelvin = (t) => Math.round(1e6 / t / 50) * 50;
  function kelvinText(t) { return kelvin(t) + ' K'; }

  // The slider runs over mired; what it says to a screen reader is the kelvin shown beside it.
  function setTemperature(row, t) {
    setText(row._value, kelvinText(t));
    row._input.setAttribute('aria-valuetext', kelvin(t) + ' kelvin');
  }

  function renderLights(s) {
    const on = Array.isArray(s.lights);
    show($('card-lights'), on);
    if (!on) return;
    const lights = s.lights.filter((l) => obj(l) && typeof l.id === 'string');
    show($('lights-empty'), lights.length === 0);
    syncList($('light-list'), lights, (l) => l.id, () => {
      const box = el('div', 'light');
      const head = el('div', 'light-head');
      const bulb = el('span', 'light-bulb');
      bulb.appendChild(icon('bulb'));
      box._name = el('span', 'light-name');
      box._name.dir = 'auto';
      box._switch = button('switch');
      box._switch.setAttribute('role', 'switch');
      head.append(bulb, box._name, box._switch);
      const sliders = el('div', 'light-sliders');
      box._bright = makeLightSlider('brightness');
      box._temp = makeLightSlider('temperature');
      sliders.append(box._bright, box._temp);
      box.append(head, sliders);
      box._switch.addEventListener('click', () => {
        sendFrom(box._switch, { type: 'light', id: box._item.id, on: box._item.on !== true }, str(box._item.name) || 'Light', true);
      });
      const bi = box._bright._input;
      bi.addEventListener('input', () => { holdSlider(bi, 60000); paintSlider(bi); setText(box._bright._value, bi.value + '%'); });
      bi.addEventListener('change', () => {
        holdSlider(bi, 1500);
        send({ type: 'light', id: box._item.id, brightness: Number(bi.value) }, str(box._item.name) || 'Light');
      });
      const ti = box._temp._input;
      ti.addEventListener('input', () => { holdSlider(ti, 60000); setTemperature(box._temp, lightTempToSlider(Number(ti.value))); });
      ti.addEventListener('change', () => {
        holdSlider(ti, 1500);
        send({ type: 'light', id: box._item.id, temperature: lightTempToSlider(Number(ti.value)) }, str(box._item.name) || 'Light');
      });
      return box;
    }, (box, l) => {
      box._item = l;
      const name = str(l.name) || 'Light';
      setText(box._name, name);
      const lit = l.on === true;
      box.classList.toggle('on', lit);
      box._switch.setAttribute('aria-checked', lit ? 'true' : 'false');
      if (box._switch.getAttribute('aria-label') !== name) {
        box._switch.setAttribute('aria-label', name);
        box._bright._input.setAttribute('aria-label', name + ' brightness');
        box._temp._input.setAttribute('aria-label', name + ' colour temperature');
      }
      const bi = box._bright._input;
      const brightness = num(l.brightness);
      if (brightness !== null && !sliderBusy(bi)) {
        bi.value = String(brightness);
        paintSlider(bi);
        setText(box._bright._value, brightness + '%');
      }
      const ti = box._temp._input;
      const t = num(l.temperature);
      if (t !== null && !sliderBusy(ti)) {
        ti.value = String(lightTempToSlider(Math.min(TEMP_MAX, Math.max(TEMP_MIN, t))));
        setTemperature(box._temp, Math.min(TEMP_MAX, Math.max(TEMP_MIN, t)));
      }
    });
  }

  function renderSystem(s) {
    show($('card-system'), s.system === true);
    renderStats();
  }

  function bytes(n, base) {
    const units = ['B', 'KB', 'MB', 'GB', 'TB', 'PB'];
    let i = 0;
    let v = n;
    while (v >= base && i < units.length - 1) { v /= base; i++; }
    const digits = v >= 100 || i === 0 ? 0 : 1;
    return v.toFixed(digits).replace(/\.0$/, '') + ' ' + units[i];
  }

  function upText(sec) {
    const d = Math.floor(sec / 86400);
    const h = Math.floor((sec % 86400) / 3600);
    const m = Math.floor((sec % 3600) / 60);
    if (d) return d + ' d ' + h + ' h';
    if (h) return h + ' h ' + m + ' min';
    return m + ' min';
  }

  function setStat(id, value, fraction, sub) {
    const box = $(id);
    setText(box.querySelector('.stat-value'), value);
    const fill = box.querySelector('.bar-fill');
    if (fill) {
      const f = fraction == null ? 0 : Math.min(1, Math.max(0, fraction));
      if (fill.style.getPropertyValue('--fill') !== f.toFixed(3)) fill.style.setProperty('--fill', f.toFixed(3));
      box.classList.toggle('high', f >= 0.9 && id !== 'stat-battery');
    }
    const subEl = box.querySelector('.stat-sub');
    if (subEl) setText(subEl, sub || '\u00a0');
  }

  function renderStats() {
    if (!state || state.system !== true) return;
    const st = stats;
    show($('sys-waiting'), !st);
    if (!st) {
      for (const id of ['stat-cpu', 'stat-mem', 'stat-disk', 'stat-net', 'stat-uptime']) setStat(id, '—', 0, '');
      show($('stat-battery'), false);
      setText($('sys-os'), '');
      return;
    }
    const cpu = num(st.cpu);
    setStat('stat-cpu', cpu === null ? '—' : Math.round(cpu) + '%', cpu === null ? 0 : cpu / 100, 'in use');
    const mu = num(st.memoryUsed);
    const mt = num(st.memoryTotal);
    setStat('stat-mem', mu !== null ? bytes(mu, 1024) : '—', mt ? mu / mt : 0, mt ? 'of ' + bytes(mt, 1024) : '');
    const du = num(st.diskUsed);
    const dt = num(st.diskTotal);
    setStat('stat-disk', du !== null ? bytes(du, 1000) : '—', dt ? du / dt : 0, dt ? 'of ' + bytes(dt, 1000) : '');
    const down = num(st.down);
    const up = num(st.up);
    setStat('stat-net', down === null ? '—' : '↓ ' + bytes(down, 1000) + '/s', null, up === null ? '' : '↑ ' + bytes(up, 1000) + '/s');
    const battery = num(st.battery);
    show($('stat-battery'), battery !== null);
    if (battery !== null) {
      setStat('stat-battery', Math.round(battery) + '%', battery / 100, st.charging === true ? 'Charging' : st.charging === false ? 'On battery' : '');
      $('stat-battery').classList.toggle('high', battery <= 15 && st.charging !== true);
    }
    const uptime = num(st.uptime);
    setStat('stat-uptime', uptime === null ? '—' : upText(uptime), null, uptime === null ? '' : 'since ' + new Date(Date.now() - uptime * 1000).toLocaleDateString(undefined, { day: 'numeric', month: 'short' }));
    setText($('sys-os'), str(st.os));
  }

  // ---------- sheets ----------

  // opener: where focus goes back on closing; pressed: a press began inside this sheet.
  const sheet = { kind: null, data: null, opener: null, pressed: false };
  let installed = [];
  let editorWanted = false;

  function openSheet(kind, data) {
    if (locked) return;
    if (!sheet.kind) {
      sheet.opener = document.activeElement;
      sheet.pressed = false;
    }
    sheet.kind = kind;
    sheet.data = data;
    const filter = $('sheet-filter');
    filter.value = '';
    $('sheet-body').replaceChildren();
    $('sheet-body').scrollTop = 0;
    show($('sheet-search'), kind === 'library' || kind === 'editor');
    show($('sheet-layer'), true);
    applyInert();
    renderSheet();
    $('sheet-close').focus({ preventScroll: true });
  }

  function closeSheet() {
    const wasOpen = !!sheet.kind;
    sheet.kind = null;
    sheet.data = null;
    editorWanted = false;
    show($('sheet-layer'), false);
    $('sheet-body').replaceChildren();
    if (!wasOpen) return;
    applyInert();
    const back = sheet.opener;
    sheet.opener = null;
    if (back && back.isConnected && typeof back.focus === 'function') back.focus({ preventScroll: true });
  }

  // Tab and Shift-Tab go round the sheet's own controls.
  function trapFocus(e) {
    const all = Array.from($('sheet').querySelectorAll('button, input, [tabindex]'))
      .filter((n) => !n.disabled && n.tabIndex >= 0 && n.getClientRects().length);
    if (!all.length) return;
    const first = all[0];
    const last = all[all.length - 1];
    const at = document.activeElement;
    if (e.shiftKey ? (at === first || !$('sheet').contains(at)) : (at === last || !$('sheet').contains(at))) {
      e.preventDefault();
      (e.shiftKey ? last : first).focus();
    }
  }

  function sheetHead(title, sub, bundleID) {
    setText($('sheet-title'), title);
    setText($('sheet-sub'), sub || '');
    const holder = $('sheet-icon');
    if (bundleID) {
      if (!holder.firstChild || !holder.firstChild.classList.contains('app-icon')) holder.replaceChildren(makeAppIcon());
      setAppIcon(holder.firstChild, bundleID, title);
    } else {
      holder.replaceChildren();
    }
  }

  function renderSheet() {
    const body = $('sheet-body');
    switch (sheet.kind) {
      case 'app': renderAppSheet(body); break;
      case 'windows': renderWindowsSheet(body); break;
      case 'desktops': renderDesktopsSheet(body); break;
      case 'library': renderLibrarySheet(body); break;
      case 'editor': renderEditorSheet(body); break;
      default: break;
    }
  }

  // A fixed set of children that later renders only update.
  function section(body, key, make) {
    let node = body.querySelector('[data-part="' + key + '"]');
    if (!node) {
      node = make();
      node.dataset.part = key;
      body.appendChild(node);
    }
    return node;
  }

  function sheetAction(iconName, label, onTap, danger) {
    const b = button('wide-btn' + (danger ? ' danger' : ''));
    b.append(icon(iconName), document.createTextNode(label));
    b.addEventListener('click', onTap);
    return b;
  }

  function renderAppSheet(body) {
    const a = sheet.data.app;
    const live = arr(state && state.apps).find((x) => obj(x) && x.bundleID === a.bundleID);
    if (!live) { closeSheet(); return; }
    const name = str(live.name) || live.bundleID;
    const facts = [live.frontmost ? 'In front' : '', live.hidden ? 'Hidden' : '', str(live.badge) ? str(live.badge) + ' new' : ''].filter(Boolean);
    sheetHead(name, facts.join(' · '), live.bundleID);
    const actions = section(body, 'actions', () => el('div', 'sheet-actions'));
    const wantWindows = state.windowLists === true;
    const key = wantWindows ? 'w' : '-';
    if (actions._key === key) return;
    actions._key = key;
    const verb = (v, iconName, label, danger) => {
      const b = sheetAction(iconName, label, () => {
        const id = sheet.data && sheet.data.app.bundleID;
        closeSheet();
        if (id) send({ type: 'app', verb: v, bundleID: id }, label);
      }, danger);
      b.dataset.verb = v;
      return b;
    };
    const list = [verb('activate', 'front', 'Bring to front')];
    if (wantWindows) list.push(verb('windows', 'windows', 'Show windows'));
    list.push(verb('hide', 'hide', 'Hide'));
    list.push(verb('quit', 'power', 'Quit', true));
    actions.replaceChildren(...list);
  }

  function windowRow() {
    const b = button('row');
    b._icon = makeAppIcon();
    b._title = el('span', 'row-title');
    b._title.dir = 'auto';
    b._sub = el('span', 'row-sub');
    const main = el('span', 'row-main');
    main.append(b._title, b._sub);
    b.append(b._icon, main);
    b.addEventListener('click', () => {
      const id = b._item.id;
      closeSheet();
      send({ type: 'window', id }, str(b._item.title) || 'Window');
    });
    return b;
  }

  function updateWindowRow(b, w, showApp) {
    b._item = w;
    setAppIcon(b._icon, str(w.bundleID), str(w.app));
    setText(b._title, str(w.title) || 'Untitled window');
    setJoined(b._sub, [{ name: showApp ? str(w.app) : '' }, w.minimised === true ? 'Minimised' : '', w.fullScreen === true ? 'Full screen' : '']);
    show(b._sub, b._sub.textContent !== '');
  }

  const validWindows = (list) => list.filter((w) => obj(w) && typeof w.id === 'string');

  // The agent lists at most 24 windows of one app and 60 in all: a full list may be cut.
  const APP_WINDOWS_MAX = 24;
  const ALL_WINDOWS_MAX = 60;
  function windowCount(n, max) {
    if (n >= max) return 'The first ' + max + ' windows';
    return n === 1 ? '1 window' : n + ' windows';
  }

  function renderWindowsSheet(body) {
    const { bundleID } = sheet.data;
    const windows = validWindows(sheet.data.windows);
    const app = arr(state && state.apps).find((x) => obj(x) && x.bundleID === bundleID);
    const name = app ? str(app.name) : windows.length ? str(windows[0].app) : bundleID;
    sheetHead(name || 'Windows', windowCount(windows.length, APP_WINDOWS_MAX), bundleID);
    const rows = section(body, 'rows', () => el('div', 'rows'));
    syncList(rows, windows, (w) => w.id, windowRow, (b, w) => updateWindowRow(b, w, false));
    const empty = section(body, 'empty', () => el('p', 'empty', 'No windows to show.'));
    show(empty, windows.length === 0);
  }

  function renderDesktopsSheet(body) {
    const windows = validWindows(sheet.data.windows);
    sheetHead('All windows', windowCount(windows.length, ALL_WINDOWS_MAX), '');
    const rows = section(body, 'rows', () => el('div', 'rows'));
    syncList(rows, windows, (w) => w.id, windowRow, (b, w) => updateWindowRow(b, w, true));
    const empty = section(body, 'empty', () => el('p', 'empty', 'No windows to show. The agent may lack permission to read them.'));
    show(empty, windows.length === 0);
  }

  function appTile(onTap) {
    const b = makeTile();
    b.addEventListener('click', () => onTap(b._item));
    return b;
  }

  function matches(app, q) {
    if (!q) return true;
    return str(app.label).toLowerCase().includes(q) || str(app.bundleID).toLowerCase().includes(q);
  }

  function renderLibrarySheet(body) {
    const q = $('sheet-filter').value.trim().toLowerCase();
    const apps = sheet.data.apps.filter((a) => obj(a) && isBundleID(a.bundleID));
    sheetHead('All apps', apps.length + (apps.length === 1 ? ' app' : ' apps'), '');
    const shown = apps.filter((a) => matches(a, q));
    const tiles = section(body, 'tiles', () => el('div', 'tiles'));
    syncList(tiles, shown, (a) => a.bundleID, () => appTile((a) => {
      closeSheet();
      send({ type: 'launch', bundleID: a.bundleID }, str(a.label) || a.bundleID);
    }), (b, a) => {
      b._item = a;
      setAppIcon(b._icon, a.bundleID, str(a.label) || a.bundleID);
      setText(b._label, str(a.label) || a.bundleID);
      b.setAttribute('aria-label', str(a.label) || a.bundleID);
      b.dataset.bundle = a.bundleID;
    });
    const empty = section(body, 'empty', () => el('p', 'empty'));
    setText(empty, apps.length ? 'No app matches.' : 'No apps found.');
    show(empty, shown.length === 0);
  }

  const LAUNCHER_MAX = 48;

  function renderEditorSheet(body) {
    if (!state || state.launcherEditable !== true) { closeSheet(); return; }
    const entries = launcherEntries(state).filter((e) => isBundleID(e.bundleID));
    sheetHead('Edit launcher', entries.length + ' of ' + LAUNCHER_MAX + ' apps', '');
    const q = $('sheet-filter').value.trim().toLowerCase();

    section(body, 'h-current', () => el('h3', 'sheet-section', 'In the launcher'));
    const current = section(body, 'current', () => el('div', 'edit-list'));
    const none = section(body, 'none', () => el('p', 'empty', 'Nothing yet. Add apps from the list below.'));
    show(none, entries.length === 0);
    syncList(current, entries, (e) => e.bundleID, () => {
      const row = el('div', 'edit-row');
      row._icon = makeAppIcon();
      row._title = el('span', 'row-title');
      row._title.dir = 'auto';
      row._up = button('icon-btn', 'Move up');
      row._up.appendChild(icon('up'));
      row._down = button('icon-btn', 'Move down');
      row._down.appendChild(icon('down'));
      row._remove = button('icon-btn remove', 'Remove');
      row._remove.appendChild(icon('minus'));
      row.append(row._icon, row._title, row._up, row._down, row._remove);
      row._up.addEventListener('click', () => send({ type: 'launcher', op: 'move', bundleID: row._item.bundleID, to: row._index - 1 }, row._item.label));
      row._down.addEventListener('click', () => send({ type: 'launcher', op: 'move', bundleID: row._item.bundleID, to: row._index + 1 }, row._item.label));
      row._remove.addEventListener('click', () => send({ type: 'launcher', op: 'remove', bundleID: row._item.bundleID }, row._item.label));
      return row;
    }, (row, e, i) => {
      row._item = e;
      row._index = i;
      row.dataset.bundle = e.bundleID;
      setAppIcon(row._icon, e.bundleID, e.label);
      setText(row._title, e.label);
      row._up.disabled = i === 0;
      row._down.disabled = i === entries.length - 1;
    });

    section(body, 'h-add', () => el('h3', 'sheet-section', 'Add apps'));
    const listed = new Set(entries.map((e) => e.bundleID));
    const candidates = installed.filter((a) => obj(a) && isBundleID(a.bundleID) && !listed.has(a.bundleID) && matches(a, q));
    const full = entries.length >= LAUNCHER_MAX;
    const add = section(body, 'add', () => el('div', 'edit-list'));
    syncList(add, candidates, (a) => a.bundleID, () => {
      const row = el('div', 'edit-row');
      row._icon = makeAppIcon();
      row._title = el('span', 'row-title');
      row._title.dir = 'auto';
      row._add = button('icon-btn add', 'Add');
      row._add.appendChild(icon('plus'));
      row.append(row._icon, row._title, row._add);
      row._add.addEventListener('click', () => send({ type: 'launcher', op: 'add', bundleID: row._item.bundleID }, str(row._item.label) || row._item.bundleID));
      return row;
    }, (row, a) => {
      row._item = a;
      row.dataset.bundle = a.bundleID;
      setAppIcon(row._icon, a.bundleID, str(a.label) || a.bundleID);
      setText(row._title, str(a.label) || a.bundleID);
      row._add.disabled = full;
    });
    const nothing = section(body, 'nothing', () => el('p', 'empty'));
    setText(nothing, full ? 'The launcher is full.' : q ? 'No app matches.' : 'Every app is already in the launcher.');
    show(nothing, candidates.length === 0);
  }

  // ---------- pairing ----------

  let pendingTicket = null;

  // The QR code's link carries a one-time ticket in its fragment ("#k=<pin>&t=<ticket>", or
  // "#t=<ticket>"). Take it once and keep it out of the address bar and the history.
  function takeTicket() {
    const fragment = location.hash.replace(/^#/, '');
    if (!fragment) return null;
    let ticket = null;
    let ours = false;
    for (const part of fragment.split('&')) {
      const i = part.indexOf('=');
      if (i < 0) continue;
      const k = part.slice(0, i);
      const v = part.slice(i + 1);
      if (k === 't' || k === 'k' || k === 'p') ours = true;
      if (k === 't' && /^[0-9a-f]{32}$/.test(v)) ticket = v;
    }
    if (ours) history.replaceState(null, '', location.pathname + location.search);
    return ticket;
  }

  function guessName() {
    const ua = navigator.userAgent;
    if (/iPad/.test(ua) || (/Macintosh/.test(ua) && navigator.maxTouchPoints > 1)) return 'iPad';
    if (/iPhone/.test(ua)) return 'iPhone';
    if (/Android/.test(ua)) return /Mobile/.test(ua) ? 'Android phone' : 'Android tablet';
    if (/Windows/.test(ua)) return 'Windows browser';
    if (/CrOS/.test(ua)) return 'Chromebook';
    if (/Macintosh/.test(ua)) return 'Mac browser';
    if (/Linux/.test(ua)) return 'Linux browser';
    return 'Browser';
  }

  const codeDigits = () => $('pair-code').value.replace(/\D/g, '');

  function updatePairButton() {
    const ready = pendingTicket ? true : codeDigits().length === 6;
    $('pair-submit').disabled = !ready || $('pair-form').classList.contains('sending');
  }

  function pairingMode() {
    const ticket = !!pendingTicket;
    show($('pair-code-field'), !ticket);
    show($('pair-use-code'), ticket);
    setText($('pair-lead'), ticket
      ? 'This device is ready to pair. Check its name and tap Pair.'
      : 'On the computer, open Quillaby’s menu and choose to pair a device. Enter the six-digit code it shows.');
    updatePairButton();
  }

  function showPairing() {
    pairingShown = true;
    clearTimeout(link.timer);
    if (link.ws) { const ws = link.ws; link.ws = null; ws.close(); }
    closeSheet();
    show($('locked'), false);
    setLink('unpaired');
    const name = $('pair-name');
    if (!name.value) name.value = recall('name') || guessName();
    pairingMode();
    show($('pair'), true);
    applyInert();
    document.body.classList.remove('booting');
    // Keep asking, to show on this screen whether the computer answers.
    link.attempt = 0;
    link.timer = setTimeout(reconnect, 5000);
  }

  function hidePairing() {
    pairingShown = false;
    show($('pair'), false);
    setLink('connecting');
    applyInert();
  }

  async function submitPairing(e) {
    e.preventDefault();
    const form = $('pair-form');
    if ($('pair-submit').disabled) return;
    const name = $('pair-name').value.trim().slice(0, 40);
    const body = pendingTicket ? { ticket: pendingTicket, name } : { code: codeDigits(), name };
    setText($('pair-error'), '');
    form.classList.add('sending');
    $('pair-submit').classList.add('busy');
    updatePairButton();
    let ok = false;
    let reached = true;
    try {
      const r = await fetch('/pair', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(body),
        credentials: 'same-origin',
        cache: 'no-store',
      });
      let j = null;
      try { j = await r.json(); } catch (err) { j = null; }
      ok = r.ok && j && j.paired === true;
    } catch (err) {
      reached = false;
    }
    form.classList.remove('sending');
    $('pair-submit').classList.remove('busy');
    if (ok) {
      if (name) store('name', name);
      pendingTicket = null;
      $('pair-code').value = '';
      hidePairing();
      link.attempt = 0;
      connect();
      return;
    }
    if (!reached) {
      setText($('pair-error'), 'Could not reach the computer. Is this device on the same network?');
    } else if (pendingTicket) {
      pendingTicket = null;
      pairingMode();
      setText($('pair-error'), 'That link has expired or was used. Enter the code shown on the computer.');
    } else {
      setText($('pair-error'), 'That code did not work. Each code works once and expires after two minutes.');
      $('pair-code').select();
    }
    updatePairButton();
  }

  function formatCode() {
    const input = $('pair-code');
    const d = codeDigits().slice(0, 6);
    const shown = d.length > 3 ? d.slice(0, 3) + ' ' + d.slice(3) : d;
    if (input.value !== shown) input.value = shown;
    setText($('pair-error'), '');
    updatePairButton();
  }

  // ---------- toast ----------

  let toastTimer = 0;
  // text, then a name from the state (isolated), then what follows it.
  function toast(text, name, after) {
    const t = $('toast');
    if (name) t.replaceChildren(document.createTextNode(text), bdi(name), document.createTextNode(after || ''));
    else setText(t, text);
    t.classList.toggle('bad', !!after);
    t.classList.add('show');
    clearTimeout(toastTimer);
    toastTimer = setTimeout(() => t.classList.remove('show'), after ? 4000 : 2200);
  }

  // ---------- fixed controls ----------

  // name: a toast names the command, for those whose effect shows on the computer only.
  // quiet: a failure is told under that name, success shows on the dashboard.
  function tap(id, msg, name, quiet) {
    const b = $(id);
    b.addEventListener('click', () => sendFrom(b, typeof msg === 'function' ? msg() : msg, name, quiet));
  }

  function wire() {
    for (const tab of $('tabs').querySelectorAll('.tab')) {
      tab.addEventListener('click', () => {
        setView(tab.dataset.view);
        store('view', tab.dataset.view);
        window.scrollTo({ top: 0 });
      });
    }

    $('launcher-edit').addEventListener('click', () => {
      if (sendFrom($('launcher-edit'), { type: 'launcher', op: 'list' }, 'Edit launcher', true)) editorWanted = true;
    });
    tap('library-all', { type: 'library' }, 'All apps', true);

    tap('media-prev', { type: 'action', id: 'media.previous' }, 'Previous track', true);
    tap('media-play', { type: 'action', id: 'media.play_pause' }, 'Play or pause', true);
    tap('media-next', { type: 'action', id: 'media.next' }, 'Next track', true);

    const volume = $('volume-slider');
    volume.addEventListener('input', () => {
      holdSlider(volume, 60000);
      paintSlider(volume);
      setText($('volume-value'), volume.value + '%');
    });
    volume.addEventListener('change', () => {
      holdSlider(volume, 1500);
      send({ type: 'volume', level: Number(volume.value) }, 'Volume');
    });

    tap('meet-mute', { type: 'action', id: 'meeting.mute' }, 'Microphone', true);
    tap('meet-camera', { type: 'action', id: 'meeting.camera' }, 'Camera', true);
    tap('meet-hand', { type: 'action', id: 'meeting.hand' }, 'Hand', true);
    tap('meet-blur', { type: 'action', id: 'meeting.blur' }, 'Blur', true);
    tap('meet-leave', { type: 'action', id: 'meeting.leave' }, 'Leave', true);
    for (const r of $('reactions').querySelectorAll('.react-btn')) {
      r.addEventListener('click', () => sendFrom(r, { type: 'action', id: 'meeting.' + r.dataset.react }, r.getAttribute('aria-label')));
    }
    tap('next-join', { type: 'join' }, 'Join');

    tap('quick-focus', { type: 'focus' }, 'Focus');
    tap('quick-awake', () => ({ type: 'awake', on: !(state && state.quick && state.quick.awake === true) }), 'Keep awake', true);
    tap('quick-screen', { type: 'capture', kind: 'screen' }, 'Screenshot');
    tap('quick-tools', { type: 'capture', kind: 'tools' }, 'Capture tools');
    tap('lock-btn', { type: 'lock' }, 'Lock screen');
    tap('desk-left', { type: 'desktop', move: 'left' }, 'Previous desktop', true);
    tap('desk-overview', { type: 'desktop', move: 'overview' }, 'Overview', true);
    tap('desk-right', { type: 'desktop', move: 'right' }, 'Next desktop', true);
    tap('desk-windows', { type: 'desktops' }, 'All windows', true);

    // Past the launcher's tiles in one step, without touching the address.
    $('launcher-skip').addEventListener('click', (e) => {
      e.preventDefault();
      $('after-launcher').focus();
    });

    $('sheet-close').addEventListener('click', closeSheet);
    $('sheet-backdrop').addEventListener('click', closeSheet);
    $('sheet-filter').addEventListener('input', renderSheet);
    // The finger that held a tile down to open a sheet lifts over the sheet: that release is
    // no tap. A click counts only when its press began inside the open sheet (keys: detail 0).
    const layer = $('sheet-layer');
    layer.addEventListener('pointerdown', () => { sheet.pressed = true; }, true);
    layer.addEventListener('click', (e) => {
      if (e.detail > 0 && !sheet.pressed) { e.preventDefault(); e.stopPropagation(); }
    }, true);
    document.addEventListener('keydown', (e) => {
      if (e.key === 'Escape' && sheet.kind) closeSheet();
      if (e.key === 'Tab' && sheet.kind) trapFocus(e);
    });
    $('link-retry').addEventListener('click', () => { sent($('link-retry')); retryNow(); });

    $('pair-form').addEventListener('submit', submitPairing);
    $('pair-code').addEventListener('input', formatCode);
    $('pair-name').addEventListener('input', updatePairButton);
    $('pair-use-code').addEventListener('click', () => {
      pendingTicket = null;
      pairingMode();
      $('pair-code').focus();
    });

    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'visible') wakeUp();
    });
    window.addEventListener('online', wakeUp);
    window.addEventListener('pageshow', (e) => { if (e.persisted) wakeUp(); });
  }

  // Once a second: notice a silent link (the agent sends a heartbeat every second), move the
  // playing position and the meeting countdown along.
  function tick() {
    const ws = link.ws;
    if (ws && ws.readyState === WebSocket.OPEN) {
      const quiet = Date.now() - link.lastMessage;
      if (quiet > DEAD_MS) dropped();
      else if (quiet > STALE_MS && link.state !== 'stale') setLink('stale');
    }
    tickMedia();
    tickNext();
  }

  async function boot() {
    pendingTicket = takeTicket();
    wire();
    setView(view);
    setInterval(tick, 1000);
    let s = await session();
    let wait = 500;
    while (!s) {
      link.retryAt = Date.now() + wait;
      setLink('offline');
      await new Promise((r) => {
        const t = setTimeout(r, wait);
        link.kick = () => { clearTimeout(t); r(); };
      });
      link.kick = null;
      link.retryAt = Date.now();
      wait = Math.min(wait * 2, 10000);
      s = await session();
    }
    pageVersion = s.version;
    if (!s.paired) { showPairing(); return; }
    pendingTicket = null;
    connect();
  }

  boot();
})();
