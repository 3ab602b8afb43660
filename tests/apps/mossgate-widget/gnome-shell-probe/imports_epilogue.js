
let probe = null;

function init() {}

function enable() {
  probe = new Probe();
}

function disable() {
  probe.stop();
  probe = null;
}
