// The engine's player; the exported game data and native libraries sit beside it in a real export.
export class TuanjiePlayer {
  static readonly version: string = '1.3.0';
}
