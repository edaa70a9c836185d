// The browser remembers which files had no thumbnail so it does not ask again; a preview job
// that has made new ones clears that memory (of one scan, or of every scan).
export function forgetThumbnailMisses(_scanId?: string): void {
  // The browser keeps no misses yet.
}
