
let widget = null;

function init() {}

function enable() {
  widget = new DesktopWidget();
}

function disable() {
  widget.stop();
  widget = null;
}
