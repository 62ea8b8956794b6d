// `invoke` comes from the page-side bridge object that the shell injects into every page. It is
// looked up at the moment of the call, so the page also loads where no bridge is present; there
// submitting the form simply has no effect.
function invoke(command, args) {
  return window.__QUORVEL__.invoke(command, args);
}

let greetInputEl;
let greetMsgEl;

async function greet() {
  greetMsgEl.textContent = await invoke("greet", { name: greetInputEl.value });
}

window.addEventListener("DOMContentLoaded", () => {
  greetInputEl = document.querySelector("#greet-input");
  greetMsgEl = document.querySelector("#greet-msg");
  document.querySelector("#greet-form").addEventListener("submit", (e) => {
    e.preventDefault();
    greet();
  });
});
