// The address the shared audio element is given for a media address. Passed through unchanged
// for now; cached files on the window's asset scheme get their own handling with the shell's
// media player check.
export async function playableSrc(src: string): Promise<string> {
  return src;
}
