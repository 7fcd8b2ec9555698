// The pairing window and the About panel as this computer's browser shows them: the state
// comes from the agent every second; a pairing that ends closes the window.
"use strict";

const name = location.pathname === "/about" ? "about" : "pairing";
const $ = (id) => document.getElementById(id);

function show(id, text) {
  const element = $(id);
  element.hidden = text === undefined || text === "";
  element.textContent = text || "";
}

function drawSquare(qr) {
  const canvas = $("square");
  if (!qr) {
    canvas.hidden = true;
    return;
  }
  const quiet = 4;
  const scale = Math.max(1, Math.floor(200 / qr.size));
  const side = (qr.size + 2 * quiet) * scale;
  canvas.width = canvas.height = side;
  const paint = canvas.getContext("2d");
  paint.fillStyle = "#fff";
  paint.fillRect(0, 0, side, side);
  paint.fillStyle = "#000";
  for (let y = 0; y < qr.size; y++)
    for (let x = 0; x < qr.size; x++)
      if (qr.modules[y * qr.size + x] === "1") paint.fillRect((x + quiet) * scale, (y + quiet) * scale, scale, scale);
  canvas.hidden = false;
}

function minutes(seconds) {
  const m = Math.floor(seconds / 60), s = seconds % 60;
  return m + ":" + String(s).padStart(2, "0");
}

let seen = false;
let shownModules = null;

function end() {
  for (const id of ["code", "instructions", "left", "devices"]) show(id, "");
  $("square").hidden = true;
  show("ended", seen ? "The pairing is over." : "No pairing is under way.");
  // A window the agent's opener made may close itself; a tab the user opened stays.
  if (seen) window.close();
}

function render(state) {
  document.title = state.title;
  show("title", state.title);
  if (name === "about") {
    show("version", state.name + " " + state.version + (state.build ? " (" + state.build + ")" : ""));
    const credits = $("credits");
    credits.replaceChildren(...state.credits.map((line) => {
      const p = document.createElement("p");
      p.textContent = line;
      return p;
    }));
    credits.hidden = false;
    return;
  }
  seen = true;
  if (!state.qr || state.qr.modules !== shownModules) {
    drawSquare(state.qr);
    shownModules = state.qr ? state.qr.modules : null;
  }
  show("code", state.code);
  show("instructions", state.instructions);
  show("left", "Expires in " + minutes(state.secondsLeft));
  show("devices", state.devices);
  show("ended", "");
}

async function refresh() {
  try {
    const answer = await fetch("/" + name + ".json", { cache: "no-store" });
    const state = await answer.json();
    if (state.open) render(state);
    else end();
  } catch (error) {
    show("ended", "Quillaby does not answer.");
  }
  if (name === "pairing" && !$("ended").hidden && seen) return;
  setTimeout(refresh, 1000);
}

refresh();
