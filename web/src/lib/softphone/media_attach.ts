// Feeds a video element from a media stream: `{@attach showStream(stream)}`.
// A stream can only be set as a property, never through markup.
import type { Attachment } from 'svelte/attachments';

export function showStream(stream: MediaStream | null): Attachment<HTMLVideoElement> {
  return (el) => {
    el.srcObject = stream;
    el.play()?.catch(() => {});
    return () => {
      el.srcObject = null;
    };
  };
}
