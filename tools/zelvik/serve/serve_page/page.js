// The page of `zelvik serve`. Every key, value and channel name is text
// that any process of the machine wrote, so it only ever reaches the page
// as a text node (textContent, createTextNode), never as markup, and in the
// form that `zelvik dump` prints, which the server sends beside the text as
// NAME_shown when it differs: a right-to-left override or a zero-width space
// then shows as an escape, and a key cannot pass for another. The server
// keeps the token in a cookie that this script cannot read; every request
// of the page carries it.
"use strict";

const SVG = "http://www.w3.org/2000/svg";
const PAGE_ROWS = 200;
const CUT_AT = 200;  // the characters of a key or value shown before "show all"
const state = {
  channel: null,
  channelShown: "",
  prefix: "",
  offset: 0,
  total: 0,
  stream: null,
  rows: new Map(),      // key -> {tr, value, ageMs, receivedAt}
  history: new Map(),   // key -> [[atMs, value], ...], atMs by this page's clock
  windowMs: 60000,
};

function element(name, text, className) {
  const node = document.createElement(name);
  if (text !== undefined) node.textContent = text;
  if (className) node.className = className;
  return node;
}

function setStatus(text) { document.getElementById("status").textContent = text; }

// The form of a text field to show: NAME_shown when the server sent one.
function shown(object, name) {
  const escaped = object[name + "_shown"];
  return escaped === undefined ? object[name] : escaped;
}

// The text in a cell, cut after CUT_AT characters with a button that shows
// the whole of it, and cuts it again.
function showLongText(cell, text) {
  const characters = Array.from(text);
  if (characters.length <= CUT_AT) {
    cell.replaceChildren(text);
    return;
  }
  const whole = cell.dataset.whole === "yes";
  const button = element("button", whole ? "show less" : "\u2026 show all " + characters.length + " characters",
                         "more");
  button.type = "button";
  button.addEventListener("click", () => {
    cell.dataset.whole = whole ? "no" : "yes";
    showLongText(cell, text);
  });
  cell.replaceChildren(whole ? text : characters.slice(0, CUT_AT).join(""), button);
}

async function getJson(path, parameters) {
  const response = await fetch(path + "?" + new URLSearchParams(parameters), {cache: "no-store"});
  const body = await response.json();
  if (!response.ok) throw new Error(body.error || response.statusText);
  return body;
}

function ageText(ms) {
  if (ms < 1000) return ms + " ms";
  if (ms < 60000) return (ms / 1000).toFixed(1) + " s";
  if (ms < 3600000) return Math.floor(ms / 60000) + " min";
  return Math.floor(ms / 3600000) + " h";
}

async function showChannels() {
  try {
    const body = await getJson("/api/channels", {});
    state.windowMs = body.interval_ms * 240;
    document.getElementById("write").hidden = !body.writes;
    const tbody = document.querySelector("#channels tbody");
    const rows = body.channels.map((channel) => {
      const tr = element("tr");
      tr.dataset.channel = channel.channel;
      if (channel.channel === state.channel) tr.className = "chosen";
      const stateCell = element("td", channel.state, channel.state === "ghost" ? "ghost" : "");
      if (channel.state === "ghost") stateCell.title = "registered, but no process holds its memory";
      tr.append(element("td", shown(channel, "channel")), stateCell,
                element("td", channel.pairs === null ? "-" : String(channel.pairs), "n"),
                element("td", channel.free_bytes === null ? "-" : String(channel.free_bytes), "n"),
                element("td", channel.capacity_bytes === null ? "-" : String(channel.capacity_bytes), "n"));
      if (channel.state !== "ghost")
        tr.addEventListener("click", () => choose(channel.channel, shown(channel, "channel")));
      return tr;
    });
    tbody.replaceChildren(...rows);
    if (!state.stream) setStatus("channels at " + new Date().toLocaleTimeString());
  } catch (error) {
    setStatus("cannot list the channels: " + error.message);
  }
}

