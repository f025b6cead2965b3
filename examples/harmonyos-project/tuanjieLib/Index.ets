export { TuanjiePlayer } from './src/main/ets/TuanjiePlayer';
