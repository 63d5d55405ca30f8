// Compiled, never run: the declarations as a CommonJS program sees them.
import { rigwatch, type Snapshot, type ProviderDetails, type StatusOptions } from 'rigwatch';

async function readOnce(): Promise<number> {
  const monitor = new rigwatch();
  const ready: boolean = await monitor.init(0x80040);
  if (!ready) return 0;
  const snapshot = JSON.parse(await monitor.status()) as Snapshot;
  const details = JSON.parse(await monitor.details()) as ProviderDetails;
  const inited: boolean = monitor.isInited();
  const always: boolean = monitor.spec() && monitor.deInit();
  const nothing: void = monitor.setLogHandler(() => {});
  monitor.setLogHandler();
  void [inited, always, nothing];
  let count = details.hardware.length;
  for (const readings of Object.values(snapshot ?? {})) {
    for (const value of Object.values(readings ?? {})) {
      if (typeof value === 'number') count += value;
      else if (value !== null) {
        const onOff: 'Yes' | 'No' = value;
        void onOff;
      }
    }
  }
  return count;
}

void readOnce;

// @ts-expect-error init needs a number
void new rigwatch().init('0x80040');
// @ts-expect-error init needs its mode
void new rigwatch().init();
const readable: StatusOptions = { nonUtf8: 'replace' };
void new rigwatch().status(readable);
void new rigwatch().status({ nonUtf8: 'reject' });
// @ts-expect-error nonUtf8 is 'reject' or 'replace'
void new rigwatch().status({ nonUtf8: 'drop' });
// @ts-expect-error status resolves a string, not a parsed snapshot
const notParsed: Promise<Snapshot> = new rigwatch().status();
void notParsed;
// @ts-expect-error there is no such method
new rigwatch().update();