function choose(channel, channelShown) {
  state.channel = channel;
  state.channelShown = channelShown;
  state.offset = 0;
  state.rows.clear();
  state.history.clear();
  document.querySelector("#pairs tbody").replaceChildren();
  document.getElementById("pairs-section").hidden = false;
  document.getElementById("pairs-title").textContent = "Channel " + channelShown;
  for (const tr of document.querySelectorAll("#channels tbody tr"))
    tr.className = tr.dataset.channel === channel ? "chosen" : "";
  listen();
}

// The pairs come through Server-Sent Events: one stream a viewer, and an
// event only when the server's sample of the channel changed.
function listen() {
  if (state.stream) state.stream.close();
  const parameters = new URLSearchParams({channel: state.channel, prefix: state.prefix,
                                          offset: state.offset, limit: PAGE_ROWS});
  const stream = new EventSource("/api/events?" + parameters);
  state.stream = stream;
  stream.addEventListener("pairs", (event) => showPairs(JSON.parse(event.data)));
  stream.addEventListener("open", () => setStatus("live: channel " + state.channelShown));
  stream.addEventListener("error", () => setStatus(stream.readyState === EventSource.CLOSED
      ? "the server refused the stream; open the address that zelvik serve printed"
      : "reconnecting to channel " + state.channelShown));
  // The server ends the oldest stream when too many are open: this page
  // gives way to the newer one instead of taking it back.
  stream.addEventListener("superseded", () => {
    stream.close();
    setStatus("paused: a newer page watches now; choose the channel again to go on here");
  });
}

function showPairs(body) {
  if (state.channelShown !== shown(body, "channel")) {
    state.channelShown = shown(body, "channel");
    document.getElementById("pairs-title").textContent = "Channel " + state.channelShown;
    setStatus("live: channel " + state.channelShown);
  }
  const now = performance.now();
  state.total = body.total;
  const tbody = document.querySelector("#pairs tbody");
  const seen = new Map();
  const ordered = body.pairs.map((pair) => {
    let row = state.rows.get(pair.key);
    if (!row) {
      row = {tr: element("tr"), value: undefined, keyShown: shown(pair, "key")};
      row.tr.append(element("td"), element("td"), element("td", "", "n"), element("td"));
      showLongText(row.tr.children[0], row.keyShown);
    }
    const changed = row.value !== undefined && row.value !== pair.value;
    if (row.value !== pair.value) showLongText(row.tr.children[1], shown(pair, "value"));
    row.ageMs = pair.age_ms;
    row.receivedAt = now;
    if (changed) {
      row.tr.classList.remove("changed");
      void row.tr.offsetWidth;  // restarts the highlight's animation
      row.tr.classList.add("changed");
    }
    const isNumber = pair.number !== null;
    if (isNumber) record(pair.key, pair.number, now, row.value === undefined);
    row.value = pair.value;
    drawSpark(row, pair.key, isNumber);
    seen.set(pair.key, row);
    return row.tr;
  });
  state.rows = seen;
  tbody.replaceChildren(...ordered);
  const last = Math.min(body.offset + body.pairs.length, body.total);
  document.getElementById("range").textContent =
      body.total === 0 ? "no pairs" : (body.offset + 1) + " to " + last + " of " + body.total;
  document.getElementById("previous").disabled = body.offset === 0;
  document.getElementById("next").disabled = last >= body.total;
  updateAges();
}

function record(key, value, now, first) {
  let samples = state.history.get(key);
  if (!samples) {
    samples = [];
    state.history.set(key, samples);
    if (first) fetchHistory(key, samples);
  }
  samples.push([now, value]);
  while (samples.length > 240) samples.shift();
}

// The server's ring of the key, before the page was opened.
async function fetchHistory(key, samples) {
  try {
    const body = await getJson("/api/history", {channel: state.channel, key});
    const now = performance.now();
    const earlier = body.samples.map(([agoMs, value]) => [now - agoMs, value])
                        .filter(([at]) => samples.length === 0 || at < samples[0][0]);
    samples.unshift(...earlier);
    const row = state.rows.get(key);
    if (row) drawSpark(row, key, true);
  } catch (error) { /* the plot starts from now */ }
}

