// Example Velto WebGL SDK (velto's demo and tests): Tencent advertising attribution for mini-games.
var sdk = require('./veltosdk');
sdk.register('veltosdk.tg.mg', { version: '@VERSION@' });
