// Example Velto WebGL SDK (velto's demo and tests): Weixin mini-game login and payment.
var sdk = require('./veltosdk');
sdk.register('veltosdk.weixin', { version: '@VERSION@' });
