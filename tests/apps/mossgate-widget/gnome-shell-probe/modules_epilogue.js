
export default class MossgateProbe extends Extension {
  enable() {
    this._probe = new Probe();
  }

  disable() {
    this._probe.stop();
    this._probe = null;
  }
}
