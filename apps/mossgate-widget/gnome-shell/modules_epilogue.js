
export default class MossgateWidgetExtension extends Extension {
  enable() {
    this._widget = new DesktopWidget();
  }

  disable() {
    this._widget.stop();
    this._widget = null;
  }
}
