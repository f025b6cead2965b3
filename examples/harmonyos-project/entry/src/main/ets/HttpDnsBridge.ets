// Hands the SDK's HTTPDNS resolver to the engine's native network code.
import nativeBridge from 'libentry.so';

export function setupHttpDnsBridge(): void {
  nativeBridge.installHttpDnsResolver();
}
