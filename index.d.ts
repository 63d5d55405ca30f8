/**
 * rigwatch: the hardware sensors of this machine (temperatures, fans,
 * voltages, currents, power, clocks, load) read through a sensor library
 * that the addon loads from `lib/Corvane64.dll`, relative to the process's
 * working directory.
 */

/**
 * A reading as the snapshot holds it: a number, the text "Yes" or "No" for
 * on/off readings, or null for a value that is NaN or infinite.
 */
export type Reading = number | 'Yes' | 'No' | null;

/**
 * The parsed text of {@link rigwatch.status}: keyed by hardware name, then by
 * sensor label (fan labels holding "CPU", "Pump", "System" or "Chassis" get
 * the prefix "Fan "). An item without readings is null; the whole snapshot is
 * null when the library reports no hardware.
 */
export type Snapshot = { [hardwareName: string]: { [sensorKey: string]: Reading } | null } | null;

/**
 * The parsed text of {@link rigwatch.details} for our Linux provider (the
 * scripted test provider gives its scenario's text, and another library's
 * details text may be anything).
 */
export interface ProviderDetails {
  provider: { name: string; version: string };
  hardware: Array<{
    name: string;
    model?: string;
    driver?: string;
    source?: string;
    sensors: Array<{
      label: string;
      /** 1 voltage, 2 temperature, 3 fan, 4 current, 5 power, 6 clock, 7 load, 8 other */
      category: number;
      unit: string;
      source?: string;
      /** A hwmon chip's channel ("fan1", "temp2"), the same whatever the sensor's label. */
      channel?: string;
    }>;
  }>;
}

/** The options of {@link rigwatch.status}. */
export interface StatusOptions {
  /**
   * What a hardware name or sensor label that is not valid UTF-8 does.
   * 'reject' (the default): status() rejects with the serialiser's message.
   * 'replace': the key is made readable. On Windows it is read as text in
   * the host's ANSI code page (Windows-1252 where that is a multi-byte
   * one), so a degree sign 0xB0 becomes "°"; elsewhere each byte sequence
   * that is not UTF-8 becomes U+FFFD. Keys that are valid UTF-8 stay as they are.
   */
  nonUtf8?: 'reject' | 'replace';
}

/**
 * One monitor. The sensor library is shared by the whole process, but each
 * object must be initialised by its own {@link rigwatch.init} call before its
 * {@link rigwatch.status} and {@link rigwatch.details} promises settle.
 */
export declare class rigwatch {
  /** Arguments are ignored. Must be called with `new`. */
  constructor(...ignored: unknown[]);

  /**
   * Loads `lib/Corvane64.dll` (relative to the working directory), binds its
   * entry points and initialises it with `mode`, on a thread of the addon's.
   *
   * Resolves true when the library reported success, false on any failure
   * (no library file, a missing entry point, initialisation failing). It
   * rejects only when 1,024 init() calls already wait for a library that has
   * stopped answering. Throws a TypeError at once when `mode` is not a number.
   *
   * @param mode passed to the library's initialise call as an unsigned
   *   32-bit integer; 0x80040 is the usual value
   */
  init(mode: number): Promise<boolean>;

  /** Whether this object's last init succeeded and no deInit followed. */
  isInited(): boolean;

  /**
   * Reads every sensor and resolves the snapshot as compact JSON text (see
   * {@link Snapshot}); members sorted by key, NaN and infinities as null.
   * Waits (stays pending) until this object's init has succeeded, however
   * long that takes: if init fails or is never called, it never settles.
   * Rejects when a name or label is not valid UTF-8, unless
   * `options.nonUtf8` is 'replace', and at once when 1,024 status() and
   * details() calls already wait for a library that has stopped answering.
   * Throws a TypeError at once when `options` is given and is not an
   * object, or its `nonUtf8` is neither 'reject' nor 'replace'.
   */
  status(options?: StatusOptions): Promise<string>;

  /** Always true. */
  spec(): boolean;

  /**
   * Resolves the sensor library's details text, as the library gives it
   * (JSON of {@link ProviderDetails} for our Linux provider; '' when the library
   * has none). Stays pending, like status(), until this object's init has
   * succeeded, and is refused like it when too many calls wait.
   */
  details(): Promise<string>;

  /**
   * Clears this object's flag at once and, if it was initialised, has the
   * library shut down on a thread of the addon's: at once when no other call
   * is inside the library, otherwise by the last such call as it leaves. It
   * never waits for a slow or hung call and never calls the library itself,
   * so a shutdown that hangs leaves the event loop free; a process that exits
   * right after gives the shutdown up to 250 ms to finish. Other objects
   * keep their flags. Returns true always.
   */
  deInit(): boolean;

  /** Accepts any value and stores it; the handler is never called. */
  setLogHandler(handler?: unknown): void;
}