function points(samples, width, height, pad) {
  const now = performance.now();
  const values = samples.map(([, value]) => value);
  const low = Math.min(...values), high = Math.max(...values);
  const span = high - low || 1;
  const list = samples.map(([at, value]) => {
    const x = pad + (width - 2 * pad) * Math.max(0, 1 - (now - at) / state.windowMs);
    const y = height - pad - (height - 2 * pad) * (value - low) / span;
    return x.toFixed(1) + "," + y.toFixed(1);
  });
  const [lastAt, lastValue] = samples[samples.length - 1];
  if (now > lastAt) list.push((width - pad).toFixed(1) + "," +
                              (height - pad - (height - 2 * pad) * (lastValue - low) / span).toFixed(1));
  return {list: list.join(" "), low, high};
}

function drawSpark(row, key, isNumber) {
  const cell = row.tr.children[3];
  const samples = state.history.get(key);
  if (!isNumber || !samples || samples.length === 0) { cell.replaceChildren(); return; }
  let svg = cell.firstChild;
  if (!svg) {
    svg = document.createElementNS(SVG, "svg");
    svg.setAttribute("class", "spark");
    svg.setAttribute("viewBox", "0 0 120 24");
    svg.append(document.createElementNS(SVG, "polyline"));
    svg.addEventListener("click", () => showLargePlot(key, row.keyShown));
    cell.append(svg);
  }
  svg.firstChild.setAttribute("points", points(samples, 120, 24, 2).list);
}

function showLargePlot(key, keyShown) {
  const dialog = document.getElementById("plot-dialog");
  document.getElementById("plot-title").textContent = keyShown;
  drawLarge(key);
  if (!dialog.open) dialog.showModal();
}

function drawLarge(key) {
  const svg = document.getElementById("plot-large");
  const samples = state.history.get(key) || [];
  if (samples.length === 0) { svg.replaceChildren(); return; }
  const {list, low, high} = points(samples, 600, 240, 24);
  const line = document.createElementNS(SVG, "polyline");
  line.setAttribute("points", list);
  const label = (text, x, y) => {
    const node = document.createElementNS(SVG, "text");
    node.setAttribute("x", x);
    node.setAttribute("y", y);
    node.textContent = text;
    return node;
  };
  svg.replaceChildren(line, label(String(high), 2, 14), label(String(low), 2, 236),
                      label("-" + Math.round(state.windowMs / 1000) + " s", 24, 236), label("now", 570, 236));
  svg.dataset.key = key;
}

function updateAges() {
  const now = performance.now();
  for (const row of state.rows.values())
    row.tr.children[2].textContent = ageText(Math.round(row.ageMs + now - row.receivedAt));
  const dialog = document.getElementById("plot-dialog");
  if (dialog.open) drawLarge(document.getElementById("plot-large").dataset.key);
}

async function change(path, parameters) {
  const result = document.getElementById("write-result");
  try {
    const response = await fetch(path, {method: "POST", body: new URLSearchParams(parameters)});
    const body = await response.json();
    result.textContent = response.ok ? "done" : body.error;
  } catch (error) {
    result.textContent = error.message;
  }
}

function start() {
  const prefix = document.getElementById("prefix");
  prefix.addEventListener("input", () => {
    state.prefix = prefix.value;
    state.offset = 0;
    if (state.channel) listen();
  });
  document.getElementById("previous").addEventListener("click", () => {
    state.offset = Math.max(0, state.offset - PAGE_ROWS);
    listen();
  });
  document.getElementById("next").addEventListener("click", () => {
    state.offset += PAGE_ROWS;
    listen();
  });
  document.getElementById("write").addEventListener("submit", (event) => {
    event.preventDefault();
    change("/api/set", {channel: state.channel, key: document.getElementById("write-key").value,
                        value: document.getElementById("write-value").value});
  });
  document.getElementById("delete").addEventListener("click", () =>
      change("/api/delete", {channel: state.channel, key: document.getElementById("write-key").value}));
  showChannels();
  setInterval(showChannels, 2000);
  setInterval(updateAges, 250);
  const wanted = new URLSearchParams(location.search).get("channel");
  if (wanted) choose(wanted, "");  // its shown form comes with its first pairs
}

start();
